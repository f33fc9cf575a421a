// Small asset stores built in a test, for entries the program's own store does
// not have: damaged streams, an empty file, a store without its index page.
#pragma once

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "content/asset_store.hpp"

namespace vidloom::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> output(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  std::size_t size = output.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(),
                        &size, output.data());
  output.resize(size);
  return output;
}

inline std::vector<std::uint8_t> read_content_file(std::string_view relative) {
  std::ifstream in(std::filesystem::path(VIDLOOM_CONTENT_DIR) / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TestStore {
 public:
  TestStore() = default;
  TestStore(const TestStore&) = delete;
  TestStore& operator=(const TestStore&) = delete;

  TestStore& add(std::string key, const std::vector<std::uint8_t>& bytes) {
    return add_compressed(std::move(key), brotli_compress(bytes));
  }
  TestStore& add(std::string key, std::string_view text) { return add(std::move(key), bytes_of(text)); }

  // Stores the bytes as they are, so a test can hand the decoder a broken stream.
  TestStore& add_compressed(std::string key, std::vector<std::uint8_t> compressed) {
    m_keys.push_back(std::move(key));
    m_data.push_back(std::move(compressed));
    m_entries.push_back(AssetEntry{m_keys.back(), m_data.back()});
    std::ranges::sort(m_entries, {}, &AssetEntry::key);
    return *this;
  }

  [[nodiscard]] AssetStore store() const { return AssetStore(m_entries); }

 private:
  // Lists keep the keys and bytes in place while entries point at them.
  std::list<std::string> m_keys;
  std::list<std::vector<std::uint8_t>> m_data;
  std::vector<AssetEntry> m_entries;
};

}  // namespace vidloom::testing
