// Feeds arbitrary bytes to the ZIP reader as a downloaded package would
// arrive, reads every entry to a sink and checks what must hold for whatever
// it accepts.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "updater/archive/zip_archive.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto archive = vidloom::ZipArchive::open(bytes);
  if (!archive) {
    require(!archive.error().empty());
    return 0;
  }
  // Each entry's header takes 46 bytes of the central directory.
  require(archive->entries().size() <= size / 46);
  for (const auto& entry : archive->entries()) {
    std::uint64_t produced = 0;
    auto read = archive->read(entry, [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
      require(!chunk.empty());
      produced += chunk.size();
      return {};
    });
    if (read) {
      require(produced == entry.uncompressed_size);
    } else {
      require(!read.error().empty());
      require(produced <= entry.uncompressed_size);
    }
  }
  return 0;
}
