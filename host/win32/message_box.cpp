// Needs user32 (MessageBoxW).
#include "host/win32/message_box.hpp"

#include "platform/system_error_text.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {

namespace {

// The box's result; the box runs its own message loop on the calling thread.
std::expected<int, std::string> message_box(HWND owner, std::string_view title, std::string_view message, UINT type) {
  auto wide_title = to_utf16(title);
  if (!wide_title) return std::unexpected("the message box title " + wide_title.error());
  auto wide_message = to_utf16(message);
  if (!wide_message) return std::unexpected("the message box text " + wide_message.error());
  const int result = MessageBoxW(owner, wide_message->c_str(), wide_title->c_str(), type);
  if (result == 0) return std::unexpected(system_error_text(GetLastError()));
  return result;
}

}  // namespace

std::expected<YesNoAnswer, std::string> ask_yes_no(HWND owner, std::string_view title, std::string_view message) {
  auto result = message_box(owner, title, message, MB_YESNO | MB_ICONINFORMATION);
  // A box that could not be shown stays an error and is not taken for a No.
  if (!result) return std::unexpected(result.error());
  return *result == IDYES || *result == IDOK ? YesNoAnswer::Yes : YesNoAnswer::No;
}

std::expected<void, std::string> tell_error(HWND owner, std::string_view title, std::string_view message) {
  auto result = message_box(owner, title, message, MB_OK | MB_ICONERROR);
  if (!result) return std::unexpected(result.error());
  return {};
}

}  // namespace vidloom::win32
