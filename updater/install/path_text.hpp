// A path as the UTF-8 text that process invocations carry, the same on every
// system (on Windows, `path::string()` would give the ANSI code page instead).
#pragma once

#include <filesystem>
#include <string>

namespace vidloom {

[[nodiscard]] inline std::string path_text(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

}  // namespace vidloom
