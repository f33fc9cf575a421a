// Zstandard entries (method 93, and 20 as early writers numbered it), through
// libzstd. An entry may hold several frames one after another.
#include <zstd.h>

#include <memory>

#include "updater/archive/zip_decompress.hpp"

namespace vidloom {
namespace {

struct FreeDecompressor {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

}  // namespace

std::expected<void, std::string> unzstd_entry(std::span<const std::uint8_t> compressed, std::uint64_t uncompressed_size,
                                              const ZipChunkSink& sink) {
  const std::unique_ptr<ZSTD_DCtx, FreeDecompressor> context(ZSTD_createDCtx());
  if (!context) return std::unexpected("libzstd could not start decompressing");

  const OutputBuffer buffer(uncompressed_size);
  ZSTD_inBuffer input{compressed.data(), compressed.size(), 0};
  std::uint64_t produced = 0;
  // Zero once a frame is complete and before the first, otherwise a hint
  // that more of the current frame is to come.
  std::size_t pending = 1;
  while (input.pos < input.size || pending != 0) {
    const std::size_t room = next_output_room(produced, uncompressed_size);
    ZSTD_outBuffer output{buffer.data(), room, 0};
    const std::size_t before = input.pos;
    pending = ZSTD_decompressStream(context.get(), &output, &input);
    if (ZSTD_isError(pending)) {
      return std::unexpected(std::string("holds invalid Zstandard data (") + ZSTD_getErrorName(pending) + ")");
    }
    produced += output.pos;
    if (produced > uncompressed_size) return std::unexpected(std::string(kMoreThanDeclared));
    if (output.pos > 0) {
      if (auto sent = sink({buffer.data(), output.pos}); !sent) return sent;
    }
    // Input used up mid-frame, with the output buffer not full: it ends short.
    if (pending != 0 && input.pos == input.size && output.pos < room && before == input.pos) {
      return std::unexpected(std::string(kEndsShort));
    }
  }
  if (produced != uncompressed_size) return std::unexpected(std::string(kEndsShort));
  return {};
}

}  // namespace vidloom
