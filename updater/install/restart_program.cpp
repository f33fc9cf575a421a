/*
 * Starts a second process from the given path and ends the current one. The start's result decides
 * whether the exit is reached: a failed start returns early and leaves this process alive,
 * although `give_up_instance` has already run by then.
 */
#include "updater/install/restart_program.hpp"

#include "updater/install/path_text.hpp"

namespace vidloom {

InstallOutcome restart_program(const std::expected<std::filesystem::path, UpdateError>& executable,
                               std::span<const std::string> arguments, ProcessLauncher& launcher,
                               std::ostream& diagnostics, const std::function<void()>& give_up_instance) {
  if (executable) {
    if (give_up_instance) give_up_instance();
    const ProcessInvocation instance{.program = path_text(*executable),
                                     .arguments = {arguments.begin(), arguments.end()}};
    if (auto started = launcher.start(instance); !started) {
      diagnostics << "could not start a new instance of " << instance.program << ": " << started.error() << '\n';
      return InstallOutcome::task_stopped;
    }
  }
  launcher.exit_now(0);
  return InstallOutcome::process_ended;
}

}  // namespace vidloom
