#include "content/asset_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace vidloom {
namespace {

// Both windows of the streaming decode are this size.
constexpr std::size_t kWindowSize = 4096;

// The decoder's first allocation is its own state, which is made and freed on
// every request. It lives in this buffer on the stack instead; the ring buffer
// and tables that follow come from the heap as usual.
struct DecoderStateBuffer {
  alignas(std::max_align_t) std::array<std::byte, 8192> bytes;
  bool in_use = false;
};

void* allocate(void* opaque, std::size_t size) {
  auto* buffer = static_cast<DecoderStateBuffer*>(opaque);
  if (!buffer->in_use && size <= buffer->bytes.size()) {
    buffer->in_use = true;
    return buffer->bytes.data();
  }
  return std::malloc(size);
}

void release(void* opaque, void* address) {
  auto* buffer = static_cast<DecoderStateBuffer*>(opaque);
  if (address == buffer->bytes.data()) {
    buffer->in_use = false;
  } else {
    std::free(address);
  }
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
  DecoderStateBuffer state_buffer;
  Decoder decoder(BrotliDecoderCreateInstance(allocate, release, &state_buffer));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> result;
  result.reserve(compressed.size());
  std::array<std::uint8_t, kWindowSize> output_window;

  std::size_t offset = 0;
  while (true) {
    const std::size_t input_size = std::min(kWindowSize, compressed.size() - offset);
    std::size_t available_in = input_size;
    const std::uint8_t* next_in = compressed.data() + offset;
    BrotliDecoderResult status = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Drain this input window completely before the next one is offered.
    while (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      std::size_t available_out = output_window.size();
      std::uint8_t* next_out = output_window.data();
      status =
          BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
      result.insert(result.end(), output_window.data(), next_out);
    }
    offset += input_size - available_in;

    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not the one stream it should be.
        if (offset != compressed.size()) return std::nullopt;
        return result;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (offset == compressed.size()) return std::nullopt;  // the stream ends too early
        break;
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

const AssetEntry* AssetStore::find(std::string_view key) const {
  const auto it = std::ranges::lower_bound(m_entries, key, {}, &AssetEntry::key);
  if (it == m_entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::string asset_key(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find_first_of("/\\", start), path.size());
    const auto component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  if (key.empty()) key.push_back('/');
  return key;
}

std::optional<std::vector<std::uint8_t>> read_asset(const AssetStore& store, std::string_view key) {
  const AssetEntry* entry = store.find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress(entry->compressed);
}

}  // namespace vidloom
