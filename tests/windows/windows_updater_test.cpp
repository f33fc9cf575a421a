// The updater's Windows parts against the real system, under Wine: package
// memory, extraction, the program's own arguments, the temporary folder and
// SYSTEMROOT, and the installation starting real stand-in programs.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf16.hpp"
#include "tests/windows/probe_files.hpp"
#include "updater/archive/extract_files.hpp"
#include "updater/archive/update_unpack.hpp"
#include "updater/install/install_platform.hpp"
#include "updater/install/own_arguments.hpp"
#include "updater/install/path_text.hpp"
#include "updater/install/process_launcher.hpp"
#include "updater/install/update_install.hpp"
#include "updater/net/package_buffer.hpp"

namespace vidloom {
namespace {

namespace fs = std::filesystem;
using win32::testing::lines_of;
using win32::testing::own_folder;
using win32::testing::read_text;
using win32::testing::utf8_path;
using win32::testing::wait_for_lines;

// Takes UTF-8 and sets the variable for the whole test process. Programs started afterwards
// inherit it, which is how the probes learn where to write, so it has to be set before the launch.
// The value outlives the test unless it is overwritten or removed.
void set_environment(const wchar_t* name, const std::string& value) {
  SetEnvironmentVariableW(name, win32::to_utf16(value).value().c_str());
}

// A fresh folder whose path holds a space and a letter outside ASCII.
class ScratchFolder {
 public:
  // The random number keeps two instances apart, so files left by an earlier run cannot be
  // mistaken for results of this one. The bytes C3 BC are the UTF-8 form of "ü", which is why the
  // name goes through utf8_path instead of a plain narrow string.
  ScratchFolder() {
    std::random_device random;
    m_path = fs::temp_directory_path() / utf8_path("vidloom updater \xC3\xBC " + std::to_string(random()));
    fs::create_directories(m_path);
  }
  // The error_code form is used because an exception leaving a destructor would end the whole test
  // program. A folder that cannot be removed, for instance because a started program still runs
  // from it, is left behind without failing the test.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// --- Package memory --------------------------------------------------------

TEST(PackageBufferWin32, a_bound_past_the_address_space_is_refused_as_out_of_memory) {
  // 2^50 bytes are 1 PiB, while a 64-bit Windows process has at most 128 TiB of user addresses, so
  // the reservation itself has to fail whatever memory the machine has.
  auto buffer = PackageBuffer::reserve(std::size_t{1} << 50);
  ASSERT_FALSE(buffer);
  EXPECT_EQ(buffer.error(), std::strerror(ENOMEM));
}

TEST(PackageBufferWin32, a_bound_larger_than_the_machine_reserves_but_does_not_commit_past_its_memory) {
  // 64 GiB of addresses are only reserved; committing them all cannot
  // succeed on a test machine, and the failure is a text, not a crash.
  constexpr std::size_t kHuge = std::size_t{64} << 30;
  // The bound is 64 * 2^30 = 68,719,476,736 bytes. Reserving takes addresses only, so this step
  // has to succeed; the failure belongs to the later request for room.
  auto buffer = PackageBuffer::reserve(kHuge);
  ASSERT_TRUE(buffer) << buffer.error();
  auto room = buffer->room(kHuge);
  ASSERT_FALSE(room);
  EXPECT_EQ(room.error(), std::string(std::strerror(ENOMEM)) + " (the machine has too little free memory left)");
  // A refused request must leave the buffer as it was: the size stays 0, and the much smaller
  // request that follows still succeeds within the same reservation.
  EXPECT_EQ(buffer->size(), 0u);
  auto small = buffer->room(16384);
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->size(), 16384u);
}

// --- Extraction ------------------------------------------------------------

TEST(ExtractFilesWin32, a_private_folder_is_created_once_and_its_name_is_then_taken) {
  // Three results are told apart: a new folder, a name already in use, which is a value and not an
  // error, and a real failure. The last comes from a missing parent, which the call does not
  // create, and it carries a text.
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / ".tmpAb12Cd";
  EXPECT_EQ(create_private_folder(folder), FolderCreation::created);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(create_private_folder(folder), FolderCreation::name_taken);
  const auto missing_parent = create_private_folder(scratch.path() / "missing" / "child");
  ASSERT_FALSE(missing_parent);
  EXPECT_FALSE(missing_parent.error().empty());
}

// Both rounds write the same path, the longer text first. Without truncation the 6 bytes of
// "second" would only cover the start of the 22 bytes before them, and the file would read
// "seconder first version".
TEST(ExtractFilesWin32, folders_and_files_are_created_below_the_root_and_files_are_truncated) {
  ScratchFolder scratch;
  auto root = ExtractionRoot::open(scratch.path());
  ASSERT_TRUE(root) << root.error();
  // Folder names are given as UTF-8 components, one per level, never as a joined path. The second
  // holds a space, a Latin letter outside ASCII and a Chinese character, so a conversion through a
  // narrow code page would show up as a different folder.
  const std::vector<std::string> folder{"bin", "Zo\xC3\xAB \xE6\x97\xA5"};
  ASSERT_TRUE(root->create_folders(folder));
  const std::vector<std::string> file_path{"bin", "Zo\xC3\xAB \xE6\x97\xA5", "setup.msi"};
  for (const std::string contents : {"a longer first version", "second"}) {
    auto file = root->create_file(file_path, FileMode::regular);
    ASSERT_TRUE(file) << file.error();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(contents.data());
    ASSERT_TRUE(file->write({bytes, contents.size()}));
    ASSERT_TRUE(file->close());
  }
  EXPECT_EQ(read_text(scratch.path() / "bin" / utf8_path("Zo\xC3\xAB \xE6\x97\xA5") / "setup.msi"), "second");

  // Missing parents of a file are created as well.
  auto deep = root->create_file(std::vector<std::string>{"a", "b", "c.txt"}, FileMode::executable);
  ASSERT_TRUE(deep) << deep.error();
  ASSERT_TRUE(deep->close());
  EXPECT_TRUE(fs::is_regular_file(scratch.path() / "a" / "b" / "c.txt"));
}

// Each case puts something in the way: a file where a folder is needed, a folder where a file is
// needed, and a root that does not exist. Only the start of each message is compared, since the
// rest is the system's own wording.
TEST(ExtractFilesWin32, what_the_file_system_refuses_is_an_error_with_the_path) {
  ScratchFolder scratch;
  auto root = ExtractionRoot::open(scratch.path());
  ASSERT_TRUE(root) << root.error();
  auto file = root->create_file(std::vector<std::string>{"plain"}, FileMode::regular);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->close());

