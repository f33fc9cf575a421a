// The installation against real processes: stand-ins for schtasks,
// PowerShell, pkexec, apt-get and the program itself on PATH, started by the
// system's launcher. Only ending the process is held back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/updater/package_fixture.hpp"
#include "tests/updater/recording_process_launcher.hpp"
#include "tests/updater/stub_programs.hpp"
#include "tests/updater/zip_fixture.hpp"
#include "updater/archive/update_unpack.hpp"
#include "updater/install/restart_program.hpp"
#include "updater/install/update_install.hpp"

namespace vidloom {
namespace {

namespace fs = std::filesystem;
using testing::StubPrograms;

// Starts and runs processes through the system's launcher, but exit_now only notes the status and
// returns. Code after that call therefore still runs here, and the tests read the list to see
// whether, and with which status, the program would have ended.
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
  // Replaces unpacking with something predictable: the work folder has a fixed name and each entry
  // becomes a file holding its own name. The package bytes are ignored by this extract step, so a
  // test picks the unpacked files through entries. The lambdas use the fixture's members, so the
  // result must not outlive the fixture.
  InstallEnvironment environment(std::vector<std::string> entries, InstallerRules rules) {
    return InstallEnvironment{
        .temporary_folder = stubs.root(),
        .executable = executable,
        .arguments = {"--restarted", "two words"},
        .system_root = std::nullopt,
        .rules = rules,
        .privilege = Privilege::user,
        .package_tools = {},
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

  // Has to stay the first member: executable is initialized from it, and members are initialized
  // in the order of their declaration.
  StubPrograms stubs;
  fs::path executable = stubs.add_elsewhere("vidloom.exe");
  EndHeldBack launcher;
  std::ostringstream diagnostics;
};

TEST_F(UpdateInstallWithStubs, the_task_path_reaches_schtasks_and_then_powershell_with_these_arguments) {
  // The query succeeds, as if the task existed, while any other call, /RUN included, fails. That
  // failure is what makes the installation go on to PowerShell, so one test covers both ways.
  stubs.add("schtasks", "case \"$1\" in /QUERY) echo 'TaskName  Next Run Time'; exit 0;; *) exit 1;; esac", true);
  stubs.add("powershell.exe");
  // The product version is read from the package itself.
  std::ifstream msi(std::string(VIDLOOM_INSTALL_TEST_PACKAGES) + "/vidloom-1.3.0.msi", std::ios::binary);
  const auto msi_package = testing::stored_zip({{"setup.msi", std::string(std::istreambuf_iterator<char>(msi), {})}});
  const auto outcome =
      install_update(msi_package, "1.3.0", true, kBasicUi, environment({"setup.msi"}, InstallerRules::windows));
  EXPECT_EQ(outcome, InstallOutcome::process_ended);
  // Exactly one request to end, with status 0, although the scheduled task could not be run.
  EXPECT_EQ(launcher.exit_statuses, std::vector<int>{0});

  const auto query = stubs.record("schtasksQUERY");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->arguments, (std::vector<std::string>{"/QUERY", "/TN", "Update vidloom - Skip UAC"}));
  EXPECT_EQ(query->output, "/dev/null");
  const auto run = stubs.record("schtasksRUN");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, (std::vector<std::string>{"/RUN", "/TN", "Update vidloom - Skip UAC"}));

  // The unpacked setup.msi ends up under the program's name in the temporary folder itself,
  // outside the work folder.
  const auto package = stubs.root() / "vidloom.msi";
  EXPECT_TRUE(fs::exists(package));
  const auto powershell = stubs.record("powershell.exe");
  ASSERT_TRUE(powershell);
  // PowerShell receives the command in pieces. The package path carries double quotes inside
  // single ones, so a path with spaces is still one argument for msiexec. The installer argument
  // /qb+ is joined with commas ahead of /promptrestart, and the semicolon ends the first command,
  // so the program starts only after the waited-for installer. The program's own arguments are not
  // passed on.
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
                                       "'\"" + package.string() + "\"'",
                                       ", /qb+, /promptrestart;",
                                       "Start-Process",
                                       "'" + executable.string() + "'",
                                   }));
}

