#include "app/window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace vidloom {
namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb kRed{230, 0, 0};
constexpr Rgb kLight{255, 255, 255};

// The emblem in icon coordinates: 15 wide, 11 high, corners of radius 3.
constexpr double kLeft = 0.5, kRight = 15.5, kTop = 2.5, kBottom = 13.5, kRadius = 3.0;
// The play mark: a triangle pointing right.
constexpr double kMarkX0 = 6.2, kMarkY0 = 5.2, kMarkX1 = 11.0, kMarkY1 = 8.0, kMarkY2 = 10.8;

bool inside_rounded_rect(double x, double y) {
  if (x < kLeft || x > kRight || y < kTop || y > kBottom) return false;
  const double cx = std::clamp(x, kLeft + kRadius, kRight - kRadius);
  const double cy = std::clamp(y, kTop + kRadius, kBottom - kRadius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kRadius * kRadius;
}

double edge(double ax, double ay, double bx, double by, double px, double py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

bool inside_mark(double x, double y) {
  const double e0 = edge(kMarkX0, kMarkY0, kMarkX1, kMarkY1, x, y);
  const double e1 = edge(kMarkX1, kMarkY1, kMarkX0, kMarkY2, x, y);
  const double e2 = edge(kMarkX0, kMarkY2, kMarkX0, kMarkY0, x, y);
  return e0 >= 0 && e1 >= 0 && e2 >= 0;
}

}  // namespace

WindowIcon make_window_icon() {
  constexpr int kSamples = 4;
  WindowIcon icon;
  for (int py = 0; py < WindowIcon::kSize; ++py) {
    for (int px = 0; px < WindowIcon::kSize; ++px) {
      int covered = 0;
      int marked = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples;
          const double y = py + (sy + 0.5) / kSamples;
          if (!inside_rounded_rect(x, y)) continue;
          ++covered;
          if (inside_mark(x, y)) ++marked;
        }
      }
      const double mark_share = covered ? static_cast<double>(marked) / covered : 0.0;
      const Rgb colour{kRed.r + (kLight.r - kRed.r) * mark_share, kRed.g + (kLight.g - kRed.g) * mark_share,
                       kRed.b + (kLight.b - kRed.b) * mark_share};
      auto* pixel = &icon.rgba[static_cast<std::size_t>((py * WindowIcon::kSize + px) * 4)];
      pixel[0] = static_cast<std::uint8_t>(std::lround(colour.r));
      pixel[1] = static_cast<std::uint8_t>(std::lround(colour.g));
      pixel[2] = static_cast<std::uint8_t>(std::lround(colour.b));
      pixel[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  }
  return icon;
}

}  // namespace vidloom
