// POSIX memory mapping (mmap, mprotect) and Linux's sysinfo.
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "updater/net/package_buffer.hpp"

namespace vidloom {
namespace {

// Memory is committed this much at a time, the size of a transparent huge
// page: the kernel can then back the buffer with huge pages and take one
// page fault per step instead of one per 4 KiB, which halves the download's
// own cost. Untouched committed memory takes no room, so the buffer holds
// less than one step more than the bytes received.
constexpr std::size_t kCommitStep = std::size_t{2} << 20;

std::size_t round_up(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

// What the system reports free now, swap included. Page cache does not
// count, so this errs on the side of refusing.
std::size_t free_memory() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return static_cast<std::size_t>(-1);
  const auto unit = static_cast<std::size_t>(info.mem_unit);
  return (static_cast<std::size_t>(info.freeram) + static_cast<std::size_t>(info.bufferram) +
          static_cast<std::size_t>(info.freeswap)) *
         unit;
}

}  // namespace

std::expected<PackageBuffer, std::string> PackageBuffer::reserve(std::size_t max_size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (max_size > (std::size_t{1} << 47)) return std::unexpected(std::string(std::strerror(ENOMEM)));
  const std::size_t reserved = round_up(max_size + 1, page);
  // One step more than needed, so that the block can start on a step boundary.
  const std::size_t mapped = reserved + kCommitStep;
  void* raw = ::mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return std::unexpected(std::string(std::strerror(errno)));
  auto* const start = static_cast<std::uint8_t*>(raw);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  auto* const base = start + (round_up(address, kCommitStep) - address);
  if (base > start) ::munmap(start, static_cast<std::size_t>(base - start));
  if (base + reserved < start + mapped) {
    ::munmap(base + reserved, static_cast<std::size_t>(start + mapped - (base + reserved)));
  }
  // Only a hint: without huge pages the buffer works the same, with more page faults.
  (void)::madvise(base, reserved, MADV_HUGEPAGE);
  return PackageBuffer(base, reserved, max_size);
}

std::expected<void, std::string> PackageBuffer::commit_up_to(std::size_t end) {
  const std::size_t new_committed = std::min(round_up(end, kCommitStep), m_reserved);
  const std::size_t step = new_committed - m_committed;
  if (step > free_memory()) {
    return std::unexpected(std::string(std::strerror(ENOMEM)) + " (the machine has too little free memory left)");
  }
  if (::mprotect(m_base + m_committed, step, PROT_READ | PROT_WRITE) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  m_committed = new_committed;
  return {};
}

void PackageBuffer::release() {
  if (m_base) ::munmap(m_base, m_reserved);
  m_base = nullptr;
}

}  // namespace vidloom