// The Debian installation with its real steps: the real unpacker and the
// real shell, and stand-ins for pkexec and apt-get named by their paths,
// off PATH. The apt-get stand-in keeps a copy of the package it was given.
class DebianInstallWithStubs : public UpdateInstallWithStubs {
 protected:
  // The base fixture is complete by now, so stubs can already be used for the paths below.
  DebianInstallWithStubs() {
    deb = testing::debian_package("1.3.0-1");
    package = testing::stored_zip({{"vidloom_1.3.0-1_amd64.deb", deb}});
    installed = stubs.root() / "records" / "installed.deb";
    apt_get =
        stubs.add_elsewhere("apt-get", "[ -z \"$APT_FAILS\" ] || exit 100\ncp \"$3\" '" + installed.string() + "'");
  }

  std::expected<InstallOutcome, UpdateError> install(const std::string& pkexec_tail, std::string offered = "1.3.0") {
    auto env = environment({}, InstallerRules::debian);
    env.create_work_folder = [](const fs::path& temporary) { return create_work_folder(temporary); };
    env.extract_update = [](std::span<const std::uint8_t> bytes, const fs::path& folder) {
      return extract_update(bytes, folder);
    };
    env.package_tools = {.pkexec = stubs.add_elsewhere("pkexec", pkexec_tail).string(), .apt_get = apt_get.string()};
    return install_update(package, offered, false, kBasicUi, env);
  }

  // The work folders the installation made in the temporary folder.
  std::vector<fs::path> work_folders() const {
    std::vector<fs::path> found;
    // Looks only at the top of the temporary folder and picks folders by their prefix. An empty
    // result after an installation means that it cleaned up.
    for (const auto& item : fs::directory_iterator(stubs.root())) {
      if (item.path().filename().string().starts_with(".tmp")) found.push_back(item.path());
    }
    return found;
  }

  std::string deb;
  std::vector<std::uint8_t> package;
  fs::path installed;
  fs::path apt_get;
};

TEST_F(DebianInstallWithStubs, pkexec_runs_the_steps_that_give_apt_get_the_verified_package) {
  EXPECT_EQ(install("exec \"$@\""), InstallOutcome::installed);
  EXPECT_TRUE(launcher.exit_statuses.empty());
  const auto pkexec = stubs.record("pkexec");
  ASSERT_TRUE(pkexec);
  // Fatal checks, so that the indexing below cannot go past the end of a shorter argument list.
  ASSERT_GE(pkexec->arguments.size(), 2U);
  EXPECT_EQ(pkexec->arguments[0], "/bin/sh");
  const auto record = stubs.record("apt-get");
  ASSERT_TRUE(record);
  ASSERT_EQ(record->arguments.size(), 3U);
  EXPECT_EQ(record->arguments[0], "install");
  EXPECT_EQ(record->arguments[1], "-y");
  const fs::path given = record->arguments[2];
  // The installer gets a path in a separate folder under /tmp and not the one in the user's work
  // folder.
  EXPECT_TRUE(given.string().starts_with("/tmp/vidloom-install.")) << given;
  EXPECT_EQ(testing::read_file(installed), deb);
  // Root's folder and the work folder are gone once the installer has returned.
  EXPECT_FALSE(fs::exists(given.parent_path()));
  EXPECT_TRUE(work_folders().empty());
}

// While the authentication prompt is up, another process of the user
// replaces the .deb in the work folder: apt-get still gets the verified one.
TEST_F(DebianInstallWithStubs, a_package_swapped_during_the_prompt_is_not_what_gets_installed) {
  const auto evil = stubs.root() / "evil.deb";
  testing::write_file(evil, testing::debian_package("6.6.6-1"));
  // If the pattern matches no file, the shell leaves it as it stands, the -f test fails and the
  // script ends with 1. The test then fails instead of passing without any swap having happened.
  // After the copy the given command runs as usual.
  const std::string swap = "for deb in '" + stubs.root().string() + "'/.tmp*/*.deb; do [ -f \"$deb\" ] && cp '" +
                           evil.string() + "' \"$deb\" || exit 1; done\nexec \"$@\"";
  EXPECT_EQ(install(swap), InstallOutcome::installed);
  // Makes sure the installer really ran before its copy of the package is compared.
  ASSERT_TRUE(stubs.record("apt-get"));
  EXPECT_EQ(testing::read_file(installed), deb);
}

struct StubFailure {
  std::string_view what;
  std::string pkexec_tail;
  bool apt_get_present;
  // Only the start of the message has to match; the line about a missing installer, for instance,
  // goes on after the colon.
  std::string_view message;
};

void PrintTo(const StubFailure& c, std::ostream* out) {
  *out << c.what;
}

