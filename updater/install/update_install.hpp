// The hand-over of a verified update package to the system's installer:
// unpack it into a fresh work folder, take the one installer at its top
// level by the platform's rules and hand it over. A Windows installer is
// started and the process ends so that it can replace the program's files;
// a Debian package is installed while the program runs on, and the restart
// offer follows. What the installation needs from the system comes in as an
// `InstallEnvironment`, so every path runs in tests with a recording
// launcher and a fake unpacker.
//
//   auto outcome = install_update(package, update.version, update.with_elevated_task, switches, environment);
//   if (outcome && *outcome == InstallOutcome::installed) offer_restart();
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/install/debian_package_invocation.hpp"
#include "updater/install/install_outcome.hpp"
#include "updater/install/installer_kind.hpp"
#include "updater/install/process_launcher.hpp"
#include "updater/update_error.hpp"

namespace vidloom {

// Makes a new work folder inside the temporary folder (`io` on failure).
using CreateWorkFolder = std::function<std::expected<std::filesystem::path, UpdateError>(const std::filesystem::path&)>;
// Unpacks the package into the work folder (`shell_api` on failure).
using ExtractUpdate =
    std::function<std::expected<void, UpdateError>(std::span<const std::uint8_t>, const std::filesystem::path&)>;

struct InstallEnvironment {
  std::expected<std::filesystem::path, UpdateError> temporary_folder;
  std::expected<std::filesystem::path, UpdateError> executable;
  // What this instance was started with, passed on when a Debian package
  // installation starts the program again.
  std::vector<std::string> arguments;
  // The value of SYSTEMROOT, none when it is unset.
  std::optional<std::string> system_root;
  InstallerRules rules;
  Privilege privilege;
  // The programs a Debian package installation runs.
  DebianPackageTools package_tools;
  ProcessLauncher& launcher;
  // Where a stopped installation says why in one line: standard error.
  std::ostream& diagnostics;
  CreateWorkFolder create_work_folder;
  ExtractUpdate extract_update;
  // Run right before a restart starts the new instance (see restart_program).
  std::function<void()> give_up_instance;
};

// `installed` once a Debian package was installed; `process_ended` once a
// Windows installer was started and the process told to end;
// `task_stopped` when a start or the move of the package failed after the
// installation had begun. The errors are those of the work folder (`io`),
// the unpacking (`shell_api`), the listing (`io`), a package with no
// installer or more than one at its top level (`extract`), a Debian
// package or Windows Installer package whose own version is not
// `offered_version` (`extract`, before anything runs), an unknown executable path where PowerShell needs it
// (`io`) and a Debian package installation that could not run, was refused
// or failed (`io`). On Linux the work folder is removed before this returns,
// whatever the outcome.
[[nodiscard]] std::expected<InstallOutcome, UpdateError> install_update(std::span<const std::uint8_t> package,
                                                                        std::string_view offered_version,
                                                                        bool with_elevated_task,
                                                                        std::span<const std::string> switches,
                                                                        const InstallEnvironment& environment);

}  // namespace vidloom
