// The asset store: the program's web content, compressed at build time into one
// Brotli stream per file and compiled in, keyed by path.
//
//   auto bytes = read_asset(asset_key("assets\\logo-text.svg"));  // "/assets/logo-text.svg"
//   if (!bytes) { /* absent, or its stream is damaged */ }
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vidloom {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

// A read-only view of entries sorted by key (byte order, strictly ascending), so
// lookup is a binary search by exact key. The program's store is generated in
// that order; tests build small stores of their own the same way.
class AssetStore {
 public:
  constexpr AssetStore() = default;
  constexpr explicit AssetStore(std::span<const AssetEntry> sorted_entries) : m_entries(sorted_entries) {}

  [[nodiscard]] const AssetEntry* find(std::string_view key) const;
  [[nodiscard]] std::span<const AssetEntry> entries() const { return m_entries; }

 private:
  std::span<const AssetEntry> m_entries;
};

// The store built from content/web/ when the program was built.
[[nodiscard]] AssetStore compiled_asset_store();

// The key of a path: components split on "/" and "\", empty and "." components
// dropped, ".." kept as written, joined behind a leading "/".
[[nodiscard]] std::string asset_key(std::string_view path);

// Decompresses an entry into a new buffer, on every call. Nothing when the key is
// absent or when its stream does not decode completely: a damaged entry is a
// missing one.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_asset(const AssetStore& store, std::string_view key);

}  // namespace vidloom
