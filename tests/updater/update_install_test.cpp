/*
 * Runs install_update on real zip bytes in faked surroundings: the unpacker writes made-up files,
 * and a launcher records starts, runs and exits in place of performing them. A test names the
 * unpacked entries, adjusts the fixture's fields, calls install(), and compares the outcome, the
 * recorded calls in order, the diagnostics and the files left behind. The Windows cases follow a
 * package through the scheduled task, PowerShell and msiexec; the Debian cases follow its bytes to
 * the package installer's standard input. Fields have to be set before install(), which builds its
 * environment from them.
 */
#include "updater/install/update_install.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/updater/package_fixture.hpp"
#include "tests/updater/recording_process_launcher.hpp"
#include "updater/install/update_task.hpp"
#include "updater/install/windows_installer_invocation.hpp"

namespace vidloom {
namespace {

using testing::exited;
using testing::ProcessCall;
using testing::ran;
using testing::started;

namespace fs = std::filesystem;

const std::vector<std::string> kBasicUi{"/qb+"};
const std::string kSystemRoot = R"(C:\Windows)";
const fs::path kExecutable = "/opt/vidloom/vidloom.exe";
// The word `vidloom` in the middle is the file name of kExecutable without its extension. The
// tests look for the moved package under the same word, as `vidloom.msi`, so the three belong
// together.
const std::string kTaskName = "Update vidloom - Skip UAC";
const std::vector<std::uint8_t> kPackage{'P', 'K', 3, 4};
// The default Windows package holds this very version. A Debian package also passes with a
// packaging revision added, as in `1.3.0-1`.
constexpr std::string_view kOffered = "1.3.0";
const std::string kDeb = "vidloom_1.3.0-1_amd64.deb";

// A file that cannot be opened reads as an empty string, with no exception, so a missing file
// shows up later as a failed comparison or a refused package.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A Windows Installer package that wixl made at build time.
std::string windows_installer_package(std::string_view version) {
  // VIDLOOM_INSTALL_TEST_PACKAGES is a macro that has to name the folder of the built packages;
  // version `1.2.2` leads to `vidloom-1.2.2.msi` in it.
  return read_text(fs::path(VIDLOOM_INSTALL_TEST_PACKAGES) / ("vidloom-" + std::string(version) + ".msi"));
}

// Replaces a file that exists, but needs its folder to be there. The stream is a temporary that
// closes at the end of the statement, so a reader finds the whole text once this returns.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A temporary folder with a space in its path, a work folder that the fake
// unpacker fills with the entries a test names, and a recording launcher.
class UpdateInstall : public ::testing::Test {
 protected:
  // mkdtemp needs the six X characters at the very end and overwrites them in place, so the
  // pattern is a writable string and holds the real path afterwards. m_work is only a path at this
  // point; create_work_folder in the environment makes the folder.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vidloom install XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_temporary = pattern;
    m_work = m_temporary / ".tmpAb12Cd";
  }
  void TearDown() override { fs::remove_all(m_temporary); }

  // Names relative to the work folder; one that ends in "/" is a folder.
  void unpack(std::vector<std::string> entries) { m_entries = std::move(entries); }

  // Builds the environment from the fields as they are now. The launcher and the diagnostics
  // stream are the fixture's own, which is how a test can read them after the install. The two
  // callbacks hold `this` and look up m_package and m_entries when they run, so the environment
  // must not outlive the fixture.
  InstallEnvironment environment(InstallerRules rules = InstallerRules::windows) {
    return InstallEnvironment{
        .temporary_folder = m_temporary,
        .executable = executable,
        .arguments = {"--from", "old instance"},
        .system_root = system_root,
        .rules = rules,
        .privilege = privilege,
        .package_tools = {.pkexec = "/stand-in/pkexec", .apt_get = "/stand-in/apt-get"},
        .launcher = launcher,
        .diagnostics = diagnostics,
        .create_work_folder = [this](const fs::path& temporary) -> std::expected<fs::path, UpdateError> {
          EXPECT_EQ(temporary, m_temporary);
          // create_directory accepts a folder that is already there, so a test can install twice
          // with the same work folder.
          fs::create_directory(m_work);
          return m_work;
        },
        .extract_update = [this](std::span<const std::uint8_t> package,
                                 const fs::path& folder) -> std::expected<void, UpdateError> {
          EXPECT_TRUE(std::ranges::equal(package, m_package));
          for (const auto& entry : m_entries) {
            if (entry.ends_with('/')) {
              fs::create_directories(folder / entry);
            } else {
              // A name such as `installer/setup.msi` needs its folder first, since opening a file
              // for writing does not create one.
              fs::create_directories((folder / entry).parent_path());
              // The text differs from what m_package holds. That lets a test tell a file moved out
              // of the work folder from bytes taken out of the package.
              write_text(folder / entry, "contents of " + entry);
            }
          }
          return {};
        },
        .give_up_instance = {},
    };
  }

