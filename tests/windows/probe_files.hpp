// Files of the Windows tests: the test program's own folder, UTF-8 paths, and
// the output that a probe program started without waiting writes.
//
//   const auto lines = wait_for_lines(own_folder() / "probe.txt");
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vidloom::win32::testing {

inline std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Waits for the file that a program started without waiting writes whole.
inline std::vector<std::string> wait_for_lines(const std::filesystem::path& path) {
  // The probe writes its own path and command line first, so a whole file
  // has at least two lines; a file that cannot be read yet is tried again.
  std::vector<std::string> lines;
  for (int i = 0; i < 600; ++i) {
    lines = lines_of(read_text(path));
    if (lines.size() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

}  // namespace vidloom::win32::testing
