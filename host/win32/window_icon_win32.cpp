// Needs gdi32 (CreateDIBSection, CreateBitmap) and user32 (CreateIconIndirect).
#include "host/win32/window_icon_win32.hpp"

#include "platform/system_error_text.hpp"

namespace vidloom::win32 {
namespace {

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

}  // namespace

// Copies the pixels into a 32-bit bitmap, pairs it with a mask and has Windows build the icon from
// both. The two bitmaps are freed on every return, which is fine after success because
// CreateIconIndirect makes its own copies.
std::expected<IconHandle, std::string> make_icon(int width, int height, std::span<const std::uint8_t> rgba) {
  // The upper bound also keeps the arithmetic below small: at most 256 * 256 * 4 = 262144 bytes.
  if (width <= 0 || height <= 0 || width > 256 || height > 256) {
    return std::unexpected("an icon of " + std::to_string(width) + "x" + std::to_string(height) + " pixels");
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The copy loop indexes rgba unchecked, so the size must match exactly: 16x16 needs 1024 bytes.
  if (rgba.size() != pixels * 4) {
    return std::unexpected("an icon of " + std::to_string(pixels) + " pixels needs " + std::to_string(pixels * 4) +
                           " bytes, not " + std::to_string(rgba.size()));
  }

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // On little-endian Windows these masks put blue in the first byte, then green, red and alpha.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  BitmapHandle colour(
      CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || bits == nullptr)
    return std::unexpected("cannot create the icon bitmap: " + system_error_text(GetLastError()));
  auto* out = static_cast<std::uint8_t*>(bits);
  // Swaps red and blue: 10, 20, 30, 255 becomes 30, 20, 10, 255. Rows of 32-bit pixels have no
  // padding, so one index covers the whole image.
  for (std::size_t i = 0; i < pixels; ++i) {
    out[4 * i + 0] = rgba[4 * i + 2];
    out[4 * i + 1] = rgba[4 * i + 1];
    out[4 * i + 2] = rgba[4 * i + 0];
    out[4 * i + 3] = rgba[4 * i + 3];
  }
  GdiFlush();
  // With a colour bitmap that has alpha, the mask only has to exist.
  BitmapHandle mask(CreateBitmap(width, height, 1, 1, nullptr));
  if (!mask) return std::unexpected("cannot create the icon mask: " + system_error_text(GetLastError()));

  ICONINFO info{};
  // TRUE asks for an icon, not a cursor, so the hotspot fields are ignored.
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = colour.get();
  IconHandle icon(CreateIconIndirect(&info));
  if (!icon) return std::unexpected("cannot create the icon: " + system_error_text(GetLastError()));
  return icon;
}

}  // namespace vidloom::win32
