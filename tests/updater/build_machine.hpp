// The programs that make the updater tests' fixtures (python3 with
// make_zip.py, Info-ZIP, zstd) run on the machine the tests were built on: on
// Linux that is the machine the tests run on; under Wine the test program asks
// a runner that scripts/test-windows starts beside it (build_machine_runner.py).
//
//   const auto folder = make_shared_temporary_folder("vidloom-zip");
//   bool made = run_on_build_machine({"python3", script, build_machine_path(folder / "out.zip")});
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vidloom::testing {

// A new empty folder that the tests and the build machine's programs both
// reach. Throws when it cannot be made.
[[nodiscard]] std::filesystem::path make_shared_temporary_folder(std::string_view prefix);

// A path below such a folder as the build machine's programs name it.
[[nodiscard]] std::string build_machine_path(const std::filesystem::path& path);

// Runs the program to its end; true when it exited with status 0.
[[nodiscard]] bool run_on_build_machine(const std::vector<std::string>& argv);

}  // namespace vidloom::testing
