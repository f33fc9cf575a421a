// Shows one progress window on the main thread, as the Win32 backend does,
// moves its bar while it stands, and prints "cancelled" once the user cancels:
//   progress_probe.exe <title>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/win32/progress_window.hpp"
#include "platform/utf16.hpp"

namespace {

constexpr UINT_PTR kStepTimer = 1;

// Has nothing of its own to do: the loop below takes this window's timer messages before they are
// dispatched.
LRESULT CALLBACK timer_owner(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
  if (count != 2) return 2;
  const auto title = vidloom::win32::to_utf8(arguments[1]);
  if (!title) return 2;

  bool cancelled = false;
  auto window = std::make_unique<vidloom::win32::ProgressWindow>(
      nullptr, *title,
      vidloom::ProgressView{.heading = "Downloading Vidloom 1.3.0", .detail = "0 bytes of 45.6 MB", .fraction = 0.0},
      [&] {
        cancelled = true;
        // Makes GetMessageW return 0, which ends the loop below.
        PostQuitMessage(0);
      });
  if (window->handle() == nullptr) return 1;

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = timer_owner;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"ProgressProbeTimer";
  RegisterClassW(&window_class);
  // A message-only window is never shown. Its handle on WM_TIMER tells the probe's ticks from
  // timers of other windows on the same thread.
  HWND timer = CreateWindowExW(0, L"ProgressProbeTimer", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               window_class.hInstance, nullptr);
  SetTimer(timer, kStepTimer, 50, nullptr);
  int step = 0;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == timer) {
      // Runs from 1 to 99, then back to 0, so the bar starts over every 100 ticks, about 5
      // seconds; step 25 gives a fraction of 0.25.
      step = (step + 1) % 100;
      const std::string detail = std::to_string(step * 456 / 10) + " MB of 45.6 MB";
      window->show({.heading = "Downloading Vidloom 1.3.0", .detail = detail, .fraction = step / 100.0});
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The window is destroyed before the line is printed, so whoever reads the output no longer
  // finds it on screen.
  window.reset();
  std::printf("%s\n", cancelled ? "cancelled" : "ended");
  std::fflush(stdout);
  return 0;
}
