// The worker pool that runs the program's background tasks. Tasks may block
// their worker (the splash hand-over sleeps, HTTP requests are synchronous),
// so the pool starts a new worker whenever a task arrives and none is idle:
// two blocking tasks never wait for each other. Workers are created with the
// first task and end with the process.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "host/window_operations.hpp"

namespace vidloom {

class TaskRuntime {
 public:
  TaskRuntime() = default;
  // Waits for the running tasks to end and stops the workers. The program's
  // own runtime is never destroyed: its workers end with the process.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts the task and returns at once. A task that throws ends only itself.
  void spawn(Task task);

  [[nodiscard]] std::size_t worker_count() const;

 private:
  void work();

  mutable std::mutex m_mutex;
  std::condition_variable m_ready;
  std::condition_variable m_stopped;
  bool m_stopping = false;
  std::deque<Task> m_tasks;
  std::size_t m_workers = 0;
  std::size_t m_idle = 0;
};

}  // namespace vidloom