// Takes the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second such base.
class DebianInstallWithStubsFails : public DebianInstallWithStubs, public ::testing::WithParamInterface<StubFailure> {};

TEST_P(DebianInstallWithStubsFails, with_its_cause_and_nothing_left) {
  // The path still goes into the environment, so the installation is told of an installer that is
  // no longer there.
  if (!GetParam().apt_get_present) fs::remove(apt_get);
  const auto outcome = install(GetParam().pkexec_tail);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().message().starts_with(GetParam().message)) << outcome.error().message();
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_TRUE(work_folders().empty());
  EXPECT_TRUE(launcher.exit_statuses.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebianInstallWithStubsFails,
    ::testing::Values(StubFailure{"the prompt dismissed", "exit 126", true,
                                  "`the authentication for the package installation was dismissed (status 126)`"},
                      // What reaches root is checked there against the verified package's digest.
                      StubFailure{"other bytes on the way to root", "printf 'not the package' | \"$@\"", true,
                                  "`the package that reached the installer is not the one that was verified`"},
                      StubFailure{"apt-get missing", "exec \"$@\"", false, "`the package installer is missing: "},
                      StubFailure{"apt-get failing", "export APT_FAILS=1\nexec \"$@\"", true,
                                  "`the package installer ended with status 100`"}));

// The package holds 1.3.0-1, which the other tests accept for an offer of 1.3.0, so the revision
// after the dash does not count as a difference. For 9.9.9 the refusal has to come before the user
// is asked for a password.
TEST_F(DebianInstallWithStubs, an_older_package_offered_as_newer_never_reaches_pkexec) {
  const auto outcome = install("exec \"$@\"", "9.9.9");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(),
            "Unable to extract the new version: the package `vidloom_1.3.0-1_amd64.deb` holds version 1.3.0-1, "
            "not the offered version 9.9.9");
  EXPECT_FALSE(stubs.recorded("pkexec"));
  EXPECT_TRUE(work_folders().empty());
}

TEST_F(UpdateInstallWithStubs, restart_starts_the_program_by_its_path_with_the_arguments_then_ends) {
  // An empty argument, one outside ASCII and one with a space would be dropped, garbled or split
  // if the command line passed through a shell or were joined into one string.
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
    // Starts at -1 so that a start that never happened cannot be mistaken for one that came before
    // the instance was given up.
    int given_up_at_start = -1;
    // Takes the count at the moment of the start: 1 means the instance had already been given up,
    // 0 would mean that both instances overlapped.
    launcher.on_start = [&](const ProcessInvocation&) -> std::expected<void, std::string> {
      given_up_at_start = given_up;
      return {};
    };
    EXPECT_EQ(restart_program(c.executable, {}, launcher, diagnostics, [&] { ++given_up; }),
              InstallOutcome::process_ended);
    EXPECT_EQ(given_up, c.given_up);
    // With an unknown path nothing is started, so there is no moment of starting to check and the
    // value stays -1.
    if (c.given_up > 0) {
      EXPECT_EQ(given_up_at_start, 1);
    }
  }
}

// When the start itself fails, the running program must stay alive, or the user would be left with
// none. The outcome is therefore task_stopped, no exit status is noted, and the diagnostics hold
// exactly one line with the system's reason.
TEST_F(UpdateInstallWithStubs, restart_of_a_missing_program_writes_one_line_and_does_not_end) {
  const auto missing = stubs.root() / "gone" / "vidloom.exe";
  EXPECT_EQ(restart_program(missing, {}, launcher, diagnostics), InstallOutcome::task_stopped);
  EXPECT_TRUE(launcher.exit_statuses.empty());
  EXPECT_EQ(diagnostics.str(),
            "could not start a new instance of " + missing.string() + ": No such file or directory\n");
}

// Differs from a failed start: without a path there is no attempt, nothing is written, and the
// program still ends with status 0.
TEST_F(UpdateInstallWithStubs, restart_without_a_known_path_starts_nothing_and_still_ends) {
  const std::expected<fs::path, UpdateError> unknown = std::unexpected(UpdateError{UpdateErrorKind::io, {"gone"}});
  EXPECT_EQ(restart_program(unknown, {}, launcher, diagnostics), InstallOutcome::process_ended);
  EXPECT_EQ(launcher.exit_statuses, std::vector<int>{0});
  EXPECT_EQ(diagnostics.str(), "");
}

}  // namespace
}  // namespace vidloom
