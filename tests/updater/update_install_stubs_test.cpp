// The installation against real processes: stand-ins for schtasks,
// PowerShell, pkexec, apt-get and the program itself on PATH, started by the
// system's launcher. Only ending the process is held back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/updater/recording_process_launcher.hpp"
#include "tests/updater/stub_programs.hpp"
#include "updater/restart_program.hpp"
#include "updater/update_install.hpp"

namespace vidloom {
namespace {

namespace fs = std::filesystem;
using testing::StubPrograms;

class EndHeldBack final : public ProcessLauncher {
 public:
  std::expected<void, std::string> start(const ProcessInvocation& invocation) override {
    return system_process_launcher().start(invocation);
  }
  std::expected<int, std::string> run(const ProcessInvocation& invocation) override {
    return system_process_launcher().run(invocation);
  }
  void exit_now(int status) override { exit_statuses.push_back(status); }

  std::vector<int> exit_statuses;
};

const std::vector<std::string> kBasicUi{"/qb+"};
const std::vector<std::uint8_t> kPackage{'P', 'K'};

class UpdateInstallWithStubs : public ::testing::Test {
 protected:
  InstallEnvironment environment(std::vector<std::string> entries, InstallerRules rules) {
    return InstallEnvironment{
        .temporary_folder = stubs.root(),
        .executable = executable,
        .arguments = {"--restarted", "two words"},
        .system_root = std::nullopt,
        .rules = rules,
        .privilege = Privilege::user,
        .launcher = launcher,
        .diagnostics = diagnostics,
        .create_work_folder = [this](const fs::path& temporary) -> std::expected<fs::path, UpdateError> {
          fs::create_directory(temporary / ".tmpQz09Xy");
          return work_folder();
        },
        .extract_update = [entries](std::span<const std::uint8_t>,
                                    const fs::path& folder) -> std::expected<void, UpdateError> {
          for (const auto& entry : entries) std::ofstream(folder / entry) << entry;
          return {};
        },
        .give_up_instance = {},
    };
  }
  fs::path work_folder() const { return stubs.root() / ".tmpQz09Xy"; }

  StubPrograms stubs;
  fs::path executable = stubs.add_elsewhere("vidloom.exe");
  EndHeldBack launcher;
  std::ostringstream diagnostics;
};

TEST_F(UpdateInstallWithStubs, the_task_path_reaches_schtasks_and_then_powershell_with_these_arguments) {
  stubs.add("schtasks", "case \"$1\" in /QUERY) echo 'TaskName  Next Run Time'; exit 0;; *) exit 1;; esac", true);
  stubs.add("powershell.exe");
  const auto outcome = install_update(kPackage, true, kBasicUi, environment({"setup.msi"}, InstallerRules::windows));
  EXPECT_EQ(outcome, InstallOutcome::process_ended);
  EXPECT_EQ(launcher.exit_statuses, std::vector<int>{0});

  const auto query = stubs.record("schtasksQUERY");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->arguments, (std::vector<std::string>{"/QUERY", "/TN", "Update vidloom - Skip UAC"}));
  EXPECT_EQ(query->output, "/dev/null");
  const auto run = stubs.record("schtasksRUN");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, (std::vector<std::string>{"/RUN", "/TN", "Update vidloom - Skip UAC"}));

  const auto package = stubs.root() / "vidloom.msi";
  EXPECT_TRUE(fs::exists(package));
  const auto powershell = stubs.record("powershell.exe");
  ASSERT_TRUE(powershell);
  EXPECT_EQ(powershell->arguments, (std::vector<std::string>{
                                       "-NoProfile",
                                       "-windowstyle",
                                       "hidden",
                                       "Start-Process",
                                       "-Wait",
                                       "-FilePath",
                                       "$env:SYSTEMROOT\\System32\\msiexec.exe",
                                       "-ArgumentList",
                                       "/i,",
                                       "\"\"\"" + package.string() + "\"\"\"",
                                       ", /qb+, /promptrestart;",
                                       "Start-Process",
                                       "\"" + executable.string() + "\"",
                                   }));
}

