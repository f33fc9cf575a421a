// Wakes the event loop on the main thread from any thread: a message-only
// window of the main thread whose one message runs a function there. The
// request queue gives it the function that drains the queue. Its timers are
// the loop's one way to run something later.
//
//   auto waker = LoopWaker::create([&queue] { queue.drain(); });
//   RequestQueue queue([&] { waker->wake(); });
#pragma once

#include <windows.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vidloom::win32 {

class LoopWaker {
 public:
  // On the main thread, before the loop runs; `on_wake` then runs there,
  // inside the loop's message dispatch, once for every wake.
  [[nodiscard]] static std::expected<std::unique_ptr<LoopWaker>, std::string> create(std::function<void()> on_wake);

  ~LoopWaker();
  LoopWaker(const LoopWaker&) = delete;
  LoopWaker& operator=(const LoopWaker&) = delete;

  // From any thread. False when the message could not be posted (the window
  // is gone, or the thread's message queue is full).
  [[nodiscard]] bool wake() const;

  // Main thread: runs `task` once, inside the loop's message dispatch, after
  // `delay` (a timer of the window; the system's timers are no more exact
  // than about 10 ms). A timer the system refuses runs the task at the next wake.
  void run_after(std::chrono::milliseconds delay, std::function<void()> task);

 private:
  explicit LoopWaker(std::function<void()> on_wake) : m_on_wake(std::move(on_wake)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void timer_due(UINT_PTR timer);

  std::function<void()> m_on_wake;
  HWND m_window = nullptr;
  std::map<UINT_PTR, std::function<void()>> m_timers;
  UINT_PTR m_next_timer = 1;
};

}  // namespace vidloom::win32
