/*
 * Checks the commands built to run an MSI package, either through PowerShell or with msiexec
 * directly. The PowerShell form passes two layers of quoting: its arguments are first written for
 * PowerShell's own syntax, then join_windows_command_line quotes them for the Windows command
 * line. The tests look at the argument list by itself and at the joined line, so a mistake can be
 * traced to its layer. Argument positions matter, because several tests pick single arguments by
 * index.
 */
#include "updater/install/windows_installer_invocation.hpp"

#include <gtest/gtest.h>

#include "updater/install/windows_command_line.hpp"

namespace vidloom {
namespace {

// Backslashes are no separator on this system, so these paths stay one
// piece of text exactly as Windows would report them.
const std::filesystem::path kPackage = R"(C:\Users\Ann Lee\AppData\Local\Temp\.tmpAb12Cd\setup.msi)";
// Both paths contain a space, so missing quotes would split them.
const std::filesystem::path kExecutable = R"(C:\Program Files\Vidloom\vidloom.exe)";
const std::vector<std::string> kBasicUi{"/qb+"};

// PowerShell reads these arguments together as one script. The commas in "/i," and in ", /qb+,
// /promptrestart;" tie three arguments into a single list for -ArgumentList. The semicolon ends
// the first statement, and because of -Wait the second Start-Process runs the program only after
// msiexec has finished.
TEST(PowerShellInstallInvocation, has_the_thirteen_arguments_in_order) {
  const auto invocation = powershell_install_invocation(std::string(R"(C:\Windows)"), kPackage, kBasicUi, kExecutable);
  EXPECT_EQ(invocation.program, R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)");
  EXPECT_EQ(invocation.arguments, (std::vector<std::string>{
                                      "-NoProfile",
                                      "-windowstyle",
                                      "hidden",
                                      "Start-Process",
                                      "-Wait",
                                      "-FilePath",
                                      R"($env:SYSTEMROOT\System32\msiexec.exe)",
                                      "-ArgumentList",
                                      "/i,",
                                      R"('"C:\Users\Ann Lee\AppData\Local\Temp\.tmpAb12Cd\setup.msi"')",
                                      ", /qb+, /promptrestart;",
                                      "Start-Process",
                                      R"('C:\Program Files\Vidloom\vidloom.exe')",
                                  }));
  EXPECT_EQ(invocation.output, ProcessOutput::inherited);
}

TEST(PowerShellInstallInvocation, reaches_the_command_line_with_the_package_path_as_one_quoted_piece) {
  const auto invocation = powershell_install_invocation(std::string(R"(C:\Windows)"), kPackage, kBasicUi, kExecutable);
  // Only arguments with spaces get outer quotes here. The package argument also contains double
  // quotes, which become \" so that they survive the splitting and reach PowerShell inside the
  // single quotes.
  EXPECT_EQ(join_windows_command_line(invocation.program, invocation.arguments),
            R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe -NoProfile -windowstyle hidden )"
            R"(Start-Process -Wait -FilePath $env:SYSTEMROOT\System32\msiexec.exe -ArgumentList /i, )"
            R"("'\"C:\Users\Ann Lee\AppData\Local\Temp\.tmpAb12Cd\setup.msi\"'" ", /qb+, /promptrestart;" )"
            R"(Start-Process "'C:\Program Files\Vidloom\vidloom.exe'")");
}

// PowerShell expands `$name` and the backtick inside double quotes; inside
// single quotes it takes everything as it stands but a doubled quote
// character, of the four kinds it counts as one.
TEST(PowerShellInstallInvocation, passes_both_paths_literally) {
  // The expected texts differ by one layer: the package has double quotes inside the single ones,
  // so that msiexec gets a path with spaces as one argument, while the program has single quotes
  // alone.
  struct Case {
    std::string path;
    std::string package;
    std::string program;
  };
  // "$env:USERNAME" and "$(calc)" must come through unexpanded. An apostrophe is doubled, so
  // O'Brien becomes O''Brien, and the same goes for U+2018, U+2019, U+201A and U+201B, which
  // PowerShell also reads as single quotes.
  const std::vector<Case> cases{
      {R"(C:\T\$env:USERNAME\a.msi)", R"('"C:\T\$env:USERNAME\a.msi"')", R"('C:\T\$env:USERNAME\a.msi')"},
      {R"(C:\T\a`$(calc)\a.msi)", R"('"C:\T\a`$(calc)\a.msi"')", R"('C:\T\a`$(calc)\a.msi')"},
      {R"(C:\O'Brien\a.msi)", R"('"C:\O''Brien\a.msi"')", R"('C:\O''Brien\a.msi')"},
      {"C:\\O\u2019B\u2018\u201a\u201b\\a.msi", "'\"C:\\O\u2019\u2019B\u2018\u2018\u201a\u201a\u201b\u201b\\a.msi\"'",
       "'C:\\O\u2019\u2019B\u2018\u2018\u201a\u201a\u201b\u201b\\a.msi'"},
  };
  for (const auto& [path, package, program] : cases) {
    // As UTF-8 on every system (a path made from narrow text on Windows reads the ANSI code page).
    const std::filesystem::path utf8(std::u8string(path.begin(), path.end()));
    // The same path serves as package and as program, so one call checks both forms.
    const auto invocation = powershell_install_invocation(std::nullopt, utf8, kBasicUi, utf8);
    // Index 9 is the package and 12 the program in the list of thirteen arguments above.
    EXPECT_EQ(invocation.arguments.at(9), package) << path;
    EXPECT_EQ(invocation.arguments.at(12), program) << path;
  }
}

TEST(PowerShellInstallInvocation, without_systemroot_is_found_by_the_program_search_and_names_msiexec_alike) {
  const auto invocation = powershell_install_invocation(std::nullopt, kPackage, kBasicUi, kExecutable);
  EXPECT_EQ(invocation.program, "powershell.exe");
  // This argument does not depend on the value passed in, since PowerShell expands the variable
  // itself when it runs the command.
  EXPECT_EQ(invocation.arguments.at(6), R"($env:SYSTEMROOT\System32\msiexec.exe)");
}

// All switches share one argument, whatever their number. It starts with a comma to continue the
// list after the package and ends with /promptrestart and the semicolon.
TEST(PowerShellInstallInvocation, joins_every_switch_with_a_comma) {
  const std::vector<std::string> switches{"/quiet", "/norestart"};
  EXPECT_EQ(powershell_install_invocation(std::nullopt, kPackage, switches, kExecutable).arguments.at(10),
            ", /quiet, /norestart, /promptrestart;");
}

// No PowerShell reads these arguments, so the path carries no quotes of its own. The quotes in the
// joined line at the end come from join_windows_command_line alone.
TEST(MsiexecInstallInvocation, passes_the_package_unquoted_then_the_switches) {
  const std::vector<std::string> switches{"/passive"};
  const ProcessInvocation with_root{
      .program = R"(C:\Windows\System32\msiexec.exe)",
      .arguments = {"/i", R"(C:\Users\Ann Lee\AppData\Local\Temp\.tmpAb12Cd\setup.msi)", "/passive", "/promptrestart"}};
  EXPECT_EQ(msiexec_install_invocation(std::string(R"(C:\Windows)"), kPackage, switches), with_root);
  // Without a system root only the program changes, to a bare name; the arguments must stay equal.
  auto without_root = with_root;
  without_root.program = "msiexec.exe";
  EXPECT_EQ(msiexec_install_invocation(std::nullopt, kPackage, switches), without_root);
  EXPECT_EQ(join_windows_command_line(with_root.program, with_root.arguments),
            R"(C:\Windows\System32\msiexec.exe /i "C:\Users\Ann Lee\AppData\Local\Temp\.tmpAb12Cd\setup.msi" )"
            R"(/passive /promptrestart)");
}

}  // namespace
}  // namespace vidloom
