// installer_bitmaps: draws the installer's banner and dialog pictures, with the
// program's mark, as 24-bit Windows bitmaps. The mark is the drawing of
// resources/icons/vidloom.svg, drawn again here shape by shape in the same
// units, since the bitmaps want exact pixels and no renderer. Its output is
// committed in content/web/assets/; run it again only to change the artwork.
//
//   installer_bitmaps <folder>   // writes banner.bmp and dialogImage.bmp there
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Colour {
  double r, g, b;
};

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kPanel{14, 14, 14};
// The icon's colours: the tile, the V and the weft threads.
constexpr Colour kTile{0x12, 0x80, 0x8a};
constexpr Colour kStrand{0xff, 0xf8, 0xe8};
constexpr Colour kWeft{0xff, 0xb4, 0x00};

constexpr int kWidth = 493;
constexpr double kPixelsPerMetre = 4724;  // 120 dots per inch
constexpr int kSamples = 4;               // per axis, for smooth edges

Colour mix(Colour from, Colour to, double amount) {
  return {from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount, from.b + (to.b - from.b) * amount};
}

// Distance from (x, y) to the segment from (ax, ay) to (bx, by): a stroke
// with round caps and joins covers what lies within half its width.
double segment_distance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// Inside a horizontal stroke with butt ends from x0 to x1 at height y0.
bool in_butt_stroke(double x, double y, double x0, double x1, double y0, double width) {
  return x >= x0 && x <= x1 && std::abs(y - y0) <= width / 2;
}

bool in_v(double x, double y, double width) {
  return std::min(segment_distance(x, y, 104, 96, 256, 416), segment_distance(x, y, 256, 416, 408, 96)) <= width / 2;
}

bool in_weft(double x, double y) {
  return segment_distance(x, y, 72, 176, 440, 176) <= 22 || segment_distance(x, y, 120, 272, 392, 272) <= 22;
}

// Signed distance to the tile, a 512-unit square with corners of radius 120:
// negative inside.
double tile_distance(double x, double y) {
  constexpr double kRadius = 120;
  const double qx = std::abs(x - 256) - (256 - kRadius);
  const double qy = std::abs(y - 256) - (256 - kRadius);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - kRadius;
}

// The colour of one point of the icon's drawing, in its 512-unit square, in
// the drawing's painting order.
Colour mark_colour(double x, double y, Colour background) {
  if (tile_distance(x, y) > 0) return background;
  Colour colour = kTile;
  if (in_weft(x, y)) colour = kWeft;
  if (in_v(x, y, 88)) colour = kTile;
  if (in_v(x, y, 64)) colour = kStrand;
  if (in_butt_stroke(x, y, 80, 204, 176, 68) || in_butt_stroke(x, y, 256, 388, 272, 68)) colour = kTile;
  if (in_butt_stroke(x, y, 72, 212, 176, 44) || in_butt_stroke(x, y, 250, 392, 272, 44)) colour = kWeft;
  return colour;
}

// The mark as a square of `size` pixels around a centre, with a soft glow
// of the tile's colour `glow` pixels wide around it.
struct Mark {
  double centre_x, centre_y, size, glow;

  [[nodiscard]] Colour paint(double px, double py, Colour background) const {
    const double scale = 512 / size;
    const double left = centre_x - size / 2;
    const double top = centre_y - size / 2;
    const double distance = tile_distance((px + 0.5 - left) * scale, (py + 0.5 - top) * scale) / scale;
    Colour base = background;
    if (distance > 0 && distance < glow) {
      const double falloff = distance / (glow / 2);
      base = mix(base, kTile, 0.35 * std::exp(-falloff * falloff));
    }
    Colour sum{0, 0, 0};
    for (int sy = 0; sy < kSamples; ++sy) {
      for (int sx = 0; sx < kSamples; ++sx) {
        const double x = (px + (sx + 0.5) / kSamples - left) * scale;
        const double y = (py + (sy + 0.5) / kSamples - top) * scale;
        const Colour c = mark_colour(x, y, base);
        sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
      }
    }
    constexpr double kCount = kSamples * kSamples;
    return {sum.r / kCount, sum.g / kCount, sum.b / kCount};
  }
};

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint8_t channel(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// 14-byte file header, 40-byte information header, rows bottom-up, each padded to four bytes.
template <typename Paint>
std::vector<std::uint8_t> bitmap(int height, Paint paint) {
  const std::uint32_t row_size = (kWidth * 3 + 3) / 4 * 4;
  const std::uint32_t image_size = row_size * static_cast<std::uint32_t>(height);
  std::vector<std::uint8_t> out;
  out.reserve(54 + image_size);
  out.push_back('B');
  out.push_back('M');
  put_le(out, 54 + image_size, 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, kWidth, 4);
  put_le(out, static_cast<std::uint32_t>(height), 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);
  put_le(out, image_size, 4);
  put_le(out, static_cast<std::uint32_t>(kPixelsPerMetre), 4);
  put_le(out, static_cast<std::uint32_t>(kPixelsPerMetre), 4);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  for (int row = height - 1; row >= 0; --row) {
    for (int x = 0; x < kWidth; ++x) {
      const Colour c = paint(x, row);
      out.push_back(channel(c.b));
      out.push_back(channel(c.g));
      out.push_back(channel(c.r));
    }
    out.resize(out.size() + (row_size - kWidth * 3), 0);
  }
  return out;
}

bool write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::cerr << "installer_bitmaps: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: installer_bitmaps <folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];

  // White, with the mark near the right end, within x 445..473 and y 18..39.
  const Mark banner_mark{459.5, 29.0, 17.0, 2.5};
  const auto banner = bitmap(58, [&](int x, int y) { return banner_mark.paint(x, y, kWhite); });

  // A dark panel over the left 157 columns, the mark centred in it near the top,
  // within x 46..108 and y 40..86.
  const Mark dialog_mark{77.5, 63.0, 38.0, 4.0};
  const auto dialog = bitmap(312, [&](int x, int y) { return dialog_mark.paint(x, y, x < 157 ? kPanel : kWhite); });

  const bool written = write(folder / "banner.bmp", banner) && write(folder / "dialogImage.bmp", dialog);
  return written ? 0 : 1;
}