  std::expected<InstallOutcome, UpdateError> install(bool with_elevated_task,
                                                     InstallerRules rules = InstallerRules::windows) {
    return install_update(m_package, kOffered, with_elevated_task, kBasicUi, environment(rules));
  }

  // Builds the expected call with the product's own function, so equality with it shows that the
  // right package and switches went in, but not that the wording is right. The first PowerShell
  // test therefore also checks single arguments against literal text.
  ProcessInvocation powershell(const fs::path& package) const {
    return powershell_install_invocation(system_root, package, kBasicUi, kExecutable);
  }

  // The number of lines written to the diagnostics stream.
  std::size_t diagnostic_lines() const {
    // Counts line breaks, so a last line without one is not counted.
    const auto text = diagnostics.str();
    return static_cast<std::size_t>(std::ranges::count(text, '\n'));
  }

  fs::path m_temporary;
  fs::path m_work;
  // Stays empty unless a test calls unpack(), which then stands for an archive without entries.
  std::vector<std::string> m_entries;
  // What the fake unpacker is given; the installation reads an installer's
  // version (and a Debian package's bytes) from here, not from the file the
  // unpacker wrote.
  std::vector<std::uint8_t> m_package = testing::stored_zip({{"setup.msi", windows_installer_package("1.3.0")}});
  // An error in here stands for an executable path that the system could not tell.
  std::expected<fs::path, UpdateError> executable = kExecutable;
  std::optional<std::string> system_root = kSystemRoot;
  Privilege privilege = Privilege::user;
  testing::RecordingProcessLauncher launcher;
  std::ostringstream diagnostics;
};

// Tells the two schtasks calls apart by their first argument: `/QUERY` gets the `query` answer,
// and a run with another first argument gets the `run` answer. The flow asks for both through the
// same on_run callback.
std::expected<int, std::string> run_result_for_task(const ProcessInvocation& invocation,
                                                    std::expected<int, std::string> query,
                                                    std::expected<int, std::string> run) {
  return invocation.arguments.at(0) == "/QUERY" ? query : run;
}

TEST_F(UpdateInstall, starts_an_installer_program_with_no_arguments_and_ends_the_process) {
  unpack({"readme.txt", "setup.exe"});
  // The task is allowed here, yet the expected calls hold no query: the scheduled task plays no
  // part for an `.exe` installer.
  EXPECT_EQ(install(true), InstallOutcome::process_ended);
  // The parentheses around the vector keep the macro from taking the commas inside the braces as
  // separators of its own arguments.
  EXPECT_EQ(launcher.calls(), (std::vector<ProcessCall>{
                                  started({.program = (m_work / "setup.exe").string(), .arguments = {}}), exited(0)}));
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(UpdateInstall, an_installer_program_that_does_not_start_stops_the_task_with_one_line) {
  unpack({"setup.exe"});
  launcher.on_start = [](const ProcessInvocation&) -> std::expected<void, std::string> {
    return std::unexpected("Permission denied");
  };
  EXPECT_EQ(install(false), InstallOutcome::task_stopped);
  // The one call is the failed start. An exit would have been recorded as a second one, so the
  // process is still running.
  EXPECT_EQ(launcher.calls().size(), 1U);
  EXPECT_EQ(diagnostic_lines(), 1U);
  EXPECT_NE(diagnostics.str().find((m_work / "setup.exe").string()), std::string::npos);
  EXPECT_NE(diagnostics.str().find("Permission denied"), std::string::npos);
}

TEST_F(UpdateInstall, a_package_without_the_task_goes_to_powershell_once_with_its_path_as_one_argument) {
  unpack({"setup.msi"});
  EXPECT_EQ(install(false), InstallOutcome::process_ended);
  // ASSERT_EQ and not EXPECT_EQ, since the lines below index into the calls and need the first one
  // to exist.
  ASSERT_EQ(launcher.calls(), (std::vector<ProcessCall>{started(powershell(m_work / "setup.msi")), exited(0)}));
  EXPECT_EQ(launcher.calls()[0].invocation.program, R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)");
  // The path gets double quotes inside single quotes, so `/tmp/a b/setup.msi` is passed as
  // `'"/tmp/a b/setup.msi"'`. PowerShell strips the outer pair of a literal string, and the inner
  // pair stays to hold a path with spaces together.
  EXPECT_EQ(launcher.calls()[0].invocation.arguments.at(9), R"('")" + (m_work / "setup.msi").string() + R"("')");
  // The switches from kBasicUi and then `/promptrestart` follow the path as further items of the
  // same comma-separated list.
  EXPECT_EQ(launcher.calls()[0].invocation.arguments.at(10), ", /qb+, /promptrestart;");
  EXPECT_TRUE(fs::exists(m_work / "setup.msi"));
}

// The parameter is the answer to the task query: the status schtasks ended with, or an error if it
// could not be started.
class UpdateInstallWithoutTask : public UpdateInstall,
                                 public ::testing::WithParamInterface<std::expected<int, std::string>> {};

TEST_P(UpdateInstallWithoutTask, leaves_the_package_where_it_is_and_runs_powershell) {
  unpack({"setup.msi"});
  // Gives the same answer to every run, which is enough because a failed query is also the last
  // run. GetParam is static, so the lambda needs no capture.
  launcher.on_run = [](const ProcessInvocation&) { return GetParam(); };
  EXPECT_EQ(install(true), InstallOutcome::process_ended);
  EXPECT_EQ(launcher.calls(), (std::vector<ProcessCall>{ran(task_query_invocation(system_root, kTaskName)),
                                                        started(powershell(m_work / "setup.msi")), exited(0)}));
  EXPECT_TRUE(fs::exists(m_work / "setup.msi"));
  // The package moves only after the query has found the task, so nothing may stand at the target
  // of the move.
  EXPECT_FALSE(fs::exists(m_temporary / "vidloom.msi"));
}

// No task of that name (schtasks ends with 1), or no schtasks at all.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateInstallWithoutTask,
                         ::testing::Values(std::expected<int, std::string>(1),
                                           std::expected<int, std::string>(std::unexpected("No such file"))));

TEST_F(UpdateInstall, a_task_that_runs_takes_the_moved_package_and_nothing_else_starts) {
  unpack({"setup.msi"});
  // The target's name is already taken, and the move has to replace that file.
  write_text(m_temporary / "vidloom.msi", "left from an earlier update");
  EXPECT_EQ(install(true), InstallOutcome::process_ended);
  // on_run is left unset, so this test relies on the launcher's own answers counting as success
  // for both the query and the run.
  EXPECT_EQ(launcher.calls(), (std::vector<ProcessCall>{ran(task_query_invocation(system_root, kTaskName)),
                                                        ran(task_run_invocation(system_root, kTaskName)), exited(0)}));
  EXPECT_FALSE(fs::exists(m_work / "setup.msi"));
  EXPECT_EQ(read_text(m_temporary / "vidloom.msi"), "contents of setup.msi");
}

TEST_F(UpdateInstall, a_task_run_that_fails_hands_the_moved_package_to_powershell) {
  unpack({"setup.msi"});
  // The query ends with 0, so the task exists and the package is moved; then the task run ends
  // with 1.
  launcher.on_run = [](const ProcessInvocation& invocation) { return run_result_for_task(invocation, 0, 1); };
  EXPECT_EQ(install(true), InstallOutcome::process_ended);
  // By now the package has left the work folder, so PowerShell has to be given the new path. The
  // old one would name no file.
  EXPECT_EQ(launcher.calls(), (std::vector<ProcessCall>{ran(task_query_invocation(system_root, kTaskName)),
                                                        ran(task_run_invocation(system_root, kTaskName)),
                                                        started(powershell(m_temporary / "vidloom.msi")), exited(0)}));
}

// A task run that ends with 1 falls back to PowerShell, but schtasks that cannot even be started
// does not. No exit is recorded either, and the error's text has to reach the diagnostics.
TEST_F(UpdateInstall, schtasks_that_cannot_run_for_the_task_run_stops_the_task) {
  unpack({"setup.msi"});
  launcher.on_run = [](const ProcessInvocation& invocation) {
    return run_result_for_task(invocation, 0, std::unexpected("No such file or directory"));
  };
  EXPECT_EQ(install(true), InstallOutcome::task_stopped);
  EXPECT_EQ(launcher.calls(), (std::vector<ProcessCall>{ran(task_query_invocation(system_root, kTaskName)),
                                                        ran(task_run_invocation(system_root, kTaskName))}));
  EXPECT_EQ(diagnostic_lines(), 1U);
  EXPECT_NE(diagnostics.str().find("No such file or directory"), std::string::npos);
}

TEST_F(UpdateInstall, a_package_that_cannot_be_moved_stops_the_task_and_stays) {
  unpack({"setup.msi"});
  // A folder with contents cannot be replaced by a file.
  fs::create_directories(m_temporary / "vidloom.msi" / "busy");
  EXPECT_EQ(install(true), InstallOutcome::task_stopped);
  // The query alone is recorded, which pins the order of steps: query, move, and only then the
  // task run.
  EXPECT_EQ(launcher.calls(), (std::vector<ProcessCall>{ran(task_query_invocation(system_root, kTaskName))}));
  EXPECT_EQ(diagnostic_lines(), 1U);
  EXPECT_NE(diagnostics.str().find((m_temporary / "vidloom.msi").string()), std::string::npos);
  EXPECT_TRUE(fs::exists(m_work / "setup.msi"));
}

TEST_F(UpdateInstall, powershell_that_does_not_start_falls_back_to_msiexec_unchecked) {
  unpack({"setup.msi"});
  // Every start fails, that of msiexec included. The process ends all the same and writes no
  // diagnostics, because the result of this last start is not looked at.
  launcher.on_start = [](const ProcessInvocation&) -> std::expected<void, std::string> {
    return std::unexpected("No such file or directory");
  };
  EXPECT_EQ(install(false), InstallOutcome::process_ended);
  const ProcessInvocation msiexec{.program = R"(C:\Windows\System32\msiexec.exe)",
                                  .arguments = {"/i", (m_work / "setup.msi").string(), "/qb+", "/promptrestart"}};
  EXPECT_EQ(launcher.calls(),
            (std::vector<ProcessCall>{started(powershell(m_work / "setup.msi")), started(msiexec), exited(0)}));
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(UpdateInstall, without_systemroot_both_programs_are_left_to_the_program_search) {
  unpack({"setup.msi"});
  // Without a Windows folder the programs can only be named, not located. The msiexec path inside
  // the PowerShell command is then an expression that PowerShell resolves from its own
  // environment.
  system_root.reset();
  launcher.on_start = [](const ProcessInvocation& invocation) -> std::expected<void, std::string> {
    if (invocation.program == "powershell.exe") return std::unexpected("No such file or directory");
    return {};
  };
  EXPECT_EQ(install(false), InstallOutcome::process_ended);
  // The three calls are PowerShell, msiexec and the exit.
  ASSERT_EQ(launcher.calls().size(), 3U);
  EXPECT_EQ(launcher.calls()[0].invocation.program, "powershell.exe");
  EXPECT_EQ(launcher.calls()[0].invocation.arguments.at(6), R"($env:SYSTEMROOT\System32\msiexec.exe)");
  EXPECT_EQ(launcher.calls()[1].invocation.program, "msiexec.exe");
}

// `msi` is stored in the package under the name `setup.msi`, and `detail` is the full text of the
// expected error.
struct ProductVersionCase {
  std::string_view what;
  std::string msi;
  std::string detail;
};

// GoogleTest finds this overload through the argument's namespace and prints `what` in place of
// the raw bytes of the case.
void PrintTo(const ProductVersionCase& c, std::ostream* out) {
  *out << c.what;
}

class UpdateInstallProductVersion : public UpdateInstall, public ::testing::WithParamInterface<ProductVersionCase> {};

TEST_P(UpdateInstallProductVersion, other_than_offered_fails_before_anything_starts) {
  // Only the archive changes. The unpacked file reads `contents of setup.msi` in both cases, so
  // the version 1.2.2 named in the first error can only come from the archive's bytes.
  m_package = testing::stored_zip({{"setup.msi", GetParam().msi}});
  unpack({"setup.msi"});
  EXPECT_EQ(install(true), std::unexpected(UpdateError{UpdateErrorKind::extract, {GetParam().detail}}));
  // The task is allowed, but not even its query may run before the version has been checked.
  EXPECT_TRUE(launcher.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateInstallProductVersion,
    ::testing::Values(ProductVersionCase{"an older package offered as newer", windows_installer_package("1.2.2"),
                                         "the package `setup.msi` holds version 1.2.2, not the offered version 1.3.0"},
                      ProductVersionCase{"no Windows Installer package inside", "MZ not a package",
                                         "the package `setup.msi`: the file is not a Windows Installer package"}));

TEST_F(UpdateInstall, an_unknown_executable_path_fails_with_its_error_before_anything_starts) {
  unpack({"setup.msi"});
  const UpdateError unknown{UpdateErrorKind::io, {"No such file or directory"}};
  executable = std::unexpected(unknown);
  // Tried with and without the task, since both routes need the path: the PowerShell command is
  // built from it as well.
  EXPECT_EQ(install(true), std::unexpected(unknown));
  EXPECT_EQ(install(false), std::unexpected(unknown));
  EXPECT_TRUE(launcher.calls().empty());
}

TEST_F(UpdateInstall, an_executable_name_that_is_not_unicode_skips_the_task) {
  unpack({"setup.msi"});
  // The byte FF never occurs in UTF-8. The hex escape ends before `l`, which is no hex digit; a
  // letter from a to f in that place would be read as part of the escape.
  executable = fs::path("/opt/vidloom/vid\xFFloom.exe");
  EXPECT_EQ(install(true), InstallOutcome::process_ended);
  // A start and an exit: the package went on without a query although the task was allowed.
  ASSERT_EQ(launcher.calls().size(), 2U);
  EXPECT_EQ(launcher.calls()[0].kind, ProcessCall::Kind::start);
}

// `entries` goes to unpack() as it is, so a name that ends in `/` makes a folder. `detail` is the
// text of the expected extract error.
struct ListingCase {
  std::string_view what;
  std::vector<std::string> entries;
  InstallerRules rules;
  std::string_view detail;
};

void PrintTo(const ListingCase& c, std::ostream* out) {
  *out << c.what;
}

class UpdateInstallListing : public UpdateInstall, public ::testing::WithParamInterface<ListingCase> {};

// No installer and more than one are refused alike. m_package keeps its valid default, so the
// refusal rests on what lies in the unpacked folder.
TEST_P(UpdateInstallListing, finds_no_single_installer_fails_and_starts_nothing) {
  unpack(GetParam().entries);
  EXPECT_EQ(install(true, GetParam().rules),
            std::unexpected(UpdateError{UpdateErrorKind::extract, {std::string(GetParam().detail)}}));
  EXPECT_TRUE(launcher.calls().empty());
  EXPECT_EQ(diagnostics.str(), "");
}

constexpr std::string_view kNoInstaller = "the update package holds no installer at its top level";

// An installer has to be a file at the top level with its extension in lower case. To
// std::filesystem `.msi` is a whole name without an extension, and `msi` has no dot at all.
// Several installers are listed in sorted order, so `b.deb` and `a.deb` are reported as `a.deb,
// b.deb`; a folder yields its entries in no fixed order, and an unsorted message could change
// between runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateInstallListing,
    ::testing::Values(
        ListingCase{"upper-case extension", {"SETUP.MSI", "SETUP.EXE"}, InstallerRules::windows, kNoInstaller},
        ListingCase{"installer in a subfolder only", {"installer/setup.msi"}, InstallerRules::windows, kNoInstaller},
        ListingCase{"dot names without extension", {".msi", ".exe"}, InstallerRules::windows, kNoInstaller},
        ListingCase{"other files and folders", {"readme.txt", "data/", "msi"}, InstallerRules::windows, kNoInstaller},
        ListingCase{
            "folders named like installers", {"setup.msi/", "setup.exe/"}, InstallerRules::windows, kNoInstaller},
        ListingCase{"empty archive", {}, InstallerRules::windows, kNoInstaller},
        ListingCase{"Debian package on Windows", {"vidloom.deb"}, InstallerRules::windows, kNoInstaller},
        ListingCase{"Windows installers on Debian", {"setup.exe", "setup.msi"}, InstallerRules::debian, kNoInstaller},
        ListingCase{"Debian package in a subfolder", {"pkg/vidloom.deb", ".deb"}, InstallerRules::debian, kNoInstaller},
        ListingCase{"folder named like a Debian package", {"vidloom.deb/"}, InstallerRules::debian, kNoInstaller},
        ListingCase{"an exe and an msi",
                    {"setup.msi", "setup.exe", "readme.txt"},
                    InstallerRules::windows,
                    "the update package holds more than one installer: setup.exe, setup.msi"},
        ListingCase{"two Debian packages",
                    {"b.deb", "a.deb"},
                    InstallerRules::debian,
                    "the update package holds more than one installer: a.deb, b.deb"}));

// Three environments are each broken in one place, in the order in which the flow can be stopped
// by them or earlier. They share the launcher, so the check at the end covers all three.
TEST_F(UpdateInstall, passes_on_the_errors_of_the_work_folder_and_the_unpacking_and_starts_nothing) {
  auto no_work_folder = environment();
  const UpdateError no_folder{UpdateErrorKind::io, {"too many temporary files exist"}};
  no_work_folder.create_work_folder = [&](const fs::path&) -> std::expected<fs::path, UpdateError> {
    return std::unexpected(no_folder);
  };
  no_work_folder.extract_update = [](std::span<const std::uint8_t>,
                                     const fs::path&) -> std::expected<void, UpdateError> {
    // Reached only if the flow goes on after the work folder has failed.
    ADD_FAILURE() << "unpacked without a work folder";
    return {};
  };
  EXPECT_EQ(install_update(m_package, kOffered, true, kBasicUi, no_work_folder), std::unexpected(no_folder));

  auto bad_package = environment();
  const UpdateError bad_archive{UpdateErrorKind::shell_api, {"invalid Zip archive"}};
  bad_package.extract_update = [&](std::span<const std::uint8_t>, const fs::path&) -> std::expected<void, UpdateError> {
    return std::unexpected(bad_archive);
  };
  EXPECT_EQ(install_update(m_package, kOffered, true, kBasicUi, bad_package), std::unexpected(bad_archive));

  auto no_temporary_folder = environment();
  const UpdateError no_temporary{UpdateErrorKind::io, {"temp directory path"}};
  no_temporary_folder.temporary_folder = std::unexpected(no_temporary);
  EXPECT_EQ(install_update(m_package, kOffered, true, kBasicUi, no_temporary_folder), std::unexpected(no_temporary));
  EXPECT_TRUE(launcher.calls().empty());
}

TEST_F(UpdateInstall, a_work_folder_that_cannot_be_listed_is_an_io_error) {
  auto env = environment();
  // The returned path was never created, and with m_entries empty the fake unpacker creates
  // nothing either. A single entry would make the folder through create_directories, and the
  // listing would succeed.
  env.create_work_folder = [&](const fs::path&) -> std::expected<fs::path, UpdateError> {
    return m_temporary / "gone";
  };
  const auto outcome = install_update(m_package, kOffered, true, kBasicUi, env);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), UpdateErrorKind::io);
  // The text comes from the system, so the test asks only that there is one.
  EXPECT_FALSE(outcome.error().message().empty());
}

