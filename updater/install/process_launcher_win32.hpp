// The Windows process launcher behind the updater's process seam: programs
// are started with CreateProcessW from one command line, joined from the
// program and its arguments by the Windows command-line convention.
//
//   Win32ProcessLauncher launcher(join_windows_command_line);
//   launcher.run({.program = "schtasks", .arguments = {"/QUERY", "/TN", task_name}});
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/install/process_launcher.hpp"

namespace vidloom::win32 {

// Joins a program and its arguments into one UTF-8 command line that the
// started program's parser splits back into exactly these elements.
using CommandLineJoiner =
    std::function<std::string(const std::string& program, const std::vector<std::string>& arguments)>;

class Win32ProcessLauncher final : public ProcessLauncher {
 public:
  explicit Win32ProcessLauncher(CommandLineJoiner join) : m_join(std::move(join)) {}

  // A bare program name is found by the system's program search; a full path
  // is started as it stands.
  [[nodiscard]] std::expected<void, std::string> start(const ProcessInvocation& invocation) override;

  // The program's standard output and error are read through one pipe and
  // dropped, so that a console program opens no window of its own.
  [[nodiscard]] std::expected<int, std::string> run(const ProcessInvocation& invocation) override;

  [[noreturn]] void exit_now(int status) override;

 private:
  CommandLineJoiner m_join;
};

}  // namespace vidloom::win32
