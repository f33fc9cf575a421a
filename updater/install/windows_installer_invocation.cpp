/*
 * Builds the two command lines that hand a package to the Windows Installer. In the PowerShell
 * form the arguments after the options are read together as one script of two Start-Process
 * commands, so paths are written as PowerShell literals and the installer's arguments as a
 * comma-separated list. The direct form needs none of that syntax and passes each value as an
 * argument of its own.
 */
#include "updater/install/windows_installer_invocation.hpp"

#include <algorithm>
#include <array>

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

// `inside` begins with a backslash, so the root is expected without one at its end.
std::string in_system_root(const std::optional<std::string>& system_root, std::string_view inside,
                           std::string_view otherwise) {
  return system_root ? *system_root + std::string(inside) : std::string(otherwise);
}

// A PowerShell single-quoted string: nothing inside is expanded, and each
// quote character (PowerShell also takes the typographic single quotes
// U+2018 to U+201B for one) is doubled.
std::string powershell_literal(std::string_view text) {
  constexpr std::array<std::string_view, 5> kQuotes{"'", "\xe2\x80\x98", "\xe2\x80\x99", "\xe2\x80\x9a",
                                                    "\xe2\x80\x9b"};
  std::string quoted = "'";
  for (std::size_t i = 0; i < text.size();) {
    // Quotes are compared as whole UTF-8 sequences, because the typographic ones take three bytes.
    // Other bytes are copied one at a time, which leaves multi-byte characters intact. For
    // example, it's becomes 'it''s'.
    const auto quote = std::ranges::find_if(kQuotes, [&](std::string_view q) { return text.substr(i).starts_with(q); });
    const std::size_t length = quote == kQuotes.end() ? 1 : quote->size();
    quoted.append(text.substr(i, length));
    if (quote != kQuotes.end()) quoted.append(*quote);
    i += length;
  }
  quoted += '\'';
  return quoted;
}

}  // namespace

ProcessInvocation powershell_install_invocation(const std::optional<std::string>& system_root,
                                                const std::filesystem::path& package,
                                                std::span<const std::string> switches,
                                                const std::filesystem::path& executable) {
  // Continues the -ArgumentList array after the package, hence the leading comma. The switches
  // /quiet and /norestart give ", /quiet, /norestart, /promptrestart;".
  std::string installer_arguments = ", ";
  for (std::size_t i = 0; i < switches.size(); ++i) {
    if (i > 0) installer_arguments += ", ";
    installer_arguments += switches[i];
  }
  installer_arguments += ", ";
  installer_arguments += kPromptRestart;
  // The semicolon ends the first Start-Process command. Without it the second one, which starts
  // the program again, would be read as more arguments of the first; -Wait on the first holds the
  // second back until the installer has finished.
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
              powershell_literal("\"" + path_text(package) + "\""),
              std::move(installer_arguments),
              "Start-Process",
              powershell_literal(path_text(executable)),
          }};
}

ProcessInvocation msiexec_install_invocation(const std::optional<std::string>& system_root,
                                             const std::filesystem::path& package,
                                             std::span<const std::string> switches) {
  ProcessInvocation invocation{.program = in_system_root(system_root, kMsiexecInSystemRoot, kMsiexec),
                               .arguments = {"/i", path_text(package)}};
  // The switches keep the caller's order between the package and "/promptrestart", with no commas
  // or PowerShell quoting, since no script is parsed here.
  invocation.arguments.insert(invocation.arguments.end(), switches.begin(), switches.end());
  invocation.arguments.emplace_back(kPromptRestart);
  return invocation;
}

}  // namespace vidloom