// The whole of what a descriptor holds, read without moving its offset.
std::string descriptor_contents(int descriptor) {
  std::string contents;
  char buffer[4096];
  for (off_t at = 0;;) {
    // The position is passed in each time, so 10000 bytes arrive as 4096, 4096 and 1808, and the
    // next call returns 0 and ends the loop. An error ends it too, with what was read so far; a
    // pipe, which has no positions, gives an empty string.
    const ssize_t count = ::pread(descriptor, buffer, sizeof buffer, at);
    if (count <= 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(count));
    at += count;
  }
}

// Writes the digest as 64 lower-case hex digits, the high half of each byte first: the byte 4f
// becomes `4` and then `f`.
std::string sha256_text(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string text;
  for (const unsigned char byte : digest) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

// A real package holding a Debian package, unpacked by the fake unpacker as
// other bytes: what the installer is given must be the package's.
class DebianInstall : public UpdateInstall {
 protected:
  // The base SetUp comes first because it makes the temporary folder. Standard input is read
  // inside on_run, while the run is still under way and the descriptor is in use. `status` is
  // looked up at that moment too, so a test can change it after SetUp.
  void SetUp() override {
    UpdateInstall::SetUp();
    deb = testing::debian_package("1.3.0-1");
    m_package = testing::stored_zip({{"readme.txt", "read me\n"}, {kDeb, deb}});
    unpack({"readme.txt", kDeb});
    launcher.on_run = [this](const ProcessInvocation& invocation) -> std::expected<int, std::string> {
      handed_over = descriptor_contents(invocation.standard_input);
      return status;
    };
  }

  std::expected<InstallOutcome, UpdateError> install_deb() { return install(false, InstallerRules::debian); }

  std::string deb;
  // What the last run received on standard input; empty if nothing ran.
  std::string handed_over;
  std::expected<int, std::string> status = 0;
};

TEST_F(DebianInstall, root_gets_the_verified_bytes_through_pkexec_and_the_restart_offer_follows) {
  EXPECT_EQ(install_deb(), InstallOutcome::installed);
  ASSERT_EQ(launcher.calls().size(), 1U);
  const auto& call = launcher.calls().front();
  EXPECT_EQ(call.kind, ProcessCall::Kind::run);
  EXPECT_EQ(call.invocation.program, "/stand-in/pkexec");
  const auto& arguments = call.invocation.arguments;
  // After `-c`, sh takes the script, then the name for `$0`, then `$1` and `$2`, here the digest
  // and the path of apt-get. The script itself, at index 2, is not compared.
  ASSERT_EQ(arguments.size(), 6U);
  EXPECT_EQ(arguments[0], "/bin/sh");
  EXPECT_EQ(arguments[1], "-c");
  EXPECT_EQ(arguments[3], "vidloom-install");
  EXPECT_EQ(arguments[4], sha256_text(deb));
  EXPECT_EQ(arguments[5], "/stand-in/apt-get");
  // The unpacked file holds other bytes under the same name, so equality shows that the installer
  // was fed from the package and not from the work folder.
  EXPECT_EQ(handed_over, deb);
  EXPECT_FALSE(fs::exists(m_work));
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(DebianInstall, as_root_the_shell_runs_without_pkexec) {
  privilege = Privilege::administrator;
  EXPECT_EQ(install_deb(), InstallOutcome::installed);
  ASSERT_EQ(launcher.calls().size(), 1U);
  EXPECT_EQ(launcher.calls()[0].invocation.program, "/bin/sh");
  EXPECT_EQ(launcher.calls()[0].invocation.arguments.at(0), "-c");
  // Without pkexec in front, sh is the program itself and each argument moves down by one: the
  // path of apt-get is at 4, where the test above finds it at 5.
  EXPECT_EQ(launcher.calls()[0].invocation.arguments.at(4), "/stand-in/apt-get");
  EXPECT_EQ(handed_over, deb);
}

// `deb_name` and `deb` make the one entry of the archive, while `unpacked` is the name the fake
// unpacker writes. They differ only in the case of an installer that the archive does not hold.
struct DebianRefusal {
  std::string_view what;
  std::string deb_name;
  std::string deb;
  std::string unpacked;
  UpdateError error;
};

void PrintTo(const DebianRefusal& c, std::ostream* out) {
  *out << c.what;
}

class DebianInstallRefuses : public DebianInstall, public ::testing::WithParamInterface<DebianRefusal> {};

TEST_P(DebianInstallRefuses, before_anything_runs_and_leaves_no_work_folder) {
  m_package = testing::stored_zip({{GetParam().deb_name, GetParam().deb}});
  unpack({GetParam().unpacked});
  EXPECT_EQ(install_deb(), std::unexpected(GetParam().error));
  EXPECT_TRUE(launcher.calls().empty());
  EXPECT_FALSE(fs::exists(m_work));
}

// The revision after the dash does not count against the offered version, but the message shows
// it: `1.3.0-1` fits the offer 1.3.0, and `1.2.2-1` is reported in full.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebianInstallRefuses,
    ::testing::Values(
        DebianRefusal{"an older package offered as newer", kDeb, testing::debian_package("1.2.2-1"), kDeb,
                      UpdateError{UpdateErrorKind::extract,
                                  {"the package `" + kDeb + "` holds version 1.2.2-1, not the offered version 1.3.0"}}},
        DebianRefusal{"no Debian package inside", kDeb, "#!/bin/sh\n", kDeb,
                      UpdateError{UpdateErrorKind::extract,
                                  {"the package `" + kDeb + "`: the Debian package is not an ar archive"}}},
        // Another process of the user put a package of its own into the work folder.
        DebianRefusal{
            "an installer that is not in the package", kDeb, testing::debian_package("1.3.0-1"), "other.deb",
            UpdateError{UpdateErrorKind::shell_api, {"the installer `other.deb` is not in the update package"}}}));

// `status` is what the launcher answers: the status the run ended with, or an error if it could
// not be started.
struct DebianFailureCase {
  Privilege privilege;
  std::expected<int, std::string> status;
  std::string_view message;
};

void PrintTo(const DebianFailureCase& c, std::ostream* out) {
  *out << c.message;
}

class DebianPackageFailure : public DebianInstall, public ::testing::WithParamInterface<DebianFailureCase> {};

TEST_P(DebianPackageFailure, ends_the_flow_with_one_error_naming_its_cause_and_leaves_no_work_folder) {
  // SetUp has already run, but both fields still take effect, since the environment and on_run
  // read them during install_deb().
  privilege = GetParam().privilege;
  status = GetParam().status;
  const auto outcome = install_deb();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), UpdateErrorKind::io);
  EXPECT_EQ(outcome.error().message(), GetParam().message);
  EXPECT_EQ(launcher.calls().size(), 1U);
  EXPECT_FALSE(fs::exists(m_work));
  // The cause travels in the returned error alone, unlike the stopped task on Windows, which
  // leaves a line in the diagnostics.
  EXPECT_EQ(diagnostics.str(), "");
}

