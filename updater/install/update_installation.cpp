/*
 * Packs installing and restarting into two closures, each holding its own copy of the environment
 * factory.
 */
#include "updater/install/update_installation.hpp"

#include "updater/install/restart_program.hpp"

namespace vidloom {

// An empty factory is accepted here and throws std::bad_function_call only when a closure is
// called.
UpdateInstallation make_update_installation(std::function<InstallEnvironment()> environment) {
  return {
      .install =
          [environment](std::span<const std::uint8_t> package, std::string_view version, bool with_elevated_task,
                        std::span<const std::string> switches) {
            // The temporary environment lives until install_update has returned.
            return install_update(package, version, with_elevated_task, switches, environment());
          },
      .restart =
          [environment] {
            const auto current = environment();
            (void)restart_program(current.executable, current.arguments, current.launcher, current.diagnostics,
                                  current.give_up_instance);
          },
  };
}

}  // namespace vidloom
