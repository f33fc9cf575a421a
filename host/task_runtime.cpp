#include "host/task_runtime.hpp"

#include <exception>
#include <iostream>
#include <thread>

namespace vidloom {

void TaskRuntime::spawn(Task task) {
  bool start_worker = false;
  {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    // Tasks queued ahead of this one will each take an idle worker first.
    if (m_idle < m_tasks.size()) {
      ++m_workers;
      start_worker = true;
    }
  }
  if (start_worker) {
    // The workers outlive this object only at process exit, which ends them.
    std::thread([this] { work(); }).detach();
  } else {
    m_ready.notify_one();
  }
}

TaskRuntime::~TaskRuntime() {
  std::unique_lock lock(m_mutex);
  m_stopping = true;
  m_ready.notify_all();
  m_stopped.wait(lock, [this] { return m_workers == 0; });
}

std::size_t TaskRuntime::worker_count() const {
  std::lock_guard lock(m_mutex);
  return m_workers;
}

void TaskRuntime::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(m_mutex);
      ++m_idle;
      m_ready.wait(lock, [this] { return !m_tasks.empty() || m_stopping; });
      --m_idle;
      if (m_tasks.empty()) {
        --m_workers;
        m_stopped.notify_all();
        return;
      }
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    try {
      task();
    } catch (const std::exception& error) {
      std::cerr << "task failed: " << error.what() << '\n';
    } catch (...) {
      std::cerr << "task failed\n";
    }
  }
}

}  // namespace vidloom