// pkexec ends with 126 when the dialog is dismissed and with 127 when authorisation fails, so a
// user gets separate texts for these. An administrator's run does not go through pkexec, and 126
// is then reported like the plain status 100. The statuses 90, 91 and 92 have texts of their own
// too.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebianPackageFailure,
    ::testing::Values(
        DebianFailureCase{Privilege::user, 100, "`the package installer ended with status 100`"},
        DebianFailureCase{Privilege::user, 126,
                          "`the authentication for the package installation was dismissed (status 126)`"},
        DebianFailureCase{Privilege::user, 127,
                          "`the package installation was not authorised, or polkit could not be asked (status 127)`"},
        DebianFailureCase{Privilege::administrator, 126, "`the package installer ended with status 126`"},
        DebianFailureCase{Privilege::user, 90, "`the package could not be copied to a folder of root's`"},
        DebianFailureCase{Privilege::user, 91,
                          "`the package that reached the installer is not the one that was verified`"},
        DebianFailureCase{Privilege::user, 92, "`the package installer is missing: /stand-in/apt-get`"},
        DebianFailureCase{Privilege::user, std::unexpected("No such file or directory"),
                          "`the package installer could not be started: /stand-in/pkexec: No such file or "
                          "directory`"}));

}  // namespace
}  // namespace vidloom
