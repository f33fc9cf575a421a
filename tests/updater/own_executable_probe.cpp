// Prints the program's own path as the updater finds it, then the arguments
// it was started with, one a line, and ends through the process launcher
// with status 3. With "--unlink" first, it removes its own file beforehand,
// as a package update does when it replaces the program.
#include <filesystem>
#include <iostream>
#include <string_view>

#include "updater/install/own_arguments.hpp"
#include "updater/install/own_executable.hpp"
#include "updater/install/process_launcher.hpp"

int main(int argc, char** argv) {
  using namespace vidloom;
  if (argc > 1 && std::string_view(argv[1]) == "--unlink") {
    if (const auto path = own_executable_path()) std::filesystem::remove(*path);
  }
  const auto path = own_executable_path();
  std::cout << (path ? path->string() : "error: " + path.error().message()) << '\n';
  const auto arguments = own_arguments();
  if (!arguments) std::cout << "error: " << arguments.error().message() << '\n';
  for (const auto& argument : arguments.value_or(std::vector<std::string>{})) std::cout << argument << '\n';
  // Nothing above was flushed: the launcher must do it.
  system_process_launcher().exit_now(3);
}
