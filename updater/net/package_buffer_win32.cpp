// Windows virtual memory (VirtualAlloc, VirtualFree) and the commit charge
// left (GlobalMemoryStatusEx). Needs kernel32.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system_error_text.hpp"
#include "updater/net/package_buffer.hpp"

namespace vidloom {
namespace {

// Memory is committed this much at a time, a multiple of the allocation
// granularity: one system call per step instead of one per read. Committed
// pages take no physical memory until they are touched, so the buffer
// holds less than one step more than the bytes received.
constexpr std::size_t kCommitStep = std::size_t{2} << 20;

// The same bound as the POSIX part: more than a 47-bit user address space.
constexpr std::size_t kLargestReservation = std::size_t{1} << 47;

std::size_t round_up(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

std::string out_of_memory() {
  return std::string(std::strerror(ENOMEM));
}

std::string too_little_free_memory() {
  return out_of_memory() + " (the machine has too little free memory left)";
}

// What the system can still commit: physical memory and the page file
// together, which is what committing charges against.
std::size_t committable_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(status.ullAvailPageFile);
}

}  // namespace

std::expected<PackageBuffer, std::string> PackageBuffer::reserve(std::size_t max_size) {
  if (max_size > kLargestReservation) return std::unexpected(out_of_memory());
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::size_t reserved = round_up(max_size + 1, system.dwPageSize);
  void* base = VirtualAlloc(nullptr, reserved, MEM_RESERVE, PAGE_NOACCESS);
  if (base == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_COMMITMENT_LIMIT) return std::unexpected(out_of_memory());
    return std::unexpected(win32::system_error_text(error));
  }
  return PackageBuffer(static_cast<std::uint8_t*>(base), reserved, max_size);
}

std::expected<void, std::string> PackageBuffer::commit_up_to(std::size_t end) {
  const std::size_t new_committed = std::min(round_up(end, kCommitStep), m_reserved);
  const std::size_t step = new_committed - m_committed;
  if (step > committable_memory()) return std::unexpected(too_little_free_memory());
  if (VirtualAlloc(m_base + m_committed, step, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_COMMITMENT_LIMIT || error == ERROR_OUTOFMEMORY) {
      return std::unexpected(too_little_free_memory());
    }
    return std::unexpected(win32::system_error_text(error));
  }
  m_committed = new_committed;
  return {};
}

void PackageBuffer::release() {
  // Releasing the reservation decommits whatever of it was committed.
  if (m_base) VirtualFree(m_base, 0, MEM_RELEASE);
  m_base = nullptr;
}

}  // namespace vidloom
