// A helper program started by a test, with its standard output readable line
// by line; it is stopped and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vidloom::testing {

class ChildProcess {
 public:
  // Looks the program up on PATH. Throws when it cannot be started.
  explicit ChildProcess(std::vector<std::string> argv);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its output without the line feed, or nothing when none
  // arrives in time or the output ends.
  [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds timeout);

 private:
  pid_t m_pid = -1;
  int m_output = -1;
  std::string m_pending;
};

// Runs the program to its end; true when it exited with status 0.
[[nodiscard]] bool run_program(const std::vector<std::string>& argv);

}  // namespace vidloom::testing
