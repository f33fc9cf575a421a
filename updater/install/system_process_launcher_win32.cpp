// The system's process launcher on Windows: CreateProcessW with command lines
// joined by the Windows command-line convention.
#include "updater/install/process_launcher_win32.hpp"
#include "updater/install/windows_command_line.hpp"

namespace vidloom {

ProcessLauncher& system_process_launcher() {
  static win32::Win32ProcessLauncher launcher(
      [](const std::string& program, const std::vector<std::string>& arguments) {
        return join_windows_command_line(program, arguments);
      });
  return launcher;
}

}  // namespace vidloom
