// Needs kernel32 (MultiByteToWideChar, WideCharToMultiByte).
#include "platform/utf16.hpp"

#include <windows.h>

#include <climits>

namespace vidloom::win32 {

// Calls the system twice, first to measure and then to fill. The length is passed explicitly, so
// the input needs no terminator and embedded zero characters are kept.
std::expected<std::wstring, std::string> to_utf16(std::string_view utf8) {
  // The system call rejects a length of zero, which would otherwise be reported below as invalid
  // UTF-8.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return std::unexpected("text too long to convert");
  const int length = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (units <= 0) return std::unexpected("text is not valid UTF-8");
  std::wstring converted(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, converted.data(), units);
  return converted;
}

std::expected<std::string, std::string> to_utf8(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  // One UTF-16 unit becomes at most three UTF-8 bytes (a surrogate pair becomes four for its two),
  // so under this bound the byte count fits in an int.
  if (utf16.size() > INT_MAX / 3) return std::unexpected("text too long to convert");
  const int length = static_cast<int>(utf16.size());
  // The flag makes a lone surrogate fail the call; without it a substitute character would be
  // written.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::unexpected("text is not valid UTF-16");
  std::string converted(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), length, converted.data(), bytes, nullptr, nullptr);
  return converted;
}

}  // namespace vidloom::win32
