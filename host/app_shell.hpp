// The application shell as the program's own code sees it: the window
// operations, the page-event channel and the yes/no question, and the routine
// that builds the window set, runs the start-up hook and the after-start
// routine, then runs the event loop until the last window is gone.
//
//   auto failed = run_app_shell(settings, {.startup = run_startup_hook}, arguments);
//   // reached only when start-up failed
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/progress_view.hpp"
#include "host/shell_settings.hpp"
#include "host/window_operations.hpp"

namespace vidloom {

class AppShell : public WindowOperations {
 public:
  // Sends a page event with a JSON payload to every local window. Any thread.
  virtual void emit_to_all(std::string_view event, std::string payload_json) = 0;
  // Calls `handler` on the main thread each time a page emits this global event.
  virtual void listen_global(std::string event, std::function<void()> handler) = 0;
  // Shows a modal question with Yes and No and the information icon, owned by
  // the registry's first window (none when it is empty), and waits for the
  // answer: true only for Yes. Worker threads only; false when the event loop is gone.
  [[nodiscard]] virtual bool ask_and_wait(std::string title, std::string message) = 0;
  // Any thread: a later start becomes the program's instance of its own
  // instead of handing its arguments to this one. The update's restart calls
  // it right before it starts the new instance.
  virtual void give_up_instance() = 0;
  // Shows a box with the error icon, owned like a question, and returns at
  // once. Any thread.
  virtual void tell_error(std::string title, std::string message) = 0;
  // Opens a progress window owned like a question and returns at once.
  // `cancelled` runs once, on the main thread, if the user cancels; the
  // window is gone by then. Any thread.
  [[nodiscard]] virtual ProgressId open_progress(std::string title, ProgressView view,
                                                 std::function<void()> cancelled) = 0;
  // Any thread, as often as wanted: the window shows the newest view at
  // most every kProgressInterval.
  virtual void update_progress(ProgressId progress, ProgressView view) = 0;
  // Any thread; nothing when the window is gone already.
  virtual void close_progress(ProgressId progress) = 0;
};

// The shortest time between two views a progress window shows.
inline constexpr std::chrono::milliseconds kProgressInterval{100};

struct ShellHooks {
  // Runs once on the main thread when every window exists, before the loop.
  std::function<std::expected<void, std::string>(AppShell&)> startup;
  // Runs once right after a successful start-up hook (the update checks).
  std::function<void(AppShell&)> after_startup;
};

// Returns only when start-up failed; otherwise the process ends inside the
// event loop with the loop's exit status, or at once with status 0 when an
// instance of the program already runs and took `arguments` (those after the
// program's name).
[[nodiscard]] std::expected<void, std::string> run_app_shell(const ShellSettings& settings, const ShellHooks& hooks,
                                                             const std::vector<std::string>& arguments);

}  // namespace vidloom
