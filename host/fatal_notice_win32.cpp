// Windows: a message box of the system's, owned by no window, that waits
// for the user. Needs: user32, kernel32.
#include <windows.h>

#include <string>

#include "host/fatal_notice.hpp"
#include "host/standard_streams.hpp"

namespace vidloom {
namespace {

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring converted(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), size);
  return converted;
}

}  // namespace

void show_fatal_failure_if_unheard(std::string_view app_name, std::string_view description) {
  if (!standard_error_was_missing()) return;
  const std::wstring text = wide(fatal_notice_text(app_name, description));
  const std::wstring title = wide(app_name);
  (void)MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace vidloom
