// Follows a native window's messages from outside its window procedure: a
// common-controls subclass that hands every message to a function first and
// removes itself, with the function, when the window is destroyed. The
// engine host uses it to keep the engine's bounds, visibility and focus in
// step with its window.
//
//   subclass_window(window, [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
//     if (message == WM_SIZE) resize_engine(window);
//     return std::nullopt;  // the window's own procedure still runs
//   });
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

namespace vidloom::win32 {

// The identifier of the program's subclass on each window.
inline constexpr UINT_PTR kWindowSubclassId = 8080;

// A value answers the message and ends it there; nothing passes it on to
// the window's own procedure.
using SubclassHandler = std::function<std::optional<LRESULT>(HWND window, UINT message, WPARAM, LPARAM)>;

// False when the window cannot be subclassed (it is gone, or belongs to
// another thread); the handler is then dropped. A second call for the same
// window replaces the first handler.
[[nodiscard]] bool subclass_window(HWND window, SubclassHandler handler);

}  // namespace vidloom::win32
