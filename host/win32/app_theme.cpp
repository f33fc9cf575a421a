// Needs advapi32 (RegGetValueW) and dwmapi (DwmSetWindowAttribute).
#include "host/win32/app_theme.hpp"

#include <dwmapi.h>

#include <cwchar>

namespace vidloom::win32 {

// Reads whether apps run light or dark, spots the message that says this changed, and sets a
// window's title bar to match. The functions share no state, so a theme change means reading the
// mode again.
std::string_view app_theme_name(AppTheme theme) {
  return theme == AppTheme::Dark ? "dark" : "light";
}

AppTheme read_app_theme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  // A missing value or one that is not a DWORD fails the call, so only a stored 0 gives Dark.
  return status == ERROR_SUCCESS && light == 0 ? AppTheme::Dark : AppTheme::Light;
}

bool announces_theme_change(UINT message, LPARAM lparam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lparam);
  // The message is tested first because other messages carry something else in lparam, which must
  // not be read as text.
  return message == WM_SETTINGCHANGE && area != nullptr && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

bool apply_title_bar_theme(HWND window, AppTheme theme) {
  // The attribute's number since Windows 10 2004, and before that (1809, 1903).
  constexpr DWORD kImmersiveDarkMode = 20;
  constexpr DWORD kImmersiveDarkModeBefore2004 = 19;
  const BOOL dark = theme == AppTheme::Dark ? TRUE : FALSE;
  for (DWORD attribute : {kImmersiveDarkMode, kImmersiveDarkModeBefore2004}) {
    if (SUCCEEDED(DwmSetWindowAttribute(window, attribute, &dark, sizeof dark))) return true;
  }
  return false;
}

}  // namespace vidloom::win32
