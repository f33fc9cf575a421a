// The content files as the store is built from them: text encoding and line
// ends, and the installer bitmaps' format.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/content/test_store.hpp"

namespace vidloom {
namespace {

using testing::read_content_file;

constexpr std::string_view kTextFiles[] = {
    "splashscreen.html", "offline.html", "index.html",        "style.css",
    "script.js",         "main.js",      "assets/adguard.js", "assets/logo-text.svg",
};

TEST(ContentFiles, TextIsAsciiWithCrLfAndNoByteOrderMark) {
  for (const auto file : kTextFiles) {
    const auto bytes = read_content_file(file);
    ASSERT_FALSE(bytes.empty()) << file;
    EXPECT_FALSE(bytes.size() >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf) << file;
    EXPECT_TRUE(std::ranges::all_of(bytes, [](std::uint8_t b) { return b < 0x80; })) << file;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << file << ": bare LF at " << i;
      }
      if (bytes[i] == '\r') {
        EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << file << ": bare CR at " << i;
      }
    }
  }
}

TEST(ContentFiles, TheLogoIsOneLineWithoutLineEnd) {
  const auto logo = read_content_file("assets/logo-text.svg");
  EXPECT_EQ(std::ranges::count(logo, '\n') + std::ranges::count(logo, '\r'), 0);
  const std::string text(logo.begin(), logo.end());
  EXPECT_TRUE(text.starts_with("<svg ")) << text.substr(0, 40);
  EXPECT_NE(text.find("viewBox=\"0 0 1904.2 423.8\""), std::string::npos);
  // The picture takes its size from the page; its shapes have their own.
  const auto root = text.substr(0, text.find('>'));
  EXPECT_EQ(root.find(" width="), std::string::npos) << root;
  EXPECT_EQ(root.find(" height="), std::string::npos) << root;
}

// The splash wordmark shows the program's icon beside the name: every shape
// of the icon's one drawing stands in it as drawn there, so the two cannot
// drift apart.
TEST(ContentFiles, TheWordmarkShowsTheIconsDrawing) {
  const auto icon_path =
      std::filesystem::path(VIDLOOM_CONTENT_DIR).parent_path().parent_path() / "resources/icons/vidloom.svg";
  std::ifstream in(icon_path, std::ios::binary);
  const std::string icon{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(icon.empty()) << icon_path;
  const auto logo = read_content_file("assets/logo-text.svg");
  const std::string wordmark(logo.begin(), logo.end());

  int shapes = 0;
  for (const std::string_view tag : {"<rect ", "<path "}) {
    for (auto at = icon.find(tag); at != std::string::npos; at = icon.find(tag, at + 1)) {
      const auto shape = icon.substr(at, icon.find("/>", at) + 2 - at);
      EXPECT_NE(wordmark.find(shape), std::string::npos) << shape;
      ++shapes;
    }
  }
  EXPECT_GT(shapes, 0) << "the icon's drawing has no shapes";
}

std::uint32_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

TEST(ContentFiles, InstallerBitmapsHaveTheirFormat) {
  struct Case {
    std::string_view file;
    std::uint32_t size;
    std::uint32_t height;
  };
  for (const auto& c : {Case{"assets/banner.bmp", 85894, 58}, Case{"assets/dialogImage.bmp", 461814, 312}}) {
    const auto bmp = read_content_file(c.file);
    ASSERT_EQ(bmp.size(), c.size) << c.file;
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(little_endian(bmp, 2, 4), c.size) << c.file;
    EXPECT_EQ(little_endian(bmp, 10, 4), 54u) << c.file;  // pixels follow the two headers
    EXPECT_EQ(little_endian(bmp, 14, 4), 40u) << c.file;
    EXPECT_EQ(little_endian(bmp, 18, 4), 493u) << c.file;
    EXPECT_EQ(little_endian(bmp, 22, 4), c.height) << c.file;  // positive: rows bottom-up
    EXPECT_EQ(little_endian(bmp, 26, 2), 1u) << c.file;
    EXPECT_EQ(little_endian(bmp, 28, 2), 24u) << c.file;
    EXPECT_EQ(little_endian(bmp, 30, 4), 0u) << c.file;  // uncompressed
    EXPECT_EQ(little_endian(bmp, 38, 4), 4724u) << c.file;
    EXPECT_EQ(little_endian(bmp, 42, 4), 4724u) << c.file;
  }
}

// The colour of a pixel counted from the top left.
std::array<int, 3> pixel(const std::vector<std::uint8_t>& bmp, int x, int y_from_top) {
  const std::size_t row_size = (493 * 3 + 3) / 4 * 4;
  const auto height = static_cast<int>(little_endian(bmp, 22, 4));
  const std::size_t at =
      54 + row_size * static_cast<std::size_t>(height - 1 - y_from_top) + 3 * static_cast<std::size_t>(x);
  return {bmp[at + 2], bmp[at + 1], bmp[at]};
}

// The pictures carry the program's mark: its teal tile, light V and amber
// threads, in the places the installer's layout leaves for them.
TEST(ContentFiles, InstallerBitmapsShowTheMarkWhereItBelongs) {
  using Rgb = std::array<int, 3>;
  const Rgb white{255, 255, 255};
  const Rgb panel{14, 14, 14};
  const Rgb tile{0x12, 0x80, 0x8a};
  const Rgb strand{0xff, 0xf8, 0xe8};
  const Rgb weft{0xff, 0xb4, 0x00};

  const auto banner = read_content_file("assets/banner.bmp");
  EXPECT_EQ(pixel(banner, 0, 0), white);
  EXPECT_EQ(pixel(banner, 444, 28), white);
  EXPECT_EQ(pixel(banner, 474, 28), white);
  EXPECT_EQ(pixel(banner, 459, 17), white);
  EXPECT_EQ(pixel(banner, 459, 40), white);
  EXPECT_EQ(pixel(banner, 452, 28), tile);

  const auto dialog = read_content_file("assets/dialogImage.bmp");
  EXPECT_EQ(pixel(dialog, 0, 0), panel);
  EXPECT_EQ(pixel(dialog, 156, 200), panel);
  EXPECT_EQ(pixel(dialog, 157, 200), white);
  EXPECT_EQ(pixel(dialog, 492, 311), white);
  EXPECT_EQ(pixel(dialog, 77, 39), panel);
  EXPECT_EQ(pixel(dialog, 77, 87), panel);
  EXPECT_EQ(pixel(dialog, 45, 63), panel);
  EXPECT_EQ(pixel(dialog, 109, 63), panel);
  EXPECT_EQ(pixel(dialog, 60, 63), tile);
  EXPECT_EQ(pixel(dialog, 71, 63), strand);  // the V's left strand, over the lower thread
  EXPECT_EQ(pixel(dialog, 80, 63), weft);    // the lower thread, over the right strand
}

}  // namespace
}  // namespace vidloom
