// Keeps Wine's desktop open for a whole test run. Wine ends its desktop
// process (explorer.exe /desktop) a moment after the last program with a
// window has gone, and starts it again for the next one; tests that come and
// go one after another then each wait for a new desktop, and a desktop that
// ends while another test's program starts takes that program down with it.
// This program holds one hidden window until it is ended:
//   wine desktop_keeper.exe &   ...tests...   kill $!
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Never shown: no test that looks for windows by title or on screen sees it.
  const HWND window = CreateWindowExW(0, L"STATIC", L"Vidloom test desktop keeper", WS_POPUP, 0, 0, 1, 1, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
