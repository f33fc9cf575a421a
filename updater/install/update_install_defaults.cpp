/*
 * Collects what an installation needs from the running process into one InstallEnvironment. Paths,
 * arguments, rules and rights are read during the call, while the work folder and unpacking go in
 * as closures that run only when they are called. The Debian tools are the one part the caller
 * supplies.
 */
#include "updater/install/update_install_defaults.hpp"

#include <iostream>

#include "updater/archive/update_unpack.hpp"
#include "updater/install/install_platform.hpp"
#include "updater/install/own_arguments.hpp"
#include "updater/install/own_executable.hpp"

namespace vidloom {

InstallEnvironment system_install_environment(DebianPackageTools package_tools) {
  // The program ignores its arguments, so when they cannot be read a restart
  // without them starts the same program.
  auto arguments = own_arguments();
  // Designated initialisers must keep the order in which InstallEnvironment declares its members.
  // `give_up_instance` is left empty.
  return InstallEnvironment{
      .temporary_folder = system_temporary_folder(),
      .executable = own_executable_path(),
      .arguments = arguments ? std::move(*arguments) : std::vector<std::string>{},
      .system_root = system_root(),
      .rules = platform_installer_rules(),
      .privilege = process_privilege(),
      .package_tools = std::move(package_tools),
      .launcher = system_process_launcher(),
      .diagnostics = std::cerr,
      .create_work_folder = [](const std::filesystem::path& temporary) { return create_work_folder(temporary); },
      .extract_update = [](std::span<const std::uint8_t> package,
                           const std::filesystem::path& folder) { return extract_update(package, folder); },
      .give_up_instance = {},
  };
}

}  // namespace vidloom
