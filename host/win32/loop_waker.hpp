// Wakes the event loop on the main thread from any thread: a message-only
// window of the main thread whose one message runs a function there. The
// request queue gives it the function that drains the queue.
//
//   auto waker = LoopWaker::create([&queue] { queue.drain(); });
//   RequestQueue queue([&] { waker->wake(); });
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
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

 private:
  explicit LoopWaker(std::function<void()> on_wake) : m_on_wake(std::move(on_wake)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  std::function<void()> m_on_wake;
  HWND m_window = nullptr;
};

}  // namespace vidloom::win32
