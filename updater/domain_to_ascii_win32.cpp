// Windows: the system's IDN conversion (IdnToAscii), which applies the
// Unicode IDNA mapping. Needs: normaliz (kernel32 on current systems).
#include <windows.h>

#include "updater/domain_to_ascii.hpp"

namespace vidloom {
namespace {

// Converts in two calls, the first measuring and the second filling. Empty text returns early
// because `MultiByteToWideChar` fails on a length of zero, which would be reported as bad UTF-8.
std::expected<std::wstring, std::string> widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::unexpected(std::string("not UTF-8"));
  // The source length is passed explicitly, so `size` counts no terminator and the string has
  // exactly the converted length.
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  const auto refused = [&](std::string_view why) {
    return std::unexpected("the domain `" + std::string(domain) + "` is not valid: " + std::string(why));
  };
  auto wide = widen(domain);
  if (!wide) return refused(wide.error());
  // Measures first, like `widen`. `bücher.example`, for instance, becomes `xn--bcher-kva.example`,
  // so the result can be longer than the input.
  const int size = IdnToAscii(0, wide->data(), static_cast<int>(wide->size()), nullptr, 0);
  if (size <= 0) return refused("the system's IDN conversion refused it");
  std::wstring ascii(static_cast<std::size_t>(size), L'\0');
  if (IdnToAscii(0, wide->data(), static_cast<int>(wide->size()), ascii.data(), size) <= 0) {
    return refused("the system's IDN conversion refused it");
  }
  std::string result;
  result.reserve(ascii.size());
  for (const wchar_t c : ascii) {
    // Guards the cast below, which would otherwise silently cut a wide character down to one byte.
    if (c > 0x7F) return refused("the conversion left characters outside ASCII");
    result.push_back(static_cast<char>(c));
  }
  return result;
}

}  // namespace vidloom
