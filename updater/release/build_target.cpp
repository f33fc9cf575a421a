#include "updater/release/build_target.hpp"

namespace vidloom {
namespace {

// Decided by the compiler's own predefined macros, so the names always match
// the binary that is running, not the machine it was built on.
constexpr std::string_view kTargetName =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "darwin";
#elif defined(__linux__)
    "linux";
#else
    "";
#endif

constexpr std::string_view kArchitectureName =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
    "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
    "arm";
#else
        "";
#endif

}  // namespace

std::expected<std::string_view, UpdateError> build_target_name() {
  if (kTargetName.empty()) return std::unexpected(UpdateError{UpdateErrorKind::unsupported_os});
  return kTargetName;
}

std::expected<std::string_view, UpdateError> build_architecture_name() {
  if (kArchitectureName.empty()) return std::unexpected(UpdateError{UpdateErrorKind::unsupported_arch});
  return kArchitectureName;
}

std::expected<std::string, UpdateError> build_platform_key() {
  auto target = build_target_name();
  if (!target) return std::unexpected(target.error());
  auto architecture = build_architecture_name();
  if (!architecture) return std::unexpected(architecture.error());
  return std::string(*target) + "-" + std::string(*architecture);
}

}  // namespace vidloom
