#include "updater/install/windows_installer_invocation.hpp"

#include "updater/install/path_text.hpp"

namespace vidloom {
namespace {

constexpr std::string_view kPowerShellInSystemRoot = "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
constexpr std::string_view kPowerShell = "powershell.exe";
constexpr std::string_view kMsiexecInSystemRoot = "\\System32\\msiexec.exe";
constexpr std::string_view kMsiexec = "msiexec.exe";
// PowerShell expands the variable itself, so this stays the same text whether
// or not SYSTEMROOT is set here.
constexpr std::string_view kMsiexecForPowerShell = "$env:SYSTEMROOT\\System32\\msiexec.exe";
constexpr std::string_view kPromptRestart = "/promptrestart";

std::string in_system_root(const std::optional<std::string>& system_root, std::string_view inside,
                           std::string_view otherwise) {
  return system_root ? *system_root + std::string(inside) : std::string(otherwise);
}

}  // namespace

ProcessInvocation powershell_install_invocation(const std::optional<std::string>& system_root,
                                                const std::filesystem::path& package,
                                                std::span<const std::string> switches,
                                                const std::filesystem::path& executable) {
  std::string installer_arguments = ", ";
  for (std::size_t i = 0; i < switches.size(); ++i) {
    if (i > 0) installer_arguments += ", ";
    installer_arguments += switches[i];
  }
  installer_arguments += ", ";
  installer_arguments += kPromptRestart;
  installer_arguments += ';';
  return {.program = in_system_root(system_root, kPowerShellInSystemRoot, kPowerShell),
          .arguments = {
              "-NoProfile",
              "-windowstyle",
              "hidden",
              "Start-Process",
              "-Wait",
              "-FilePath",
              std::string(kMsiexecForPowerShell),
              "-ArgumentList",
              "/i,",
              "\"\"\"" + path_text(package) + "\"\"\"",
              std::move(installer_arguments),
              "Start-Process",
              "\"" + path_text(executable) + "\"",
          }};
}

ProcessInvocation msiexec_install_invocation(const std::optional<std::string>& system_root,
                                             const std::filesystem::path& package,
                                             std::span<const std::string> switches) {
  ProcessInvocation invocation{.program = in_system_root(system_root, kMsiexecInSystemRoot, kMsiexec),
                               .arguments = {"/i", path_text(package)}};
  invocation.arguments.insert(invocation.arguments.end(), switches.begin(), switches.end());
  invocation.arguments.emplace_back(kPromptRestart);
  return invocation;
}

}  // namespace vidloom
