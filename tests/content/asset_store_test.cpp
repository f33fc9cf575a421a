#include "content/asset_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/content/test_store.hpp"

namespace vidloom {
namespace {

using testing::brotli_compress;
using testing::bytes_of;
using testing::read_content_file;
using testing::TestStore;

TEST(AssetKey, FollowsTheKeyRule) {
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  const Case cases[] = {
      {"splashscreen.html", "/splashscreen.html"},
      {"/splashscreen.html", "/splashscreen.html"},
      {"./splashscreen.html", "/splashscreen.html"},
      {"assets\\logo-text.svg", "/assets/logo-text.svg"},
      {"//assets//./logo-text.svg/", "/assets/logo-text.svg"},
      {"assets\\.\\/logo-text.svg", "/assets/logo-text.svg"},
      {"a/../b", "/a/../b"},
      {"..", "/.."},
      {"...", "/..."},
      {"", "/"},
      {"/", "/"},
      {"./.", "/"},
      {"\\", "/"},
      {"Main.js", "/Main.js"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asset_key(c.path), c.key) << "path: " << c.path;
  }
}

TEST(CompiledStore, HoldsEveryContentFileSortedForLookup) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VIDLOOM_CONTENT_DIR)) {
    if (entry.is_regular_file()) {
      files.insert(std::string("/").append(entry.path().lexically_relative(VIDLOOM_CONTENT_DIR).generic_string()));
    }
  }
  ASSERT_EQ(files.size(), 10u);

  const auto entries = compiled_asset_store().entries();
  std::set<std::string> keys;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keys.insert(std::string(entries[i].key));
    if (i > 0) {
      EXPECT_LT(entries[i - 1].key, entries[i].key);
    }
  }
  EXPECT_EQ(keys, files);
}

TEST(CompiledStore, EveryEntryDecodesToItsFile) {
  for (const auto& entry : compiled_asset_store().entries()) {
    const auto bytes = read_asset(entry.key);
    ASSERT_TRUE(bytes.has_value()) << entry.key;
    EXPECT_EQ(*bytes, read_content_file(entry.key.substr(1))) << entry.key;
  }
}

TEST(ReadAsset, LooksUpExactKeysOnly) {
  for (const std::string_view key : {"/Main.js", "main.js", "/main.js/", "/main", "/", "", "/assets"}) {
    EXPECT_FALSE(read_asset(key).has_value()) << key;
  }
}

TEST(ReadAsset, DecodesAcrossManyWindows) {
  // Larger than many 4096-byte windows on both sides, and not a multiple of one.
  std::vector<std::uint8_t> large(3 * 4096 * 7 + 123);
  std::uint32_t state = 1;
  for (auto& b : large) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  TestStore fixture;
  fixture.add("/large.bin", large);
  ASSERT_GT(brotli_compress(large).size(), 4096u * 2);
  EXPECT_EQ(read_asset(fixture.store(), "/large.bin"), large);
}

TEST(ReadAsset, AnEmptyFileIsPresentAndEmpty) {
  TestStore fixture;
  fixture.add("/empty.txt", "");
  const auto bytes = read_asset(fixture.store(), "/empty.txt");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->empty());
}

TEST(ReadAsset, DamagedEntriesAreMissing) {
  const auto text = bytes_of(std::string(5000, 'x') + "the end");
  const auto good = brotli_compress(text);
  auto truncated = std::vector<std::uint8_t>(good.begin(), good.end() - 1);
  auto trailing = good;
  trailing.push_back(0);
  auto flipped = good;
  flipped[flipped.size() / 2] ^= 0xff;

  TestStore fixture;
  fixture.add_compressed("/good", good)
      .add_compressed("/empty-stream", {})
      .add_compressed("/garbage", bytes_of("this is not brotli at all"))
      .add_compressed("/truncated", truncated)
      .add_compressed("/trailing", trailing)
      .add_compressed("/flipped", flipped);
  const auto store = fixture.store();

  EXPECT_EQ(read_asset(store, "/good"), text);
  for (const std::string_view key : {"/empty-stream", "/garbage", "/truncated", "/trailing"}) {
    EXPECT_FALSE(read_asset(store, key).has_value()) << key;
  }
  // A flipped byte may still decode, but never to the original bytes.
  EXPECT_NE(read_asset(store, "/flipped"), text);
}

}  // namespace
}  // namespace vidloom
