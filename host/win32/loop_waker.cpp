// Needs user32 (RegisterClassExW, CreateWindowExW with HWND_MESSAGE, PostMessageW).
#include "host/win32/loop_waker.hpp"

#include <algorithm>

#include "host/win32/system_boundary.hpp"
#include "platform/system_error_text.hpp"

namespace vidloom::win32 {
namespace {

constexpr wchar_t kClassName[] = L"VidloomLoopWaker";
// Posted only to the waker's own window, where `procedure` turns it into one call of `m_on_wake`.
constexpr UINT kWake = WM_APP + 0x100;

}  // namespace

std::expected<std::unique_ptr<LoopWaker>, std::string> LoopWaker::create(std::function<void()> on_wake) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  // A second waker in the same process finds the class already there. That is no failure: the
  // class is the same, and each window leads to its own object through GWLP_USERDATA.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("cannot register the loop's window class: " + system_error_text(GetLastError()));
  }
  std::unique_ptr<LoopWaker> waker(new LoopWaker(std::move(on_wake)));
  waker->m_window =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
  if (waker->m_window == nullptr) {
    return std::unexpected("cannot create the loop's window: " + system_error_text(GetLastError()));
  }
  // Messages sent while CreateWindowExW runs find no pointer yet and so never reach a half-made
  // object. The pointer stays right after the return, since moving the unique_ptr does not move
  // the object.
  SetWindowLongPtrW(waker->m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(waker.get()));
  return waker;
}

LoopWaker::~LoopWaker() {
  if (m_window != nullptr) {
    // Cleared first, so that a message arriving during DestroyWindow finds no object to call.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
}

bool LoopWaker::wake() const {
  return PostMessageW(m_window, kWake, 0, 0) != FALSE;
}

void LoopWaker::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  const UINT_PTR timer = m_next_timer++;
  // Clamped before the cast, so that a negative delay cannot wrap to a huge one: -5 and 0 both
  // become 10 ms.
  const auto milliseconds = static_cast<UINT>(
      std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
  m_timers.emplace(timer, std::move(task));
  if (SetTimer(m_window, timer, milliseconds, nullptr) == 0) {
    // No timer to be had: not lost, only early.
    KillTimer(m_window, timer);
    // Takes the same way as a real timer: the id in `w` leads `timer_due` to the stored task.
    PostMessageW(m_window, WM_TIMER, timer, 0);
  }
}

void LoopWaker::timer_due(UINT_PTR timer) {
  // A window timer repeats until it is killed; this makes it run once.
  KillTimer(m_window, timer);
  const auto found = m_timers.find(timer);
  if (found == m_timers.end()) return;
  // The task leaves the map before it runs, so it may call `run_after` itself, and a task that
  // throws leaves no entry behind.
  auto task = std::move(found->second);
  m_timers.erase(found);
  task();
}

LRESULT CALLBACK LoopWaker::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_TIMER) {
    if (auto* waker = reinterpret_cast<LoopWaker*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      at_system_boundary([&] { waker->timer_due(static_cast<UINT_PTR>(w)); });
    }
    return 0;
  }
  if (message == kWake) {
    if (auto* waker = reinterpret_cast<LoopWaker*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      // No exception leaves through the window procedure.
      at_system_boundary([&] { waker->m_on_wake(); });
    }
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace vidloom::win32
