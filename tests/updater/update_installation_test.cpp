/*
 * Checks that an installation made from an environment-building function calls that function again
 * for the install and for the restart. The builder numbers its executable path, so the started
 * program tells which environment was used.
 */
#include "updater/install/update_installation.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/updater/recording_process_launcher.hpp"

namespace vidloom {
namespace {

using testing::exited;
using testing::ProcessCall;
using testing::started;

// Each call builds its environment anew: the second one sees the executable
// path as it is by then.
TEST(UpdateInstallation, builds_the_environment_at_every_call) {
  testing::RecordingProcessLauncher launcher;
  std::ostringstream diagnostics;
  int built = 0;
  auto installation = make_update_installation([&] {
    ++built;
    return InstallEnvironment{
        .temporary_folder = std::filesystem::path("/tmp"),
        .executable = std::filesystem::path("/opt/vidloom/vidloom-" + std::to_string(built)),
        .arguments = {"--again"},
        .system_root = std::nullopt,
        .rules = InstallerRules::debian,
        .privilege = Privilege::user,
        .package_tools = {},
        .launcher = launcher,
        .diagnostics = diagnostics,
        .create_work_folder = [](const std::filesystem::path&) -> std::expected<std::filesystem::path, UpdateError> {
          // Fails before the unpacking step, so the empty package and the empty extract_update are
          // never used.
          return std::unexpected(UpdateError{UpdateErrorKind::io, {"full"}});
        },
        .extract_update = {},
        .give_up_instance = {},
    };
  });

  const std::vector<std::string> switches{"/qb+"};
  EXPECT_EQ(installation.install({}, "1.3.0", false, switches),
            std::unexpected(UpdateError{UpdateErrorKind::io, {"full"}}));
  // The install took the first environment, so restart builds the second. It starts `vidloom-2`
  // with that environment's arguments and then exits with 0.
  installation.restart();
  EXPECT_EQ(built, 2);
  EXPECT_EQ(
      launcher.calls(),
      (std::vector<ProcessCall>{started({.program = "/opt/vidloom/vidloom-2", .arguments = {"--again"}}), exited(0)}));
}

}  // namespace
}  // namespace vidloom
