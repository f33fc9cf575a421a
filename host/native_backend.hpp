// The seam between the shell core and one platform's toolkit and engine. The
// core decides (which window is local, what a close request does, which event
// a page hears, when the program ends); a backend only does what it is told
// and reports what its toolkit saw. Each platform defines
// `create_native_backend` in its own folder (host/gtk/, host/win32/); tests
// use a recording backend.
//
//   auto backend = create_native_backend();
//   ShellCore core(settings, *backend);
//   backend->create_window(id, request);  // the core's start-up does this
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/engine_shortcuts.hpp"
#include "host/load_failure_page.hpp"
#include "host/page_commands.hpp"
#include "host/page_events.hpp"
#include "host/progress_view.hpp"
#include "host/resize_border.hpp"
#include "host/shell_settings.hpp"
#include "host/window_geometry.hpp"
#include "host/window_operations.hpp"
#include "host/window_state.hpp"

namespace vidloom {

// Everything a backend needs to build one window and its engine.
struct NativeWindowRequest {
  const WindowSpec* spec = nullptr;
  // The address to load, local paths already resolved.
  std::string address;
  // Only local windows may read the program's own files.
  bool local = false;
  // Run at the start of every top-level document, in this order; the first
  // is the channel script that defines `window.ipc.postMessage` over the
  // backend's `channel_transport`. The backend adds no script of its own.
  std::vector<std::string> document_start_scripts;
  // Where a window that had a place of its own goes instead of its spec's
  // size and centring: the outer corner and client size in physical pixels,
  // maximised when it was; the backend has checked nothing.
  std::optional<SavedWindowState> placement;
};

enum class WindowShowState : std::uint8_t { normal, maximized, fullscreen };

struct WindowGeometry {
  PhysicalSize client_size;
  PhysicalPoint position;
  double scale_factor = 1.0;
  WindowShowState show_state = WindowShowState::normal;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// Whether this process runs the program or handed its start to an instance
// that already runs.
enum class InstanceClaim : std::uint8_t { first, handed_over };

enum class LoadProgress : std::uint8_t { started, committed, finished };

enum class DropNotice : std::uint8_t { hover, drop, cancel };

// Whether the user's own input (a click, a key) led to a request of the page.
enum class UserGesture : std::uint8_t { absent, present };

enum class NetworkState : std::uint8_t { unavailable, available };

enum class HistoryButton : std::uint8_t { back, forward };

// A question the backend shows for the core, named again when it is to move.
struct QuestionId {
  std::uint64_t value = 0;
  friend bool operator==(const QuestionId&, const QuestionId&) = default;
};

// What the core answers to an engine's request that it may refuse.
enum class EngineRequest : std::uint8_t { allowed, refused };

// A handle to a document-start script added for one window, to remove it later.
struct StartScriptId {
  std::uint64_t value = 0;
  friend bool operator==(const StartScriptId&, const StartScriptId&) = default;
};

// What a backend reports to the core, always on the main thread (but for
// `run_on_main_thread`). Every entry point is noexcept: the core guards each
// itself, and whatever fails inside one ends the program on its fatal path,
// so a backend calls them without a handler of its own. A backend's own code
// around the call (toolkit glue) is its own to guard where a C or COM
// boundary is crossed.
//
// Window identifiers: the core checks them. Every event names the window the
// toolkit saw, and the core drops an event for a window it does not know or
// that is already gone (an engine that speaks after its window was
// destroyed, say): nothing is asked of the backend for it and no page hears
// of it. A backend reports what it saw without asking. The other way round,
// a backend given an identifier it has no window for (the core may ask after
// the native window went and before its `destroyed` arrived) does nothing
// and answers as for nothing: no facts, the start script 0.
class NativeEvents {
 public:
  virtual ~NativeEvents() = default;

