// The PowerShell command of a Windows installation, read by a real
// PowerShell (7, here on Linux) with Start-Process replaced by a function
// that prints what it is given: paths holding `$name`, backticks, quotes
// and spaces reach msiexec and the restart as they are. PowerShell joins the
// arguments after its options into one command; the test does the same.
// Without PowerShell (VIDLOOM_POWERSHELL empty) the test is skipped.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/updater/child_process.hpp"
#include "updater/install/windows_installer_invocation.hpp"

namespace vidloom {
namespace {

constexpr std::string_view kRecordingStartProcess = R"(
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8
$env:SYSTEMROOT = 'C:\Windows'
function Start-Process {
  param([string]$FilePath, [string[]]$ArgumentList, [switch]$Wait)
  [Console]::Out.WriteLine("start " + $FilePath + " wait=" + $Wait)
  foreach ($argument in $ArgumentList) { [Console]::Out.WriteLine("argument " + $argument) }
}
)";

std::vector<std::string> run_in_powershell(const ProcessInvocation& invocation) {
  // The three options come first; the rest is the command.
  std::string command(kRecordingStartProcess);
  for (std::size_t i = 3; i < invocation.arguments.size(); ++i) command += invocation.arguments[i] + " ";
  testing::ChildProcess powershell({VIDLOOM_POWERSHELL, "-NoProfile", "-NonInteractive", "-Command", command});
  std::vector<std::string> lines;
  while (auto line = powershell.read_line(std::chrono::seconds(60))) lines.push_back(*line);
  return lines;
}

TEST(PowerShellCommand, starts_msiexec_and_the_program_with_their_paths_as_they_are) {
  if (std::string_view(VIDLOOM_POWERSHELL).empty()) GTEST_SKIP() << "no PowerShell in this build";
  const std::vector<std::string> folders{
      R"(C:\Users\Ann Lee\AppData\Local\Temp)",
      R"(C:\Users\$env:USERNAME\Temp $(calc))",
      R"(C:\Users\O'Brien\a`nb`$x)",
      "C:\\Users\\O\u2019Brien \u2018q\u201a\u201b",
  };
  const std::vector<std::string> switches{"/qb+"};
  for (const auto& folder : folders) {
    const std::string package = folder + R"(\.tmpAb12Cd\setup.msi)";
    const std::string executable = folder + R"(\vidloom.exe)";
    const auto invocation = powershell_install_invocation(std::nullopt, package, switches, executable);
    EXPECT_EQ(run_in_powershell(invocation),
              (std::vector<std::string>{R"(start C:\Windows\System32\msiexec.exe wait=True)", "argument /i",
                                        "argument \"" + package + "\"", "argument /qb+", "argument /promptrestart",
                                        "start " + executable + " wait=False"}))
        << folder;
  }
}

}  // namespace
}  // namespace vidloom
