// The process seam of the updater: start a program without waiting, run one
// to its end for its exit status, and end the current process. The real
// launcher is chosen per platform in CMake (`process_launcher_posix.cpp`,
// later `process_launcher_win32.cpp`); tests use a recording one and real
// stub programs.
//
//   ProcessInvocation restart{.program = executable, .arguments = arguments};
//   if (auto started = launcher.start(restart); started) launcher.exit_now(0);
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vidloom {

enum class ProcessOutput : std::uint8_t {
  // The program writes to the current process's standard output and error.
  inherited,
  // Nobody reads what the program writes: both streams go nowhere.
  discarded,
};

struct ProcessInvocation {
  // A path, or a bare name that the system's program search finds.
  std::string program;
  // The arguments after the program itself, each one element. The Windows
  // launcher joins them into one command line; the POSIX one passes them as they are.
  std::vector<std::string> arguments;
  ProcessOutput output = ProcessOutput::inherited;
  // POSIX: a descriptor the program reads as its standard input; -1 leaves
  // it the current process's. The Windows launcher takes none.
  int standard_input = -1;

  friend bool operator==(const ProcessInvocation&, const ProcessInvocation&) = default;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;

  // Starts the program with the current environment and folder and returns
  // at once. The error is the system's text.
  [[nodiscard]] virtual std::expected<void, std::string> start(const ProcessInvocation& invocation) = 0;

  // Runs the program, waits for it to end and returns its exit status.
  [[nodiscard]] virtual std::expected<int, std::string> run(const ProcessInvocation& invocation) = 0;

  // Ends the current process at once with this status: no window is asked,
  // nothing else runs. The real launcher never returns; a recording one does.
  virtual void exit_now(int status) = 0;
};

// The launcher of the system the program runs on, defined in the platform's
// file. It holds no state, so one instance serves every thread.
[[nodiscard]] ProcessLauncher& system_process_launcher();

}  // namespace vidloom