  // The user asked to close the window (close button, Alt+F4, window menu).
  virtual void close_requested(WindowId id) noexcept = 0;
  // The page asked to close its own window (window.close()).
  virtual void page_closed_window(WindowId id) noexcept = 0;
  // The native window is gone, whatever the cause.
  virtual void destroyed(WindowId id) noexcept = 0;
  virtual void geometry_changed(WindowId id, WindowGeometry geometry) noexcept = 0;
  virtual void focus_changed(WindowId id, bool focused) noexcept = 0;
  virtual void load_changed(WindowId id, LoadProgress progress) noexcept = 0;
  // A text the page posted through `window.ipc.postMessage`, with the address
  // of the document that posted it.
  virtual void message_posted(WindowId id, std::string_view message, std::string_view page_address) noexcept = 0;
  virtual void file_drop(WindowId id, DropNotice notice, std::vector<std::string> paths) noexcept = 0;
  // The system's light or dark mode; a backend may report one switch more
  // than once, and the core tells the pages of each switch once.
  virtual void theme_changed(Theme theme) noexcept = 0;
  // A top-level load failed before its document was committed; subframes
  // are not reported. Answers true when the shell has shown a page of its
  // own for it, false to leave the engine's default.
  [[nodiscard]] virtual bool load_failed(WindowId id, LoadFailure failure, std::string_view address) noexcept = 0;
  // The engine's process behind the window's page ended abnormally (crash,
  // out of memory); the window shows its last frame until told otherwise.
  virtual void page_process_ended(WindowId id) noexcept = 0;
  // The page asked for a new window (a link with a target, window.open);
  // none is made by the backend.
  virtual void new_window_requested(WindowId id, std::string_view address, UserGesture gesture) noexcept = 0;
  // The user pressed a key, a mouse button or touched the window's view: a
  // new gesture, of which requests that carry one may use one launch of the
  // default browser. Reported before the page hears of the input.
  virtual void user_input(WindowId id) noexcept = 0;
  // A page or frame started a download of `address`; the window is unknown
  // when the engine does not say. A refused download is cancelled before it
  // writes or replaces any file.
  [[nodiscard]] virtual EngineRequest download_requested(std::optional<WindowId> id,
                                                         std::string_view address) noexcept = 0;
  // The engine is about to show its own context menu in the window (the
  // page did not cancel the event).
  [[nodiscard]] virtual EngineRequest context_menu_requested(WindowId id) noexcept = 0;
  // The page asked to lock the mouse pointer (requestPointerLock).
  [[nodiscard]] virtual EngineRequest pointer_lock_requested(WindowId id) noexcept = 0;
  // The mouse's back or forward button was released over the page. WebKitGTK
  // hands pages these buttons as the primary button, so its backend keeps
  // them from the page and reports them; WebView2 goes back and forward on
  // them itself, and a page may cancel that, so its backend reports nothing.
  virtual void history_button(WindowId id, HistoryButton button) noexcept = 0;
  // The system's network connectivity changed (GNetworkMonitor on GLib; the
  // Win32 backend does not watch the network yet).
  virtual void network_changed(NetworkState state) noexcept = 0;
  // A key the page did not cancel; the core answers with the engine shortcut
  // the backend is to carry out, if any.
  [[nodiscard]] virtual std::optional<ShortcutAction> key_pressed(WindowId id, KeyPress press) noexcept = 0;
  // Whether the window may be answered from the program's own files.
  [[nodiscard]] virtual bool may_serve_local_content(WindowId id) const noexcept = 0;
  // The loop woke for posted requests: run them.
  virtual void drain_requests() noexcept = 0;
  // Any thread: queues `task` behind the core's own posted requests, to run
  // on the main thread when the loop next drains them (an answer from a
  // dialog's thread, an engine released after its handler).
  virtual void run_on_main_thread(std::function<void()> task) noexcept = 0;
  // A handler failed unexpectedly: the program ends with the fatal status.
  virtual void handler_failed(std::string_view what) noexcept = 0;
  // A later start of the program handed over its arguments (after the
  // program's own name) and ended.
  virtual void instance_started(std::vector<std::string> arguments) noexcept = 0;
};

class NativeBackend {
 public:
  virtual ~NativeBackend() = default;

  // Opens the display and prepares the engine (browsing data under
  // `identifier`; a backend may make the engine with the first window) before
  // any window exists. Its events go to `events` from now on.
  [[nodiscard]] virtual std::expected<void, std::string> start(const ShellSettings& settings, NativeEvents& events) = 0;
  // After `start`: makes this process the program's one instance, or, when
  // one already runs, hands it `arguments` and answers `handed_over`; this
  // process then creates no window and ends. A platform without a way to
  // find the running instance runs each start on its own.
  [[nodiscard]] virtual InstanceClaim claim_instance(const std::vector<std::string>& arguments) {
    (void)arguments;
    return InstanceClaim::first;
  }
  // Any thread, and it returns once done: the next start of the program
  // becomes the one instance instead of handing its arguments here. For the
  // update's restart, right before the new instance starts.
  virtual void give_up_instance() {}
  // The connected monitors' whole rectangles in physical pixels.
  [[nodiscard]] virtual std::vector<MonitorRect> monitors() const { return {}; }
  // The expression, evaluated once at the start of every document, of the
  // engine's object whose `postMessage(text)` reaches `message_posted`; the
  // core builds the channel script around it.
  [[nodiscard]] virtual std::string channel_transport() const = 0;
  // Creates the native window and its engine, shows it when the window is
  // to be visible, centres it when it is to be centred, and starts loading.
  [[nodiscard]] virtual std::expected<void, std::string> create_window(WindowId id,
                                                                       const NativeWindowRequest& request) = 0;