  // The error names `plain`, the component that could not be opened as a folder, and not the
  // deeper `below` that was asked for.
  const auto through_file = root->create_folders(std::vector<std::string>{"plain", "below"});
  ASSERT_FALSE(through_file);
  EXPECT_TRUE(through_file.error().starts_with("cannot open the folder `plain`: ")) << through_file.error();

  ASSERT_TRUE(root->create_folders(std::vector<std::string>{"a"}));
  const auto over_folder = root->create_file(std::vector<std::string>{"a"}, FileMode::regular);
  ASSERT_FALSE(over_folder);
  EXPECT_TRUE(over_folder.error().starts_with("cannot create the file `a`: ")) << over_folder.error();

  // Opening a root does not create it; the caller has to make the folder first.
  const auto missing = ExtractionRoot::open(scratch.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot open the folder `")) << missing.error();
}

// --- Archives extracted ----------------------------------------------------

fs::path archives() {
  return own_folder() / "update-fixtures" / "archives";
}

// Each char becomes the byte with the same bits: a signed char of -1 turns into 255, so binary
// archives come through unchanged.
std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  const std::string text = read_text(path);
  return {text.begin(), text.end()};
}

// Every path below `root` as UTF-8 with "/" between components, folders with
// a trailing "/" and no contents, files with theirs.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  // The map sorts by name, so two trees compare equal whatever order the directory iterator visits
  // them in.
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const auto relative = fs::relative(item.path(), root).generic_u8string();
    // generic_u8string gives char8_t text, which does not convert to std::string by itself; the
    // cast keeps the UTF-8 bytes as they are.
    std::string name(reinterpret_cast<const char*>(relative.data()), relative.size());
    if (item.is_directory()) {
      tree[name + "/"] = "";
    } else {
      tree[name] = read_text(item.path());
    }
  }
  return tree;
}

// The unpacked fixture tree is the one reference for all six archives. Its seven entries, folders
// included, are counted first, so an incomplete fixture cannot pass as the expected result.
TEST(ExtractUpdateWin32, every_compression_method_gives_back_the_same_tree) {
  const auto expected = tree_of(archives() / "tree");
  ASSERT_EQ(expected.size(), 7u);
  for (const char* archive : {"stored.zip", "deflate.zip", "bzip2.zip", "zstd.zip", "zip64.zip", "descriptors.zip"}) {
    // A new scratch folder for each archive, so files from the previous one cannot fill in for
    // entries this one failed to write.
    ScratchFolder scratch;
    const auto work = create_work_folder(scratch.path());
    ASSERT_TRUE(work) << work.error().message();
    EXPECT_EQ(work->parent_path(), scratch.path());
    EXPECT_TRUE(work->filename().string().starts_with(".tmp")) << work->string();
    // Ten characters are ".tmp" plus six more that make the name distinct.
    EXPECT_EQ(work->filename().string().size(), 10u) << work->string();
    const auto extracted = extract_update(bytes_of(archives() / archive), *work);
    ASSERT_TRUE(extracted) << archive << ": " << extracted.error().message();
    EXPECT_EQ(tree_of(*work), expected) << archive;
  }
}

// Line i of the names file belongs to hostile-i.zip, counted from 0, so the eleven lines pair with
// hostile-0.zip to hostile-10.zip. Reordering the list without the archives breaks the check of
// the quoted name.
TEST(ExtractUpdateWin32, a_name_that_would_leave_the_work_folder_is_refused_and_nothing_lands_outside) {
  const auto names = lines_of(read_text(archives() / "hostile-names.txt"));
  ASSERT_EQ(names.size(), 11u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    ScratchFolder scratch;
    const auto work = create_work_folder(scratch.path());
    ASSERT_TRUE(work) << work.error().message();
    const auto extracted = extract_update(bytes_of(archives() / ("hostile-" + std::to_string(i) + ".zip")), *work);
    ASSERT_FALSE(extracted) << names[i];
    EXPECT_EQ(extracted.error().kind(), UpdateErrorKind::shell_api) << names[i];
    EXPECT_NE(extracted.error().message().find("`" + names[i] + "` is refused"), std::string::npos)
        << extracted.error().message();
    // Names are checked before the first entry is written; nothing lands
    // beside the work folder.
    EXPECT_TRUE(tree_of(*work).empty()) << names[i];
    // The one entry allowed is the work folder itself, listed with a trailing "/". A file that
    // escaped to its parent would make it two.
    EXPECT_EQ(tree_of(scratch.path()).size(), 1u) << names[i];
  }
  // Absolute names would land outside the scratch folder, where tree_of cannot see them, so these
  // places are looked at directly. "\evil" has no drive letter and means the root of the current
  // drive.
  for (const char* outside : {"C:\\evil", "C:\\Windows\\evil.dll", "\\evil"})
    EXPECT_FALSE(fs::exists(outside)) << outside;
}

TEST(ExtractUpdateWin32, a_name_the_file_system_refuses_fails_the_extraction) {
  ScratchFolder scratch;
  auto root = ExtractionRoot::open(scratch.path());
  ASSERT_TRUE(root);
  // What Windows refuses in a name: "?", "*", "<", ">", "|" and '"'.
  for (const char* name : {"what?.txt", "star*", "a<b", "pipe|", "say\"hi\""}) {
    // The components go straight to create_file without an archive, so it is the file creation
    // that has to report the refusal, with the name in its message.
    const auto file = root->create_file(std::vector<std::string>{name}, FileMode::regular);
    ASSERT_FALSE(file) << name;
    EXPECT_TRUE(file.error().starts_with("cannot create the file `" + std::string(name) + "`: ")) << file.error();
  }
}

// --- The program's own arguments ------------------------------------------

TEST(OwnArgumentsWin32, a_started_program_reads_back_exactly_the_arguments_it_was_given) {
  // Windows hands a program one command line, which it splits again, so quoting and splitting have
  // to agree. An empty argument vanishes unless quoted, a closing backslash would escape the quote
  // after it unless doubled, and two backslashes before a quote become five. No argument may hold
  // a line break, because the probe's output is compared line by line.
  ScratchFolder scratch;
  const fs::path output = scratch.path() / "arguments.txt";
  set_environment(L"VIDLOOM_PROBE_OUTPUT", path_text(output));
  const std::vector<std::string> arguments{"plain",
                                           "two words",
                                           "",
                                           "say \"hi\"",
                                           R"(C:\ends in\)",
                                           R"(back\\"slash)",
                                           "J\xC3\xB6rg \xE6\x97\xA5\xE6\x9C\xAC",
                                           "tab\there"};
  // run waits for the program and gives its exit status, so the output is complete when it is read
  // and no polling is needed.
  const auto status = system_process_launcher().run(
      {.program = path_text(own_folder() / "own_arguments_probe.exe"), .arguments = arguments});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(lines_of(read_text(output)), arguments);
}

TEST(RestartWin32, a_restart_starts_the_own_executable_with_the_same_arguments_and_ends_with_status_0) {
  ScratchFolder scratch;
  const fs::path output = scratch.path() / "arguments.txt";
  set_environment(L"VIDLOOM_PROBE_OUTPUT", path_text(output));
  // Set before the launch, as a program gets its copy of the environment when it starts. With it
  // the probe restarts itself instead of only writing its arguments.
  set_environment(L"VIDLOOM_PROBE_RESTART", "1");
  const std::vector<std::string> arguments{"--from", "old instance", "say \"hi\"", "J\xC3\xB6rg"};
  const auto status = system_process_launcher().run(
      {.program = path_text(own_folder() / "own_arguments_probe.exe"), .arguments = arguments});
  // Removed before the first assertion, since a failing ASSERT returns at once and would leave the
  // variable set for later tests.
  SetEnvironmentVariableW(L"VIDLOOM_PROBE_RESTART", nullptr);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  // The new instance writes once it runs; the old one has ended by then.
  for (int i = 0; i < 600 && lines_of(read_text(output)).size() < arguments.size(); ++i) {
    // 600 rounds of 50 ms give the new instance up to 30 seconds. The loop counts lines instead of
    // looking for the file, because a file that exists may be only half written. After the time is
    // up the comparison below fails with whatever is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(lines_of(read_text(output)), arguments);
}

// --- Temporary folder and SYSTEMROOT ---------------------------------------

TEST(InstallPlatformWin32, the_temporary_folder_is_the_systems_and_exists) {
  const auto folder = system_temporary_folder();
  ASSERT_TRUE(folder) << folder.error().message();
  wchar_t buffer[MAX_PATH + 1];
  // The returned length leaves out the terminating null, so it is exactly the length of the path.
  // The system's path ends in a backslash, and fs::path comparison tells "Temp\" from "Temp", so
  // the ending has to match as well.
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  EXPECT_EQ(*folder, fs::path(std::wstring(buffer, length)));
  EXPECT_TRUE(fs::is_directory(*folder));
}

// The variable belongs to the whole process, so its value is saved before it is changed. The only
// ASSERT stands before the first change; the later checks are EXPECTs, which go on after a
// failure, so the last line still puts the value back.
TEST(InstallPlatformWin32, systemroot_is_read_as_utf8_and_unset_is_none) {
  wchar_t saved[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"SYSTEMROOT", saved, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(system_root(), win32::to_utf8(std::wstring_view(saved, length)).value());

  set_environment(L"SYSTEMROOT", "D:\\Syst\xC3\xA8me");
  EXPECT_EQ(system_root(), "D:\\Syst\xC3\xA8me");
  // A null value removes the variable. That has to read as nullopt and not as an empty string.
  SetEnvironmentVariableW(L"SYSTEMROOT", nullptr);
  EXPECT_EQ(system_root(), std::nullopt);
  SetEnvironmentVariableW(L"SYSTEMROOT", saved);
}

TEST(InstallPlatformWin32, the_rules_are_windows_ones) {
  EXPECT_EQ(platform_installer_rules(), InstallerRules::windows);
}

// --- The installation with real programs ------------------------------------

// The real launcher, except that ending the process is only recorded.
class ExitRecordingLauncher final : public ProcessLauncher {
 public:
  [[nodiscard]] std::expected<void, std::string> start(const ProcessInvocation& invocation) override {
    return system_process_launcher().start(invocation);
  }
  [[nodiscard]] std::expected<int, std::string> run(const ProcessInvocation& invocation) override {
    return system_process_launcher().run(invocation);
  }
  // Unlike a real exit this returns, so the installation runs on and hands its outcome back to the
  // test. An empty list means the process would have gone on; {0} means exactly one end, with
  // status 0.
  void exit_now(int status) override { exits.push_back(status); }
  std::vector<int> exits;
};

// A temporary folder and a system folder, both with spaces in their paths;
// stand-ins for PowerShell, msiexec and schtasks in the system folder's
// System32 as a test asks; and a package unpacked by the real extraction
// calls into the work folder.
class InstallWithPrograms : public ::testing::Test {
 protected:
  // System32 starts out empty: a program the test does not install cannot be started from there,
  // and several tests depend on that. Both output paths are set again for each test because each
  // has its own scratch folder.
  void SetUp() override {
    temporary = scratch.path() / "Temp dir";
    system_root = scratch.path() / "Sys Root";
    fs::create_directories(temporary);
    fs::create_directories(system_root / "System32");
    set_environment(L"VIDLOOM_PROBE_OUTPUT", path_text(probe_output));
    set_environment(L"VIDLOOM_SCHTASKS_LOG", path_text(schtasks_log));
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"VIDLOOM_SCHTASKS_QUERY_STATUS", nullptr);
    SetEnvironmentVariableW(L"VIDLOOM_SCHTASKS_RUN_STATUS", nullptr);
  }

  void install_program(const fs::path& inside_system_root, const std::string& stub) {
    fs::create_directories((system_root / inside_system_root).parent_path());
    fs::copy_file(own_folder() / stub, system_root / inside_system_root);
  }
  void install_powershell() {
    install_program(fs::path("System32") / "WindowsPowerShell" / "v1.0" / "powershell.exe", "argument_probe.exe");
  }

  // Each entry: its name below the work folder ("/" between folders), and its bytes.
  std::expected<InstallOutcome, UpdateError> install(std::vector<std::pair<std::string, std::string>> entries,
                                                     bool with_elevated_task) {
    // Paths and programs point into the scratch folder, while the installer rules and the
    // privilege are those of the real process. `executable` names a file that is never created; it
    // only has to appear in the arguments.
    const InstallEnvironment environment{
        .temporary_folder = temporary,
        .executable = executable,
        .arguments = {},
        .system_root = path_text(system_root),
        .rules = platform_installer_rules(),
        .privilege = process_privilege(),
        .package_tools = {},
        .launcher = launcher,
        .diagnostics = diagnostics,
        .create_work_folder = [this](const fs::path& in) -> std::expected<fs::path, UpdateError> {
          // A fixed name instead of a random one, kept in the member so that tests can build the
          // paths they expect. The member is empty until install has run.
          work_folder = in / ".tmpQz09Xy";
          if (create_private_folder(work_folder) != FolderCreation::created) {
            return std::unexpected(UpdateError{UpdateErrorKind::io, {"taken"}});
          }
          return work_folder;
        },
        .extract_update = [entries](std::span<const std::uint8_t>,
                                    const fs::path& folder) -> std::expected<void, UpdateError> {
          // The package bytes are ignored and the test's entries are written in their place,
          // through the same ExtractionRoot calls as a real extraction. "sub/setup.msi" is split
          // into "sub" and "setup.msi", since create_file takes one component per level.
          auto root = ExtractionRoot::open(folder);
          if (!root) return std::unexpected(UpdateError{UpdateErrorKind::shell_api, {root.error()}});
          for (const auto& [name, bytes] : entries) {
            std::vector<std::string> components;
            std::istringstream parts(name);
            for (std::string part; std::getline(parts, part, '/');) components.push_back(part);
            auto file = root->create_file(components, FileMode::regular);
            if (!file) return std::unexpected(UpdateError{UpdateErrorKind::shell_api, {file.error()}});
            if (!file->write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}) || !file->close()) {
              return std::unexpected(UpdateError{UpdateErrorKind::shell_api, {"not written"}});
            }
          }
          return {};
        },
        .give_up_instance = {},
    };
    // The installation reads the installer's product version from the package.
    const auto package = bytes_of(own_folder() / "update-fixtures" / "msi.zip");
    // The package passed in and the extracted entries are independent: msi.zip stays the same in
    // every test, and what differs between tests is `entries`.
    return install_update(package, "1.3.0", with_elevated_task, kBasicUi, environment);
  }

  // The bytes of a program that can really run. Stored as setup.exe it records its own start;
  // stored as setup.msi it is only passed along by path.
  static std::string probe() { return read_text(own_folder() / "argument_probe.exe"); }

  // What PowerShell receives for a package at `package`, element by element.
  std::vector<std::string> powershell_arguments(const fs::path& package) const {
    // PowerShell joins these elements into one command. The single quotes are for PowerShell, and
    // the double quotes inside them stay for msiexec, whose package path holds spaces.
    // $env:SYSTEMROOT stays literal here because PowerShell expands it. After the semicolon the
    // second Start-Process opens the program again once -Wait has seen the installer end.
    return {"-NoProfile",
            "-windowstyle",
            "hidden",
            "Start-Process",
            "-Wait",
            "-FilePath",
            "$env:SYSTEMROOT\\System32\\msiexec.exe",
            "-ArgumentList",
            "/i,",
            "'\"" + path_text(package) + "\"'",
            ", /qb+, /promptrestart;",
            "Start-Process",
            "'" + path_text(executable) + "'"};
  }

  // The probe's lines: its own path, the command line, then the arguments.
  std::vector<std::string> probe_arguments(const std::vector<std::string>& lines) const {
    // Too little output gives a marker instead of an empty list. Otherwise a probe that never ran
    // would look like one started without arguments, which is just what one test expects.
    if (lines.size() < 2) return {"<no probe output>"};
    return {lines.begin() + 2, lines.end()};
  }

  const std::vector<std::string> kBasicUi{"/qb+"};
  // Has to stay above `executable`, `probe_output` and `schtasks_log`: members are initialised in
  // the order of declaration, and those three call scratch.path().
  ScratchFolder scratch;
  fs::path temporary;
  fs::path system_root;
  fs::path work_folder;
  const fs::path executable = scratch.path() / "Program Files" / "Vid loom" / "vidloom.exe";
  const fs::path probe_output = scratch.path() / "probe.txt";
  const fs::path schtasks_log = scratch.path() / "schtasks.txt";
  ExitRecordingLauncher launcher;
  std::ostringstream diagnostics;
};

TEST_F(InstallWithPrograms, a_windows_installer_package_reaches_powershell_with_the_table_of_arguments) {
  install_powershell();
  const auto outcome = install({{"setup.msi", probe()}}, false);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(*outcome, InstallOutcome::process_ended);
  EXPECT_EQ(launcher.exits, std::vector<int>{0});
  // The program is started without waiting for its end, so its output may come after install has
  // returned and has to be waited for.
  const auto lines = wait_for_lines(probe_output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(utf8_path(lines[0]), system_root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe");
  EXPECT_EQ(probe_arguments(lines), powershell_arguments(work_folder / "setup.msi"));
  EXPECT_FALSE(fs::exists(schtasks_log)) << "schtasks runs only for the elevated task";
}

TEST_F(InstallWithPrograms, without_powershell_msiexec_gets_the_package_path_as_one_argument) {
  install_program(fs::path("System32") / "msiexec.exe", "argument_probe.exe");
  const auto outcome = install({{"setup.msi", probe()}}, false);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(launcher.exits, std::vector<int>{0});
  const auto lines = wait_for_lines(probe_output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(utf8_path(lines[0]), system_root / "System32" / "msiexec.exe");
  EXPECT_EQ(probe_arguments(lines),
            (std::vector<std::string>{"/i", path_text(work_folder / "setup.msi"), "/qb+", "/promptrestart"}));
}

// Both entries hold the same runnable bytes, so the probe's first line, its own path, shows which
// of them was chosen.
TEST_F(InstallWithPrograms, an_installer_program_is_started_without_arguments) {
  const auto outcome = install({{"setup.exe", probe()}, {"readme.txt", probe()}}, false);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(launcher.exits, std::vector<int>{0});
  const auto lines = wait_for_lines(probe_output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(utf8_path(lines[0]), work_folder / "setup.exe");
  EXPECT_EQ(probe_arguments(lines), std::vector<std::string>{});
}

TEST_F(InstallWithPrograms, no_task_of_that_name_leaves_the_package_and_goes_to_powershell) {
  install_powershell();
  install_program(fs::path("System32") / "schtasks.exe", "schtasks_stub.exe");
  const auto outcome = install({{"setup.msi", probe()}}, true);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(launcher.exits, std::vector<int>{0});
  EXPECT_EQ(lines_of(read_text(schtasks_log)), std::vector<std::string>{"/QUERY /TN Update vidloom - Skip UAC"});
  EXPECT_EQ(probe_arguments(wait_for_lines(probe_output)), powershell_arguments(work_folder / "setup.msi"));
  EXPECT_TRUE(fs::exists(work_folder / "setup.msi"));
}

TEST_F(InstallWithPrograms, a_task_run_that_fails_hands_the_moved_package_to_powershell) {
  install_powershell();
  install_program(fs::path("System32") / "schtasks.exe", "schtasks_stub.exe");
  // Status 0 for the query says the task exists; the 2 for the run makes starting it fail.
  set_environment(L"VIDLOOM_SCHTASKS_QUERY_STATUS", "0");
  set_environment(L"VIDLOOM_SCHTASKS_RUN_STATUS", "2");
  // A package left by an earlier update is replaced.
  std::ofstream(temporary / "vidloom.msi") << "old";
  const auto outcome = install({{"setup.msi", probe()}}, true);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(launcher.exits, std::vector<int>{0});
  EXPECT_EQ(lines_of(read_text(schtasks_log)),
            (std::vector<std::string>{"/QUERY /TN Update vidloom - Skip UAC", "/RUN /TN Update vidloom - Skip UAC"}));
  EXPECT_FALSE(fs::exists(work_folder / "setup.msi"));
  // Comparing the contents shows that the old file was replaced. PowerShell then has to get this
  // new path, since nothing is left at the one in the work folder.
  EXPECT_EQ(read_text(temporary / "vidloom.msi"), probe());
  EXPECT_EQ(probe_arguments(wait_for_lines(probe_output)), powershell_arguments(temporary / "vidloom.msi"));
}

TEST_F(InstallWithPrograms, a_task_run_that_succeeds_ends_the_process_without_powershell) {
  install_powershell();
  install_program(fs::path("System32") / "schtasks.exe", "schtasks_stub.exe");
  set_environment(L"VIDLOOM_SCHTASKS_QUERY_STATUS", "0");
  set_environment(L"VIDLOOM_SCHTASKS_RUN_STATUS", "0");
  const auto outcome = install({{"setup.msi", probe()}}, true);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(*outcome, InstallOutcome::process_ended);
  EXPECT_EQ(launcher.exits, std::vector<int>{0});
  // The two lines are the query and the run. The package stays in the temporary folder under its
  // fixed name, where the task can read it after this process has ended.
  EXPECT_EQ(lines_of(read_text(schtasks_log)).size(), 2u);
  EXPECT_TRUE(fs::exists(temporary / "vidloom.msi"));
  EXPECT_FALSE(fs::exists(probe_output));
}

// The match is on the exact lower-case ending and the top level only, although Windows file names
// ignore case. Finding no installer is an error given back to the caller, with nothing started and
// no exit.
TEST_F(InstallWithPrograms, an_installer_only_in_a_subfolder_or_in_capitals_is_no_installer) {
  install_powershell();
  const auto outcome = install({{"SETUP.MSI", probe()}, {"sub/setup.msi", probe()}}, false);
  EXPECT_EQ(outcome, std::unexpected(UpdateError{UpdateErrorKind::extract,
                                                 {"the update package holds no installer at its top level"}}));
  EXPECT_TRUE(launcher.exits.empty());
  EXPECT_FALSE(fs::exists(probe_output));
}

TEST_F(InstallWithPrograms, an_installer_program_that_cannot_start_stops_the_task_with_one_line) {
  // A file that is no program, named as one.
  const auto outcome = install({{"setup.exe", "text, not a program"}}, false);
  // A failed start is not an error of install: it gives the value task_stopped and a message in
  // the diagnostics. No exit is recorded, so the running program would carry on.
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(*outcome, InstallOutcome::task_stopped);
  EXPECT_TRUE(launcher.exits.empty());
  const std::string said = diagnostics.str();
  EXPECT_TRUE(said.starts_with("could not start the installer program ")) << said;
  // Exactly one line break means that the system's error text was added without a break of its
  // own.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
}  // namespace vidloom
