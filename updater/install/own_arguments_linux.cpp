// Linux: reads /proc/self/cmdline, the arguments each ended by a NUL byte.
#include <fstream>
#include <iterator>

#include "updater/install/own_arguments.hpp"

namespace vidloom {

// Reads the whole block first, then cuts it at each NUL. Empty arguments survive: "prog", NUL,
// NUL, "x", NUL gives "" and "x".
std::expected<std::vector<std::string>, UpdateError> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) return std::unexpected(UpdateError{UpdateErrorKind::io, {"cannot read /proc/self/cmdline"}});
  const std::string block{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::unexpected(UpdateError{UpdateErrorKind::io, {"cannot read /proc/self/cmdline"}});
  std::vector<std::string> arguments;
  std::size_t begin = 0;
  while (begin < block.size()) {
    auto end = block.find('\0', begin);
    // A last argument without its NUL runs to the end of the block.
    if (end == std::string::npos) end = block.size();
    arguments.emplace_back(block, begin, end - begin);
    begin = end + 1;
  }
  // The first entry is the program's name; an empty block has none to drop.
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

}  // namespace vidloom
