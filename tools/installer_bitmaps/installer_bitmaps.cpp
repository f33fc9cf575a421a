// installer_bitmaps: draws the installer's banner and dialog pictures, with the
// play-button emblem of the wordmark, as 24-bit Windows bitmaps. Its output is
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
constexpr Colour kRed{230, 0, 0};
constexpr Colour kPanel{14, 14, 14};

constexpr int kWidth = 493;
constexpr double kPixelsPerMetre = 4724;  // 120 dots per inch
constexpr int kSamples = 4;               // per axis, for smooth edges

Colour mix(Colour from, Colour to, double amount) {
  return {from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount, from.b + (to.b - from.b) * amount};
}

// The wordmark's emblem: a rounded rectangle with the play triangle, scaled to
// `width` by `height` around a centre, and a red glow `glow` pixels wide.
struct Emblem {
  double centre_x, centre_y, width, height, glow;

  // Signed distance to the rounded rectangle: negative inside.
  [[nodiscard]] double body_distance(double x, double y) const {
    const double radius = 0.21 * height;
    const double qx = std::abs(x - centre_x) - (width / 2 - radius);
    const double qy = std::abs(y - centre_y) - (height / 2 - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
  }

  // The triangle's corners in the wordmark are (246, 121.5), (402.5, 211.4) and
  // (246, 301.3) of an emblem 610 by 423.8 units.
  [[nodiscard]] bool in_triangle(double x, double y) const {
    const auto map_x = [this](double u) { return centre_x + (u / 610.0 - 0.5) * width; };
    const auto map_y = [this](double v) { return centre_y + (v / 423.8 - 0.5) * height; };
    const double left = map_x(246), tip_x = map_x(402.5);
    const double top = map_y(121.5), tip_y = map_y(211.4), bottom = map_y(301.3);
    if (x < left || x > tip_x) return false;
    const double t = (x - left) / (tip_x - left);
    return y >= top + (tip_y - top) * t && y <= bottom + (tip_y - bottom) * t;
  }

  [[nodiscard]] Colour paint(double px, double py, Colour background) const {
    const double distance = body_distance(px + 0.5, py + 0.5);
    Colour colour = background;
    if (distance > 0 && distance < glow) {
      const double falloff = distance / (glow / 2);
      colour = mix(colour, kRed, 0.35 * std::exp(-falloff * falloff));
    }
    int body = 0;
    int triangle = 0;
    for (int sy = 0; sy < kSamples; ++sy) {
      for (int sx = 0; sx < kSamples; ++sx) {
        const double x = px + (sx + 0.5) / kSamples;
        const double y = py + (sy + 0.5) / kSamples;
        if (body_distance(x, y) <= 0) ++body;
        if (in_triangle(x, y)) ++triangle;
      }
    }
    constexpr double kCount = kSamples * kSamples;
    colour = mix(colour, kRed, body / kCount);
    return mix(colour, kWhite, triangle / kCount);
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

  // White, with the emblem near the right end, within x 445..473 and y 18..39.
  const Emblem banner_emblem{459.5, 29.0, 24.0, 17.0, 2.5};
  const auto banner = bitmap(58, [&](int x, int y) { return banner_emblem.paint(x, y, kWhite); });

  // A dark panel over the left 157 columns, the emblem centred in it near the top,
  // within x 46..108 and y 40..86.
  const Emblem dialog_emblem{77.5, 63.0, 54.0, 38.0, 4.0};
  const auto dialog = bitmap(312, [&](int x, int y) { return dialog_emblem.paint(x, y, x < 157 ? kPanel : kWhite); });

  const bool written = write(folder / "banner.bmp", banner) && write(folder / "dialogImage.bmp", dialog);
  return written ? 0 : 1;
}
