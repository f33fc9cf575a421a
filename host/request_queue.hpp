// The queue of requests that other threads post to the event loop. One FIFO,
// drained on the main thread, so requests run in the order they were posted.
#pragma once

#include <deque>
#include <expected>
#include <functional>
#include <mutex>

#include "host/window_operations.hpp"

namespace vidloom {

class RequestQueue {
 public:
  // `wake` is called (from the posting thread) when the queue goes from empty
  // to non-empty; it must arrange for `drain` to run on the main thread.
  explicit RequestQueue(std::function<void()> wake);

  [[nodiscard]] std::expected<void, ShellError> post(Task request);

  // Runs every queued request, including those posted while draining, in
  // posting order. Main thread only.
  void drain();

  // After this, `post` fails with `event_loop_gone` and queued requests are dropped.
  void close();

 private:
  std::function<void()> m_wake;
  std::mutex m_mutex;
  std::deque<Task> m_requests;
  bool m_wake_pending = false;
  bool m_closed = false;
};

}  // namespace vidloom
