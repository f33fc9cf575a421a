// Needs user32 (MessageBoxW).
#include "host/win32/message_box.hpp"

#include <future>
#include <system_error>
#include <thread>

#include "platform/system_error_text.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {

namespace {

// The box's result, from a short-lived thread of its own.
std::expected<int, std::string> message_box(HWND owner, std::string_view title, std::string_view message, UINT type) {
  // Both texts are converted before the thread starts, so text that cannot be converted is an
  // error and no box appears.
  auto wide_title = to_utf16(title);
  if (!wide_title) return std::unexpected("the message box title " + wide_title.error());
  auto wide_message = to_utf16(message);
  if (!wide_message) return std::unexpected("the message box text " + wide_message.error());

  // The promise moves into the box's thread and the future stays here; the answer or the error
  // crosses over this pair.
  std::promise<std::expected<int, std::string>> answer;
  auto answered = answer.get_future();
  try {
    std::thread box([answer = std::move(answer), owner, type, title = std::move(*wide_title),
                     text = std::move(*wide_message)]() mutable {
      const int result = MessageBoxW(owner, text.c_str(), title.c_str(), type);
      // MessageBoxW gives 0 only when it fails. The last error belongs to the thread that made the
      // call, so it is read here and not after the join.
      if (result == 0) {
        answer.set_value(std::unexpected(system_error_text(GetLastError())));
      } else {
        answer.set_value(result);
      }
    });
    // A std::thread destroyed while still joinable ends the program. After the join the answer is
    // set, so `get` does not wait.
    box.join();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("cannot start the message box thread: ") + error.what());
  }
  return answered.get();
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
