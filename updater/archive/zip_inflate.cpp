// Deflate entries (method 8), through zlib's raw inflate.
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "updater/archive/zip_decompress.hpp"

namespace vidloom {
namespace {

// `inflateEnd` needs the struct to find the state it frees, so the deletion comes second.
struct InflateEnd {
  void operator()(z_stream* stream) const {
    inflateEnd(stream);
    delete stream;
  }
};

}  // namespace

std::expected<void, std::string> inflate_entry(std::span<const std::uint8_t> compressed,
                                               std::uint64_t uncompressed_size, const ZipChunkSink& sink) {
  auto owned = std::make_unique<z_stream>();
  // Negative window bits select raw deflate, which is how ZIP stores it: no zlib header and no
  // trailing checksum. The stream passes to the `InflateEnd` owner only after this succeeds.
  if (inflateInit2(owned.get(), -MAX_WBITS) != Z_OK) return std::unexpected("zlib could not start inflating");
  const std::unique_ptr<z_stream, InflateEnd> stream(owned.release());

  const OutputBuffer buffer(uncompressed_size);
  std::size_t consumed = 0;
  std::uint64_t produced = 0;
  for (;;) {
    // zlib counts in 32 bits: feed at most 1 GiB at a time.
    if (stream->avail_in == 0 && consumed < compressed.size()) {
      const std::size_t piece = std::min<std::size_t>(compressed.size() - consumed, std::size_t{1} << 30);
      stream->next_in = const_cast<Bytef*>(compressed.data() + consumed);
      stream->avail_in = static_cast<uInt>(piece);
      consumed += piece;
    }
    // For 3 MiB declared, full output buffers make the rooms 1, 1 and 1 MiB, then a single byte.
    // That last round lets zlib report the stream's end, or exposes a surplus byte.
    const std::size_t room = next_output_room(produced, uncompressed_size);
    stream->next_out = buffer.data();
    stream->avail_out = static_cast<uInt>(room);
    const int status = inflate(stream.get(), Z_NO_FLUSH);
    if (status == Z_DATA_ERROR) return std::unexpected(std::string("holds invalid deflate data"));
    if (status == Z_MEM_ERROR) return std::unexpected(std::string("zlib ran out of memory"));
    const std::size_t written = room - stream->avail_out;
    produced += written;
    // Has to precede the sink call, which would otherwise receive bytes beyond the declared size.
    if (produced > uncompressed_size) return std::unexpected(std::string(kMoreThanDeclared));
    if (written > 0) {
      if (auto sent = sink({buffer.data(), written}); !sent) return sent;
    }
    if (status == Z_STREAM_END) break;
    // No progress possible: the input is used up before the stream's end.
    if (status == Z_BUF_ERROR || (written == 0 && stream->avail_in == 0 && consumed == compressed.size())) {
      return std::unexpected(std::string(kEndsShort));
    }
  }
  // The stream can also end properly but early: 60 bytes produced where 100 were declared is an
  // error.
  if (produced != uncompressed_size) return std::unexpected(std::string(kEndsShort));
  return {};
}

}  // namespace vidloom
