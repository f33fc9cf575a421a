/*
 * Serves the shared folder, path and program calls on the local machine itself: a path needs no
 * translation, and a program is an ordinary child process.
 */
#include <stdlib.h>

#include <stdexcept>

#include "tests/updater/build_machine.hpp"
#include "tests/updater/child_process.hpp"

namespace vidloom::testing {

std::filesystem::path make_shared_temporary_folder(std::string_view prefix) {
  // mkdtemp overwrites the six X's in place, so the template is a writable string and afterwards
  // holds the result.
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string build_machine_path(const std::filesystem::path& path) {
  return path.string();
}

bool run_on_build_machine(const std::vector<std::string>& argv) {
  return run_program(argv);
}

}  // namespace vidloom::testing
