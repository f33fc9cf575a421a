// POSIX: posix_spawnp, waitpid and _exit.
//
// A program started without waiting gets a session of its own, so that it
// outlives this process and its terminal; a detached thread waits for it, so
// that it leaves no zombie however long this process runs on. (Ignoring
// SIGCHLD would reap as well, but would take exit statuses away from every
// other wait in the process.)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "updater/install/process_launcher.hpp"

extern char** environ;

namespace vidloom {
namespace {

enum class Session : std::uint8_t { shared, own };

std::string system_text(int error) {
  return std::generic_category().message(error);
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&m_attributes);
    posix_spawn_file_actions_init(&m_actions);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&m_actions);
    posix_spawnattr_destroy(&m_attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  posix_spawnattr_t* attributes() { return &m_attributes; }
  posix_spawn_file_actions_t* actions() { return &m_actions; }

 private:
  posix_spawnattr_t m_attributes;
  posix_spawn_file_actions_t m_actions;
};

std::expected<pid_t, std::string> spawn(const ProcessInvocation& invocation, Session session) {
  std::vector<char*> argv;
  argv.reserve(invocation.arguments.size() + 2);
  argv.push_back(const_cast<char*>(invocation.program.c_str()));
  for (const auto& argument : invocation.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnAttributes spawn_attributes;
  // The program starts with default signal handling and nothing blocked,
  // whatever this thread had set.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(spawn_attributes.attributes(), &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(spawn_attributes.attributes(), &signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (session == Session::own) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(spawn_attributes.attributes(), flags);

  if (invocation.standard_input >= 0) {
    posix_spawn_file_actions_adddup2(spawn_attributes.actions(), invocation.standard_input, STDIN_FILENO);
  }
  if (invocation.output == ProcessOutput::discarded) {
    posix_spawn_file_actions_addopen(spawn_attributes.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(spawn_attributes.actions(), STDOUT_FILENO, STDERR_FILENO);
  }

  pid_t pid = -1;
  const int failed =
      posix_spawnp(&pid, argv.front(), spawn_attributes.actions(), spawn_attributes.attributes(), argv.data(), environ);
  if (failed != 0) return std::unexpected(system_text(failed));
  return pid;
}

// The exit status, or 128 + the signal number for a program a signal ended,
// as shells report it.
std::expected<int, std::string> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(system_text(errno));
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

class PosixProcessLauncher final : public ProcessLauncher {
 public:
  std::expected<void, std::string> start(const ProcessInvocation& invocation) override {
    auto pid = spawn(invocation, Session::own);
    if (!pid) return std::unexpected(pid.error());
    try {
      std::thread([pid = *pid] { (void)wait_for(pid); }).detach();
    } catch (const std::system_error&) {
      // Without a thread the program still runs; it stays a zombie once it
      // ends, until this process ends too.
    }
    return {};
  }

  std::expected<int, std::string> run(const ProcessInvocation& invocation) override {
    auto pid = spawn(invocation, Session::shared);
    if (!pid) return std::unexpected(pid.error());
    return wait_for(*pid);
  }

  void exit_now(int status) override {
    std::fflush(nullptr);
    ::_exit(status);
  }
};

}  // namespace

ProcessLauncher& system_process_launcher() {
  static PosixProcessLauncher launcher;
  return launcher;
}

}  // namespace vidloom
