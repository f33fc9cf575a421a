// Needs kernel32 (GetUserDefaultUILanguage, LCIDToLocaleName).
#include <windows.h>

#include "host/interface_languages.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {

std::optional<std::string> user_interface_language() {
  // A name that does not fit in 32 units fails the call and gives none.
  constexpr int kNameUnits = 32;
  wchar_t name[kNameUnits];
  const LCID language = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  const int length = LCIDToLocaleName(language, name, kNameUnits, LOCALE_ALLOW_NEUTRAL_NAMES);
  if (length <= 1) return std::nullopt;
  auto text = to_utf8(std::wstring_view(name, static_cast<std::size_t>(length - 1)));
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace vidloom::win32
