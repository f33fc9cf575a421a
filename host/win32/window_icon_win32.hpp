// A Windows icon made from RGBA pixels, for the windows' small (title-bar)
// icon. The window does not take ownership: whoever sets the icon keeps the
// handle alive as long as the window shows it.
//
//   auto icon = make_icon(16, 16, settings.window_icon.rgba);
//   if (icon) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon->get()));
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace vidloom::win32 {

struct IconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// Pixels are 4 bytes each, red, green, blue, alpha, rows from the top; the
// alpha is kept. The error says why no icon was made.
[[nodiscard]] std::expected<IconHandle, std::string> make_icon(int width, int height,
                                                               std::span<const std::uint8_t> rgba);

}  // namespace vidloom::win32
