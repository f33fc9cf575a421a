// The hand-over of a verified update package to the system's installer:
// unpack it into a fresh work folder, take the first installer at its top
// level by the platform's rules, start it and end the process so that it can
// replace the program's files. What the installation needs from the system
// comes in as an `InstallEnvironment`, so every path runs in tests with a
// recording launcher and a fake unpacker.
//
//   auto outcome = install_update(package, update.with_elevated_task, switches, environment);
//   if (outcome && *outcome == InstallOutcome::no_installer) offer_restart();
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "updater/debian_package_invocation.hpp"
#include "updater/install_outcome.hpp"
#include "updater/installer_kind.hpp"
#include "updater/process_launcher.hpp"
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
  ProcessLauncher& launcher;
  // Where a stopped installation says why in one line: standard error.
  std::ostream& diagnostics;
  CreateWorkFolder create_work_folder;
  ExtractUpdate extract_update;
  // Run right before a restart starts the new instance (see restart_program).
  std::function<void()> give_up_instance;
};

// `no_installer` when no top-level entry is an installer; `process_ended`
// once an installer was started (or a Debian package was installed and the
// program started again) and the process told to end; `task_stopped` when a
// start or the move of the package failed after the installation had begun.
// The errors are those of the work folder (`io`), the unpacking
// (`shell_api`), the listing (`io`), an unknown executable path where
// PowerShell needs it (`io`) and a Debian package installation that could
// not run, was refused or failed (`io`).
[[nodiscard]] std::expected<InstallOutcome, UpdateError> install_update(std::span<const std::uint8_t> package,
                                                                        bool with_elevated_task,
                                                                        std::span<const std::string> switches,
                                                                        const InstallEnvironment& environment);

}  // namespace vidloom
