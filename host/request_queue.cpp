/*
 * Queues tasks under a mutex but runs them, and wakes the loop, outside it, so a running task may
 * post again.
 */
#include "host/request_queue.hpp"

#include <utility>

namespace vidloom {

RequestQueue::RequestQueue(std::function<void()> wake) : m_wake(std::move(wake)) {}

std::expected<void, ShellError> RequestQueue::post(Task request) {
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return std::unexpected(ShellError::event_loop_gone);
    m_requests.push_back(std::move(request));
    // Only the first post since `drain` last found the queue empty wakes the loop.
    wake = !std::exchange(m_wake_pending, true);
  }
  if (wake) m_wake();
  return {};
}

void RequestQueue::drain() {
  for (;;) {
    Task request;
    {
      std::lock_guard lock(m_mutex);
      if (m_requests.empty()) {
        // Cleared under the lock that saw the queue empty, so no later post goes unnoticed.
        m_wake_pending = false;
        return;
      }
      request = std::move(m_requests.front());
      m_requests.pop_front();
    }
    request();
  }
}

void RequestQueue::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  m_requests.clear();
}

}  // namespace vidloom
