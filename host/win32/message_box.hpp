// The yes/no question of the update flow: a Windows message box with the Yes
// and No buttons and the information icon, modal to its owner window. It
// blocks the calling thread, whose messages the box pumps meanwhile: the
// backend calls it on a thread of the box's own, so the event loop on the
// main thread goes on.
//
//   auto answer = ask_yes_no(owner, "Ready to Restart", "The installation was successful, ...");
//   if (answer && *answer == YesNoAnswer::Yes) restart_program();
#pragma once

#include <windows.h>

#include <expected>
#include <string>
#include <string_view>

namespace vidloom::win32 {

enum class YesNoAnswer { Yes, No };

// Blocks until the user answers. Yes (or OK) is Yes; closing the box or any
// other result is No. The error tells why no box could be shown. A null
// owner gives a box of its own.
[[nodiscard]] std::expected<YesNoAnswer, std::string> ask_yes_no(HWND owner, std::string_view title,
                                                                 std::string_view message);

// A box with OK and the error icon, shown the same way; blocks until it is
// closed.
[[nodiscard]] std::expected<void, std::string> tell_error(HWND owner, std::string_view title, std::string_view message);

}  // namespace vidloom::win32
