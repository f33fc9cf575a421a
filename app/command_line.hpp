// What the program's own arguments ask for before anything starts: print
// its version, print a few lines of use, or run. Other arguments, links
// among them, are the shell's (see `launch_link_for`).
//
//   switch (command_line_action(arguments)) { case CommandLineAction::print_version: ... }
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vidloom {

enum class CommandLineAction : std::uint8_t { run, print_version, print_help };

// The first of `--version`, `--help` or `-h` decides; without one the program runs.
[[nodiscard]] CommandLineAction command_line_action(std::span<const std::string> arguments);

// "Vidloom 1.2.2" and a line feed.
[[nodiscard]] std::string version_text(std::string_view name, std::string_view version);

// The lines `--help` prints.
[[nodiscard]] std::string help_text(std::string_view name, std::string_view description);

}  // namespace vidloom
