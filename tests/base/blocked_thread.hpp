// For the tests of code that waits: whether another thread of this process
// sleeps in a given system call, which shows that it has got as far as its
// wait (for a socket, for its next task) and does nothing more until woken.
// Linux only: read from /proc.
//
//   const pid_t reader = ::gettid();  // on the thread that will wait
//   ASSERT_TRUE(testing::wait_until_blocked_in(reader, {SYS_poll, SYS_ppoll}));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>

namespace vidloom::testing {

// The thread sleeps in one of the calls. The kernel names the call only of a
// thread that is not running; of a running one it says "running".
[[nodiscard]] inline bool blocked_in(pid_t thread, std::initializer_list<long> calls) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;
  for (const long call : calls) {
    if (number == call) return true;
  }
  return false;
}

// Looks every millisecond; false when the thread is not seen so before the deadline.
[[nodiscard]] inline bool wait_until_blocked_in(pid_t thread, std::initializer_list<long> calls,
                                                std::chrono::seconds patience = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!blocked_in(thread, calls)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vidloom::testing
