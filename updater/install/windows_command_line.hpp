// The Windows command-line convention: a program and its arguments joined
// into the one command line that process creation takes, so that the
// standard parser of the started program splits it back into the same
// elements. The rules are plain text work, so they are tested on any system.
//
//   std::vector<std::string> arguments{"/i", "C:\\Temp dir\\setup.msi"};
//   join_windows_command_line("msiexec.exe", arguments);  // msiexec.exe /i "C:\Temp dir\setup.msi"
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vidloom {

// One element: enclosed in double quotes when it holds a space or a tab or is
// empty; every double quote inside gets a backslash in front; backslashes in
// front of a double quote, and in a quoted element those at its end, are
// doubled. Other bytes (UTF-8 included) stand as they are.
[[nodiscard]] std::string quote_windows_argument(std::string_view element);

// The program element and then each argument, quoted as above and separated
// by one space.
[[nodiscard]] std::string join_windows_command_line(std::string_view program, std::span<const std::string> arguments);

}  // namespace vidloom
