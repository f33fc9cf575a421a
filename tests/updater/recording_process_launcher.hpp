// A process launcher that starts nothing: it records each call in order and
// answers with the results a test set up, by default a successful start and
// exit status 0. Its `exit_now` returns.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "updater/install/process_launcher.hpp"

namespace vidloom::testing {

// One recorded call. An exit carries just a status and an empty invocation, the other two kinds
// just an invocation and status 0, so comparing all fields is exact for each kind.
struct ProcessCall {
  enum class Kind : std::uint8_t { start, run, exit_now };
  Kind kind;
  ProcessInvocation invocation;
  // The status given to exit_now.
  int status = 0;

  friend bool operator==(const ProcessCall&, const ProcessCall&) = default;
};

// The launcher below records through this and the next two functions, so a test that builds its
// expected calls with them gets the same shape.
inline ProcessCall started(ProcessInvocation invocation) {
  return {ProcessCall::Kind::start, std::move(invocation)};
}
inline ProcessCall ran(ProcessInvocation invocation) {
  return {ProcessCall::Kind::run, std::move(invocation)};
}
inline ProcessCall exited(int status) {
  return {ProcessCall::Kind::exit_now, {}, status};
}

inline void PrintTo(const ProcessCall& call, std::ostream* out) {
  // Indexed by the value of the kind, so the order must follow the enumeration.
  constexpr const char* kKinds[] = {"start", "run", "exit_now"};
  *out << kKinds[static_cast<int>(call.kind)];
  if (call.kind == ProcessCall::Kind::exit_now) {
    *out << '(' << call.status << ')';
    return;
  }
  *out << " [" << call.invocation.program << ']';
  // The brackets make empty arguments and those with spaces visible in a failure message.
  for (const auto& argument : call.invocation.arguments) *out << " [" << argument << ']';
  if (call.invocation.output == ProcessOutput::discarded) *out << " (output discarded)";
}

class RecordingProcessLauncher final : public ProcessLauncher {
 public:
  // A test may replace these two to answer differently. They must hold a function, as calling an
  // empty one throws. The empty braces returned here mean success.
  std::function<std::expected<void, std::string>(const ProcessInvocation&)> on_start =
      [](const ProcessInvocation&) -> std::expected<void, std::string> { return {}; };
  std::function<std::expected<int, std::string>(const ProcessInvocation&)> on_run =
      [](const ProcessInvocation&) -> std::expected<int, std::string> { return 0; };

  std::expected<void, std::string> start(const ProcessInvocation& invocation) override {
    // Recorded before the answer is asked for, so a failed call is listed too, and a function that
    // looks at calls() finds its own call last.
    m_calls.push_back(started(invocation));
    return on_start(invocation);
  }
  std::expected<int, std::string> run(const ProcessInvocation& invocation) override {
    m_calls.push_back(ran(invocation));
    return on_run(invocation);
  }
  // As this returns, the code after an exit goes on running in a test, and the test can then check
  // the list.
  void exit_now(int status) override { m_calls.push_back(exited(status)); }

  // A reference to the live list: calls made later appear in it too.
  [[nodiscard]] const std::vector<ProcessCall>& calls() const { return m_calls; }

 private:
  std::vector<ProcessCall> m_calls;
};

}  // namespace vidloom::testing
