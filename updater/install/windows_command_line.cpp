#include "updater/install/windows_command_line.hpp"

namespace vidloom {

std::string quote_windows_argument(std::string_view element) {
  const bool quoted = element.empty() || element.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  out.reserve(element.size() + 2);
  if (quoted) out += '"';
  std::size_t backslashes = 0;
  for (const char c : element) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      // The run of backslashes before the quote doubles, and one more escapes the quote.
      out.append(backslashes * 2 + 1, '\\');
      backslashes = 0;
    } else {
      out.append(backslashes, '\\');
      backslashes = 0;
    }
    if (c != '\\') out += c;
  }
  // A trailing run stays single in an unquoted element; before the closing
  // quote it doubles, or it would escape that quote.
  out.append(quoted ? backslashes * 2 : backslashes, '\\');
  if (quoted) out += '"';
  return out;
}

std::string join_windows_command_line(std::string_view program, std::span<const std::string> arguments) {
  std::string line = quote_windows_argument(program);
  for (const auto& argument : arguments) {
    line += ' ';
    line += quote_windows_argument(argument);
  }
  return line;
}

}  // namespace vidloom
