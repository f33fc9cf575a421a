/*
 * Packs a list of arguments into NUL-terminated pieces and splits such bytes back, keeping order
 * and empty arguments.
 */
#include "host/instance_message.hpp"

namespace vidloom {

std::string pack_arguments(const std::vector<std::string>& arguments) {
  std::string bytes;
  for (const auto& argument : arguments) {
    bytes.append(argument.c_str());
    bytes.push_back('\0');
  }
  return bytes;
}

std::optional<std::vector<std::string>> unpack_arguments(std::string_view bytes) {
  // No bytes at all is valid and gives an empty list.
  if (bytes.size() > kInstanceMessageMaxBytes) return std::nullopt;
  if (!bytes.empty() && bytes.back() != '\0') return std::nullopt;
  std::vector<std::string> arguments;
  while (!bytes.empty()) {
    // Always found: the last byte was checked to be NUL.
    const auto end = bytes.find('\0');
    arguments.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return arguments;
}

}  // namespace vidloom
