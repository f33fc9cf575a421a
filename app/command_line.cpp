/*
 * Picks the action from the argument list and builds the texts to print. Nothing is printed here,
 * which leaves output and exit status to the caller.
 */
#include "app/command_line.hpp"

namespace vidloom {

CommandLineAction command_line_action(std::span<const std::string> arguments) {
  // Position in the list decides, so `--help --version` prints the help. Matching is exact:
  // `--version=1` is no match and the program runs.
  for (const auto& argument : arguments) {
    if (argument == "--version") return CommandLineAction::print_version;
    if (argument == "--help" || argument == "-h") return CommandLineAction::print_help;
  }
  return CommandLineAction::run;
}

std::string version_text(std::string_view name, std::string_view version) {
  return std::string(name) + " " + std::string(version) + "\n";
}

std::string help_text(std::string_view name, std::string_view description) {
  const std::string program = "vidloom";
  // A full stop is added after the description, so the description itself should have none.
  return "Usage: " + program + " [ADDRESS...]\n" + std::string(name) + ": " + std::string(description) +
         ".\n"
         "\n"
         "An address on the website opens in the main window, in the running\n"
         "program when there is one; any other web address opens in the default\n"
         "browser. Other arguments are ignored.\n"
         "\n"
         "  --help, -h   print this help and exit\n"
         "  --version    print the name and version and exit\n";
}

}  // namespace vidloom
