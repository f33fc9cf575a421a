// How a Windows Installer package is handed over: PowerShell starts the
// Windows Installer, waits for it and then starts the program again; when
// PowerShell cannot be started, the Windows Installer is started directly.
// The system folder comes in as the value of SYSTEMROOT, none when unset.
//
//   auto powershell = powershell_install_invocation(system_root, package, switches, executable);
//   if (!launcher.start(powershell)) (void)launcher.start(msiexec_install_invocation(system_root, package, switches));
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "updater/install/process_launcher.hpp"

namespace vidloom {

// SYSTEMROOT + "\System32\WindowsPowerShell\v1.0\powershell.exe", or
// "powershell.exe" for the program search. The arguments ask PowerShell to
// run msiexec with "/i", the package in double quotes (so that msiexec takes
// a path with spaces as one argument), the switches and "/promptrestart", to
// wait for it, and then to start the executable. Both paths stand in
// PowerShell single-quoted strings, which expand no `$name` and no
// backtick, with their quote characters doubled.
[[nodiscard]] ProcessInvocation powershell_install_invocation(const std::optional<std::string>& system_root,
                                                              const std::filesystem::path& package,
                                                              std::span<const std::string> switches,
                                                              const std::filesystem::path& executable);

// SYSTEMROOT + "\System32\msiexec.exe", or "msiexec.exe"; "/i", the package
// as it stands, each switch, "/promptrestart".
[[nodiscard]] ProcessInvocation msiexec_install_invocation(const std::optional<std::string>& system_root,
                                                           const std::filesystem::path& package,
                                                           std::span<const std::string> switches);

}  // namespace vidloom
