// Linux: reads the /proc/self/exe link.
#include <system_error>

#include "updater/own_executable.hpp"

namespace vidloom {

std::expected<std::filesystem::path, UpdateError> own_executable_path() {
  std::error_code error;
  // The error_code overload reports a failed read through `error` instead of throwing, so it can
  // be returned as `io`.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(UpdateError{UpdateErrorKind::io, {error.message()}});
  return path;
}

}  // namespace vidloom
