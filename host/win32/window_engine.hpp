// The engine inside one native window, as the Win32 backend uses it: created
// for a window that exists, it loads the request's address and runs scripts;
// the backend keeps it in step with its window (size, minimising, moves,
// focus). Defined with WebView2 (window_engine_webview2.cpp) or, in a build
// without the SDK, by a start that always fails; tests give one of their own.
//
//   auto engine = create_window_engine(window, request, options, notices);
//   if (!engine) return std::unexpected(engine.error());
//   (*engine)->run_script("document.title");
#pragma once

#include <windows.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/native_backend.hpp"

namespace vidloom::win32 {

// The same for every window of the program.
struct EngineOptions {
  // None: the engine's own default location.
  std::optional<std::filesystem::path> browsing_data_folder;
  // A locale name; none: the engine's default.
  std::optional<std::string> language;
};

// What the engine tells its window, on the main thread.
struct EngineNotices {
  std::function<void()> page_closed_window;
  std::function<void(std::string message, std::string page_address)> message_posted;
  std::function<void(bool focused)> focus_changed;
  std::function<void(LoadProgress progress)> load_changed;
  // A top-level navigation failed; the engine's own error page is not
  // reported as a commit, so the core's time limit for an answer goes on.
  std::function<void(LoadFailure failure, std::string address)> load_failed;
  // The process of the window's page ended; the view shows its last frame.
  std::function<void()> page_process_ended;
  // The engine's browser process ended: this engine is dead for good, and
  // the window needs a new one.
  std::function<void()> engine_ended;
  // The page asked for a new window; the engine makes none.
  std::function<void(std::string address, UserGesture gesture)> new_window_requested;
  // A key the engine saw before the page; true when the shell acted on it,
  // which keeps it from the page and from the engine.
  std::function<bool(KeyPress press)> key_pressed;
  // An element of the page entered or left fullscreen.
  std::function<void(bool fullscreen)> fullscreen_element_changed;
  // The engine is about to show its own context menu (the page did not
  // cancel the event); true when the shell refuses it, and no menu appears.
  std::function<bool()> context_menu_requested;
  // A page or frame started a download of the address; true when the shell
  // refuses it, and it is cancelled before it writes anything.
  std::function<bool(std::string address)> download_requested;
};

enum class EngineVisibility { visible, hidden };

class WindowEngine {
 public:
  virtual ~WindowEngine() = default;

  virtual void run_script(const std::string& script) = 0;
  // The identifier 0 when the engine refused the script.
  [[nodiscard]] virtual StartScriptId add_start_script(const std::string& script) = 0;
  virtual void remove_start_script(StartScriptId script) = 0;
  // The window's client rectangle changed, or it was minimised or restored.
  virtual void follow_client_area(const RECT& client, std::optional<EngineVisibility> visibility) = 0;
  virtual void parent_window_moved() = 0;
  virtual void take_focus() = 0;
  virtual void perform(ShortcutAction action) = 0;
  virtual void navigate(const std::string& address) = 0;
  // A page of the program's own as text; WebView2 gives it an opaque origin.
  virtual void show_text(const std::string& html) = 0;
};

// Creates the engine in `window`, waiting for it by pumping this thread's
// messages, adds the request's start scripts (the channel script first), and
// starts loading. The error names the failing step and the engine's code.
[[nodiscard]] std::expected<std::unique_ptr<WindowEngine>, std::string> create_window_engine(
    HWND window, const NativeWindowRequest& request, const EngineOptions& options, EngineNotices notices);

}  // namespace vidloom::win32
