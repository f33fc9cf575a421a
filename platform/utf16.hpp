// Conversions between the program's UTF-8 text and the UTF-16 text that the
// Windows wide-character calls take. Invalid input is an error, never
// replaced by substitute characters.
//
//   auto title = to_utf16("Ready to Restart");
//   if (title) MessageBoxW(owner, title->c_str(), ...);
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vidloom::win32 {

[[nodiscard]] std::expected<std::wstring, std::string> to_utf16(std::string_view utf8);
[[nodiscard]] std::expected<std::string, std::string> to_utf8(std::wstring_view utf16);

}  // namespace vidloom::win32
