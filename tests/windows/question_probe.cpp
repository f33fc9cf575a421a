// Asks one yes/no question, from a worker thread as the update flow does,
// and prints the answer ("yes" or "no") on standard output:
//   question_probe.exe <title> <message> [owned|error]
// With "error" it shows the error box instead and prints "closed" once it
// is closed.
// With "owned", the main thread first opens a window titled "Question owner"
// and runs its message loop, as the shell's event loop does; the box is owned
// by that window, and the probe also prints whether the window was disabled
// (the box modal to it) while the question was open.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "host/win32/message_box.hpp"
#include "platform/utf16.hpp"

namespace {

using vidloom::win32::YesNoAnswer;

constexpr UINT kAnswered = WM_APP + 1;
constexpr UINT_PTR kWatchTimer = 1;

std::atomic<bool> g_owner_was_disabled{false};

LRESULT CALLBACK owner_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_TIMER && !IsWindowEnabled(window)) g_owner_was_disabled = true;
  return DefWindowProcW(window, message, w, l);
}

HWND open_owner() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = owner_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"QuestionOwner";
  RegisterClassW(&window_class);
  HWND owner = CreateWindowExW(0, L"QuestionOwner", L"Question owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300,
                               200, nullptr, nullptr, window_class.hInstance, nullptr);
  SetTimer(owner, kWatchTimer, 20, nullptr);
  return owner;
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
  if (count != 3 && count != 4) return 2;
  const bool owned = count == 4 && std::wstring(arguments[3]) == L"owned";
  const bool error_box = count == 4 && std::wstring(arguments[3]) == L"error";
  const auto title = vidloom::win32::to_utf8(arguments[1]);
  const auto message = vidloom::win32::to_utf8(arguments[2]);
  if (!title || !message) return 2;

  const DWORD main_thread = GetCurrentThreadId();
  HWND owner = owned ? open_owner() : nullptr;
  std::string answer_text;
  int status = 0;
  std::thread worker([&] {
    if (error_box) {
      const auto closed = vidloom::win32::tell_error(owner, *title, *message);
      answer_text = closed ? "closed" : closed.error();
      status = closed ? 0 : 1;
      PostThreadMessageW(main_thread, kAnswered, 0, 0);
      return;
    }
    const auto answer = vidloom::win32::ask_yes_no(owner, *title, *message);
    if (!answer) {
      answer_text = answer.error();
      status = 1;
    } else {
      answer_text = *answer == YesNoAnswer::Yes ? "yes" : "no";
    }
    PostThreadMessageW(main_thread, kAnswered, 0, 0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != kAnswered) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  worker.join();
  std::fprintf(status == 0 ? stdout : stderr, "%s\n", answer_text.c_str());
  if (owned) std::printf("owner disabled while asked: %s\n", g_owner_was_disabled ? "yes" : "no");
  std::fflush(stdout);
  return status;
}
