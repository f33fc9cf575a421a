// Bzip2 entries (method 12), through libbz2.
#include <bzlib.h>

#include <algorithm>
#include <memory>

#include "updater/archive/zip_decompress.hpp"

namespace vidloom {
namespace {

// Releases libbz2's internal state before the struct that points to it; the other order would leak
// that state.
struct BunzipEnd {
  void operator()(bz_stream* stream) const {
    BZ2_bzDecompressEnd(stream);
    delete stream;
  }
};

}  // namespace

std::expected<void, std::string> bunzip2_entry(std::span<const std::uint8_t> compressed,
                                               std::uint64_t uncompressed_size, const ZipChunkSink& sink) {
  // Value-initialised, so the allocator hooks are null, which selects libbz2's defaults, and
  // `avail_in` is 0, which triggers the first feed. The plain pointer owns the struct until
  // initialisation succeeds, so `BZ2_bzDecompressEnd` never runs on a stream that did not start.
  auto owned = std::make_unique<bz_stream>();
  if (BZ2_bzDecompressInit(owned.get(), 0, 0) != BZ_OK) return std::unexpected("libbz2 could not start decompressing");
  const std::unique_ptr<bz_stream, BunzipEnd> stream(owned.release());

  const OutputBuffer buffer(uncompressed_size);
  std::size_t consumed = 0;
  std::uint64_t produced = 0;
  for (;;) {
    if (stream->avail_in == 0 && consumed < compressed.size()) {
      // `avail_in` is a 32-bit count, so a 3 GiB entry is fed as three pieces of 1 GiB.
      const std::size_t piece = std::min<std::size_t>(compressed.size() - consumed, std::size_t{1} << 30);
      stream->next_in = const_cast<char*>(reinterpret_cast<const char*>(compressed.data() + consumed));
      stream->avail_in = static_cast<unsigned>(piece);
      consumed += piece;
    }
    const std::size_t room = next_output_room(produced, uncompressed_size);
    stream->next_out = reinterpret_cast<char*>(buffer.data());
    stream->avail_out = static_cast<unsigned>(room);
    const int status = BZ2_bzDecompress(stream.get());
    if (status != BZ_OK && status != BZ_STREAM_END) {
      return std::unexpected(status == BZ_MEM_ERROR ? std::string("libbz2 ran out of memory")
                                                    : std::string("holds invalid bzip2 data"));
    }
    const std::size_t written = room - stream->avail_out;
    produced += written;
    // Checked before the sink is called, so surplus bytes never reach it, and `declared -
    // produced` cannot wrap in the next round.
    if (produced > uncompressed_size) return std::unexpected(std::string(kMoreThanDeclared));
    if (written > 0) {
      if (auto sent = sink({buffer.data(), written}); !sent) return sent;
    }
    if (status == BZ_STREAM_END) break;
    // libbz2 reports `BZ_OK` even when it can do nothing more for lack of input; without this test
    // a truncated stream would loop forever.
    if (written == 0 && stream->avail_in == 0 && consumed == compressed.size()) {
      return std::unexpected(std::string(kEndsShort));
    }
  }
  if (produced != uncompressed_size) return std::unexpected(std::string(kEndsShort));
  return {};
}

}  // namespace vidloom
