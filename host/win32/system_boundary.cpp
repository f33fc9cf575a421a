#include "host/win32/system_boundary.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace vidloom::win32 {
namespace {

std::mutex g_lock;
std::function<void(std::string_view)> g_failed;

}  // namespace

void set_system_boundary_failure(std::function<void(std::string_view what)> failed) {
  const std::lock_guard lock(g_lock);
  g_failed = std::move(failed);
}

void system_boundary_failed(std::string_view what) noexcept {
  std::function<void(std::string_view)> failed;
  try {
    const std::lock_guard lock(g_lock);
    failed = g_failed;
  } catch (...) {
    // Told below, as without a handler.
  }
  if (failed) {
    try {
      failed(what);
      return;
    } catch (...) {
      // The handler failed too: what is left is standard error.
    }
  }
  std::fprintf(stderr, "failure inside a system callback: %.*s\n", static_cast<int>(what.size()), what.data());
}

}  // namespace vidloom::win32
