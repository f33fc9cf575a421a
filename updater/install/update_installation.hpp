// The installation and the restart in the shape the update offer takes
// them: two closures that build their `InstallEnvironment` afresh at every
// call, so the executable's path, its arguments and the temporary folder are
// read when they are needed, not when the program started.
//
//   auto installation = make_update_installation(system_install_environment);
//   auto outcome = installation.install(package, update.version, update.with_elevated_task, switches);
//   installation.restart();
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "updater/install/install_outcome.hpp"
#include "updater/install/update_install.hpp"
#include "updater/update_error.hpp"

namespace vidloom {

struct UpdateInstallation {
  std::function<std::expected<InstallOutcome, UpdateError>(std::span<const std::uint8_t> package,
                                                           std::string_view version, bool with_elevated_task,
                                                           std::span<const std::string> switches)>
      install;
  // Ends the process, or writes one line to the diagnostics stream and
  // returns when the new instance could not be started.
  std::function<void()> restart;
};

[[nodiscard]] UpdateInstallation make_update_installation(std::function<InstallEnvironment()> environment);

}  // namespace vidloom
