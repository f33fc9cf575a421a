// Waiting on the main thread without blocking it: the thread's messages are
// got, translated and dispatched until a condition holds, so windows stay
// responsive and the engine's completions (delivered as messages) arrive.
//
//   bool created = false;
//   start_creation([&] { created = true; });
//   if (!pump_messages_until([&] { return created; })) ...  // a quit message came first
#pragma once

#include <windows.h>

namespace vidloom::win32 {

// False when a quit message ended the wait before the condition held; the
// quit message is then consumed.
template <typename Condition>
[[nodiscard]] bool pump_messages_until(Condition&& done) {
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace vidloom::win32
