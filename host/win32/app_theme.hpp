// The system's light or dark app mode, which the windows' title bars follow
// and which pages are told about when it changes.
//
//   case WM_SETTINGCHANGE:
//     if (announces_theme_change(message, lparam)) apply_title_bar_theme(window, read_app_theme());
#pragma once

#include <windows.h>

#include <string_view>

namespace vidloom::win32 {

enum class AppTheme { Light, Dark };

// "light" or "dark", as the theme-changed page event carries it.
[[nodiscard]] std::string_view app_theme_name(AppTheme theme);

// The user's app mode: dark when AppsUseLightTheme under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize is 0,
// light otherwise (also when the value is missing, as before Windows 10).
[[nodiscard]] AppTheme read_app_theme();

// Whether a window message announces a change of the app mode (a settings
// change for "ImmersiveColorSet").
[[nodiscard]] bool announces_theme_change(UINT message, LPARAM lparam);

// Gives the window's frame the theme's title bar; false when the system has
// no dark title bars (before Windows 10 1809), and the frame stays as it is.
bool apply_title_bar_theme(HWND window, AppTheme theme);

}  // namespace vidloom::win32
