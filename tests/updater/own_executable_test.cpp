/*
 * Runs copies of a probe program as child processes and compares the lines they print, first the
 * path the probe finds for itself and then its arguments. Each test has a fresh folder that is
 * removed afterwards, so a probe may delete its own file when told to with "--unlink". Every
 * expected path is built from the name the test chose for the copy.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/updater/child_process.hpp"
#include "updater/install/process_launcher.hpp"

namespace vidloom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Copies of the probe program under names of the test's choice, each run
// and read line by line.
class OwnExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The spaces put an awkward path into every test. mkdtemp writes the final name over the X
    // characters, so the pattern has to be a string it can change.
    std::string pattern = (fs::temp_directory_path() / "vidloom probe XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Links in the temporary folder are resolved here, as the path a running program finds for
    // itself may be the resolved one and would then not compare equal.
    m_folder = fs::canonical(pattern);
  }
  void TearDown() override { fs::remove_all(m_folder); }

  fs::path copy_probe(const std::string& name) {
    fs::copy_file(VIDLOOM_OWN_EXECUTABLE_PROBE, m_folder / name);
    return m_folder / name;
  }

  // Reads until the probe has no more lines, waiting up to 20 seconds for each. An empty line is
  // kept, which the test with an empty argument depends on.
  static std::vector<std::string> output_of(std::vector<std::string> argv) {
    testing::ChildProcess probe(std::move(argv));
    std::vector<std::string> lines;
    while (auto line = probe.read_line(20s)) lines.push_back(*line);
    return lines;
  }

  fs::path m_folder;
};

TEST_F(OwnExecutable, is_the_path_the_program_runs_from) {
  const auto probe = copy_probe("vidloom");
  EXPECT_EQ(output_of({probe.string()}), std::vector<std::string>{probe.string()});
}

TEST_F(OwnExecutable, stays_the_old_path_after_the_file_was_removed) {
  const auto probe = copy_probe("vidloom");
  EXPECT_EQ(output_of({probe.string(), "--unlink"}), (std::vector<std::string>{probe.string(), "--unlink"}));
}

// Linux adds " (deleted)" to the path it reports for a running program whose file is gone, so a
// file really named that way shows whether too much is cut off. The plain run comes first because
// the second one removes the copy.
TEST_F(OwnExecutable, keeps_a_name_that_really_ends_in_deleted) {
  const auto probe = copy_probe("vidloom (deleted)");
  EXPECT_EQ(output_of({probe.string()}), std::vector<std::string>{probe.string()});
  EXPECT_EQ(output_of({probe.string(), "--unlink"}), (std::vector<std::string>{probe.string(), "--unlink"}));
}

TEST_F(OwnExecutable, arguments_are_those_after_the_program_name_as_given) {
  const auto probe = copy_probe("vidloom");
  EXPECT_EQ(output_of({probe.string(), "two words", "", "Vidéo", "--x"}),
            (std::vector<std::string>{probe.string(), "two words", "", "Vidéo", "--x"}));
}

// The tests above read what it wrote unflushed before ending.
TEST_F(OwnExecutable, ends_through_the_launcher_with_the_status_it_asked_for) {
  const auto probe = copy_probe("vidloom");
  EXPECT_EQ(
      system_process_launcher().run({.program = probe.string(), .arguments = {}, .output = ProcessOutput::discarded}),
      3);
}

}  // namespace
}  // namespace vidloom