  // Runs the text once in the window's current top-level document; the
  // result and any engine error are ignored.
  virtual void run_script(WindowId id, const std::string& script) = 0;
  [[nodiscard]] virtual StartScriptId add_start_script(WindowId id, const std::string& script) = 0;
  // Like add_start_script, but the script runs at the start of every
  // document of every frame, subframes included (WebKitGTK: a user script
  // for all frames). WebView2's start scripts reach every frame already, so
  // a backend whose start scripts do may keep this default.
  [[nodiscard]] virtual StartScriptId add_frame_start_script(WindowId id, const std::string& script) {
    return add_start_script(id, script);
  }
  virtual void remove_start_script(WindowId id, StartScriptId script) = 0;

  virtual void present(WindowId id) = 0;
  virtual void hide(WindowId id) = 0;
  // Drops the engine and the native window; `destroyed` is reported once it is gone.
  virtual void destroy(WindowId id) = 0;
  virtual void perform(WindowId id, ShortcutAction action) = 0;
  // Loads an address in the window as a new navigation.
  virtual void load(WindowId id, const std::string& address) = 0;
  // Shows the HTML text as the window's document in place of `address`, from
  // within `load_failed` too; the text gets that address's origin and no
  // local privilege (WebKitGTK: an alternate page for the address; WebView2:
  // NavigateToString, whose document has an opaque origin).
  virtual void show_page_text(WindowId id, const std::string& html, const std::string& address) = 0;
  // Runs `task` once on the main thread after `delay` (a GLib timeout; a
  // Win32 timer).
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // A mouse notice of a frameless resizable window that is neither maximised
  // nor fullscreen (the core decides): show the resize cursor of the border
  // under the pointer, `kResizeBorderWidth` logical pixels deep, and start a
  // resize drag on a press there.
  virtual void follow_resize_border(WindowId id, bool pressed) = 0;

  [[nodiscard]] virtual std::optional<WindowFacts> window_facts(WindowId id) const = 0;
  // A modal question with Yes and No and the information icon; `answer` runs
  // later on the main thread with true only for Yes. A backend that drops
  // `answer` without calling it has answered No. Like `dismissed` and
  // `cancelled` below, `answer` is the core's and guarded by it.
  virtual void ask_yes_no(QuestionId question, std::optional<WindowId> owner, const std::string& title,
                          const std::string& message, std::function<void(bool)> answer) = 0;
  // The question's owner is about to be destroyed: the question stays on
  // screen, owned by `owner` (or by no window), and its answer still counts.
  // A question already answered is not known any more and is left alone.
  virtual void move_question(QuestionId question, std::optional<WindowId> owner) = 0;
  // A box with the error icon and one button to close it, owned and moved
  // like a question; `dismissed` runs later on the main thread.
  virtual void show_error(QuestionId question, std::optional<WindowId> owner, const std::string& title,
                          const std::string& message, std::function<void()> dismissed) = 0;
  // A small window of ours, owned by `owner` (or by none) but not modal:
  // the title, the view and a Cancel button. `cancelled` runs on the main
  // thread when the user presses Cancel or closes the window; the window
  // stays until `close_progress`.
  virtual void show_progress(ProgressId progress, std::optional<WindowId> owner, const std::string& title,
                             const ProgressView& view, std::function<void()> cancelled) = 0;
  virtual void update_progress(ProgressId progress, const ProgressView& view) = 0;
  // Takes the window down; `cancelled` is not called after this.
  virtual void close_progress(ProgressId progress) = 0;
  // As `move_question`, for a progress window.
  virtual void move_progress(ProgressId progress, std::optional<WindowId> owner) = 0;
  virtual void open_in_default_browser(const std::string& url) = 0;

  // Any thread: makes the loop call `drain_requests` soon.
  virtual void wake() = 0;
  // Runs the event loop until `quit`.
  virtual void run_loop() = 0;
  virtual void quit() = 0;
};

// The platform's backend; defined once per platform folder.
[[nodiscard]] std::unique_ptr<NativeBackend> create_native_backend();

}  // namespace vidloom
