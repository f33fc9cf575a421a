/*
 * Starts programs through spawn and reaps them, in two ways. ChildProcess keeps the read end of a
 * pipe fed by the child's standard output, and read_line cuts lines from it through m_pending;
 * run_program leaves the output alone and blocks until the exit.
 */
#include "tests/updater/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace vidloom::testing {
namespace {

// A negative output_fd leaves standard output inherited. argv must not be empty, and the pointers
// passed on point into its strings.
pid_t spawn(const std::vector<std::string>& argv, int output_fd) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate does not inherit close-on-exec, so the child keeps its standard output while the
  // pipe's original descriptors close.
  if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("could not start " + argv[0]);
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The destructor does not run when a constructor throws, so both ends are closed here.
  try {
    m_pid = spawn(argv, fds[1]);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  m_output = fds[0];
}

ChildProcess::~ChildProcess() {
  ::kill(m_pid, SIGTERM);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  ::close(m_output);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  // One deadline covers the whole call, however many reads a line takes.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Buffered lines come first, so several lines from one read are handed out without polling.
    if (const auto end = m_pending.find('\n'); end != std::string::npos) {
      std::string line = m_pending.substr(0, end);
      m_pending.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{m_output, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[512];
    const auto count = ::read(m_output, buffer, sizeof buffer);
    if (count <= 0) return std::nullopt;
    m_pending.append(buffer, static_cast<std::size_t>(count));
  }
}

bool run_program(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv, -1);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  // A program ended by a signal has no exit status and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vidloom::testing
