// The application shell: builds the window set from the settings, runs the
// start-up hook and the after-start routine, then runs the event loop until
// the last window is gone. Only the platform's shell file defines `run_app_shell`.
//
//   auto failed = run_app_shell(settings, {.startup = run_startup_hook});
//   // reached only when start-up failed
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/app_settings.hpp"
#include "host/window_operations.hpp"

namespace vidloom {

// The window operations and the page-event channel, as other modules see the shell.
class AppShell : public WindowOperations {
 public:
  // Sends a page event with a JSON payload to every window. Any thread.
  virtual void emit_to_all(std::string_view event, std::string payload_json) = 0;
  // Calls `handler` on the main thread each time a page emits this global event.
  virtual void listen_global(std::string event, std::function<void()> handler) = 0;
  // Shows a modal question with Yes and No and the information icon, owned by
  // the registry's first window (none when it is empty), and waits for the
  // answer: true only for Yes. Worker threads only; false when the event loop is gone.
  [[nodiscard]] virtual bool ask_and_wait(std::string title, std::string message) = 0;
};

struct ShellHooks {
  // Runs once on the main thread when both windows exist, before the loop.
  std::function<std::expected<void, std::string>(AppShell&)> startup;
  // Runs once right after a successful start-up hook (the update checks).
  std::function<void(AppShell&)> after_startup;
};

// Returns only when start-up failed; otherwise the process ends inside the
// event loop with the loop's exit status.
[[nodiscard]] std::expected<void, std::string> run_app_shell(const AppSettings& settings, ShellHooks hooks);

}  // namespace vidloom
