// Needs kernel32 (FormatMessageW, LocalFree).
#include "platform/system_error_text.hpp"

#include <cstdio>
#include <memory>

#include "platform/utf16.hpp"

namespace vidloom::win32 {
namespace {

// FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text, and LocalFree is the matching
// release.
struct LocalFreeDeleter {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

// The message table's text without its trailing line break;
// empty when the system has none for the code.
std::string message_for(DWORD code) {
  wchar_t* buffer = nullptr;
  // With the allocate flag the buffer argument is the address of a pointer, hence the cast.
  // Inserts are ignored because no arguments are passed for placeholders such as %1.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owner(buffer);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.remove_suffix(1);
  // Text that cannot be converted counts as no message, which leaves the bare code to the caller.
  return to_utf8(text).value_or(std::string());
}

// "Access is denied." and "error 5" give "Access is denied. (error 5)"; an empty message gives
// "error 5".
std::string joined(const std::string& message, const std::string& code) {
  return message.empty() ? code : message + " (" + code + ")";
}

}  // namespace

std::string system_error_text(DWORD code) {
  return joined(message_for(code), "error " + std::to_string(code));
}

std::string hresult_text(HRESULT code) {
  char hex[16];
  // Ten characters and the terminator fit in the 16 bytes.
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return joined(message_for(static_cast<DWORD>(code)), std::string("HRESULT ") + hex);
}

}  // namespace vidloom::win32