TEST_F(UpdateInstallWithStubs, a_debian_package_goes_through_pkexec_to_apt_get_and_the_program_starts_again) {
  // pkexec runs the program it is given, as the real one does once the user agrees.
  stubs.add("pkexec", "exec \"$@\"");
  stubs.add("apt-get");
  const auto outcome = install_update(kPackage, false, kBasicUi, environment({"vidloom.deb"}, InstallerRules::debian));
  EXPECT_EQ(outcome, InstallOutcome::process_ended);
  EXPECT_EQ(launcher.exit_statuses, std::vector<int>{0});

  const auto deb = (work_folder() / "vidloom.deb").string();
  const auto pkexec = stubs.record("pkexec");
  ASSERT_TRUE(pkexec);
  EXPECT_EQ(pkexec->arguments, (std::vector<std::string>{"apt-get", "install", "-y", deb}));
  const auto apt_get = stubs.record("apt-get");
  ASSERT_TRUE(apt_get);
  EXPECT_EQ(apt_get->arguments, (std::vector<std::string>{"install", "-y", deb}));
  const auto restarted = stubs.record("vidloom.exe");
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->arguments, (std::vector<std::string>{"--restarted", "two words"}));
  EXPECT_EQ(restarted->session, restarted->pid);
}

TEST_F(UpdateInstallWithStubs, a_failing_apt_get_ends_with_its_status_and_nothing_restarts) {
  stubs.add("pkexec", "exec \"$@\"");
  stubs.add("apt-get", "echo 'E: Unable to locate package' >&2; exit 100");
  const auto outcome = install_update(kPackage, false, kBasicUi, environment({"vidloom.deb"}, InstallerRules::debian));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "`the package installer ended with status 100`");
  EXPECT_TRUE(launcher.exit_statuses.empty());
  EXPECT_FALSE(stubs.recorded("vidloom.exe"));
}

TEST_F(UpdateInstallWithStubs, a_dismissed_authentication_is_a_refusal) {
  stubs.add("pkexec", "exit 126");
  const auto outcome = install_update(kPackage, false, kBasicUi, environment({"vidloom.deb"}, InstallerRules::debian));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "`the package installation was not authorised (status 126)`");
}

TEST_F(UpdateInstallWithStubs, restart_starts_the_program_by_its_path_with_the_arguments_then_ends) {
  const std::vector<std::string> arguments{"", "é", "a b"};
  EXPECT_EQ(restart_program(executable, arguments, launcher, diagnostics), InstallOutcome::process_ended);
  EXPECT_EQ(launcher.exit_statuses, std::vector<int>{0});
  const auto restarted = stubs.record("vidloom.exe");
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->arguments, arguments);
  EXPECT_EQ(diagnostics.str(), "");
}

TEST(RestartProgram, the_instance_is_given_up_right_before_the_new_one_starts_and_only_then) {
  struct Case {
    std::string name;
    std::expected<fs::path, UpdateError> executable;
    int given_up;
  };
  const std::vector<Case> cases = {
      {"a known path", fs::path("/opt/vidloom/vidloom"), 1},
      {"an unknown path starts nothing", std::unexpected(UpdateError{UpdateErrorKind::io, {"gone"}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingProcessLauncher launcher;
    std::ostringstream diagnostics;
    int given_up = 0;
    int given_up_at_start = -1;
    launcher.on_start = [&](const ProcessInvocation&) -> std::expected<void, std::string> {
      given_up_at_start = given_up;
      return {};
    };
    EXPECT_EQ(restart_program(c.executable, {}, launcher, diagnostics, [&] { ++given_up; }),
              InstallOutcome::process_ended);
    EXPECT_EQ(given_up, c.given_up);
    if (c.given_up > 0) {
      EXPECT_EQ(given_up_at_start, 1);
    }
  }
}

TEST_F(UpdateInstallWithStubs, restart_of_a_missing_program_writes_one_line_and_does_not_end) {
  const auto missing = stubs.root() / "gone" / "vidloom.exe";
  EXPECT_EQ(restart_program(missing, {}, launcher, diagnostics), InstallOutcome::task_stopped);
  EXPECT_TRUE(launcher.exit_statuses.empty());
  EXPECT_EQ(diagnostics.str(),
            "could not start a new instance of " + missing.string() + ": No such file or directory\n");
}

TEST_F(UpdateInstallWithStubs, restart_without_a_known_path_starts_nothing_and_still_ends) {
  const std::expected<fs::path, UpdateError> unknown = std::unexpected(UpdateError{UpdateErrorKind::io, {"gone"}});
  EXPECT_EQ(restart_program(unknown, {}, launcher, diagnostics), InstallOutcome::process_ended);
  EXPECT_EQ(launcher.exit_statuses, std::vector<int>{0});
  EXPECT_EQ(diagnostics.str(), "");
}

}  // namespace
}  // namespace vidloom
