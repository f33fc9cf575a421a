/*
 * Starts real shell scripts through the system's process launcher and compares what they recorded
 * with what the launcher was asked to do. Each stub leaves a record of its arguments, its output
 * target, its process and its session. Running a program gives its exit status as a value, even
 * when it is not zero, while a program that cannot be started gives an error text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/updater/stub_programs.hpp"
#include "updater/install/process_launcher.hpp"

namespace vidloom {
namespace {

using testing::StubPrograms;

// Each of these would be split, dropped, altered or taken for an option if it were joined into a
// command line or read by a shell on the way.
const std::vector<std::string> kAwkwardArguments{"two words",   "",      "say \"hi\"", "tab\there",
                                                 "back\\slash", "Vidéo", "-x",         "line\nfeed"};

TEST(PosixProcessLauncher, runs_a_program_from_path_with_its_arguments_as_they_are_and_returns_its_status) {
  StubPrograms stubs;
  stubs.add("installer", "exit 3");
  auto& launcher = system_process_launcher();
  EXPECT_EQ(launcher.run({.program = "installer", .arguments = kAwkwardArguments}), 3);
  const auto record = stubs.record("installer");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->arguments, kAwkwardArguments);
  // The invocation names no output setting, so this checks that output is not thrown away by
  // default.
  EXPECT_NE(record->output, "/dev/null");
}

TEST(PosixProcessLauncher, a_program_whose_output_is_not_wanted_writes_nowhere) {
  StubPrograms stubs;
  stubs.add("quiet", "echo 'not to be seen'; echo 'nor this' >&2");
  EXPECT_EQ(system_process_launcher().run({.program = "quiet", .arguments = {}, .output = ProcessOutput::discarded}),
            0);
  const auto record = stubs.record("quiet");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->output, "/dev/null");
  EXPECT_TRUE(record->arguments.empty());
}

TEST(PosixProcessLauncher, a_program_ended_by_a_signal_reports_128_plus_the_signal) {
  StubPrograms stubs;
  // In the script `$$` is the shell's own process, and signal 9 cannot be caught, so no exit
  // status of its own exists and 137 is expected.
  stubs.add("killed", "kill -9 $$");
  EXPECT_EQ(system_process_launcher().run({.program = "killed", .arguments = {}}), 128 + 9);
}

TEST(PosixProcessLauncher, a_missing_program_is_an_error_for_both_ways_of_starting) {
  StubPrograms stubs;
  auto& launcher = system_process_launcher();
  // A bare name has to be looked up on the path, while the one below is a full path; both must end
  // in the same message.
  const auto ran = launcher.run({.program = "no-such-program-here", .arguments = {}});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "No such file or directory");
  // Starting does not wait for the program to end, yet it still has to report that the program
  // could not be executed.
  const auto started = launcher.start({.program = (stubs.root() / "missing").string(), .arguments = {}});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No such file or directory");
}

// The started program waits for a go-ahead file, so it can only have
// recorded once `start` has returned; it runs in a session of its own, and
// once it has ended nothing of it is left in the process table.
TEST(PosixProcessLauncher, starts_without_waiting_in_a_session_of_its_own_and_leaves_no_zombie) {
  StubPrograms stubs;
  const auto go = stubs.root() / "go";
  // The status 5 is seen by nobody, as `start` returns no status. The quotes keep a folder name
  // with spaces in one piece.
  stubs.add("waiter", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; exit 5");
  ASSERT_TRUE(system_process_launcher().start({.program = "waiter", .arguments = {"a b"}}));
  std::ofstream(go).put('\n');
  const auto record = stubs.record("waiter");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->arguments, std::vector<std::string>{"a b"});
  // A process that leads its own session has a session number equal to its process number.
  EXPECT_EQ(record->session, record->pid);
  const auto entry = std::filesystem::path("/proc") / std::to_string(record->pid);
  // A process that has ended keeps its entry here until it is reaped, so the entry going away is
  // the proof. The loop allows 2000 waits of 10 ms, about 20 seconds.
  for (int i = 0; i < 2000 && std::filesystem::exists(entry); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(entry)) << "process " << record->pid << " was not reaped";
}

}  // namespace
}  // namespace vidloom
