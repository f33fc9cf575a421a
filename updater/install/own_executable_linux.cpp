// Linux: reads the /proc/self/exe link.
#include <string_view>
#include <system_error>

#include "updater/install/own_executable.hpp"

namespace vidloom {

namespace {

// The kernel adds this to the link once the file has been removed, as
// happens when a package update replaces the running program.
constexpr std::string_view kDeletedSuffix = " (deleted)";

}  // namespace

std::expected<std::filesystem::path, UpdateError> own_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(UpdateError{UpdateErrorKind::io, {error.message()}});
  const std::string& text = path.native();
  // A file that really has this name and still exists keeps it.
  if (text.ends_with(kDeletedSuffix) && !std::filesystem::exists(path, error)) {
    return std::filesystem::path(text.substr(0, text.size() - kDeletedSuffix.size()));
  }
  return path;
}

}  // namespace vidloom
