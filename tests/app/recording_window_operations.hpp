// A stand-in for the shell's window operations that records every call.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/window_operations.hpp"

namespace vidloom {

// Each request that returns success or an error is kept in calls, in order, as a verb and label
// with its script. Lookups are not recorded, and tasks are stored without being run, so a test has
// to run them itself. Closing a window does not take it out of windows.
class RecordingWindowOperations : public WindowOperations {
 public:
  std::optional<WindowHandle> find_window(std::string_view label) override {
    for (const auto& known : windows) {
      if (known.label == label) return known;
    }
    return std::nullopt;
  }
  std::expected<void, ShellError> evaluate_script(const WindowHandle& window, std::string script) override {
    return record("evaluate " + window.label, std::move(script), fail_evaluations_after);
  }
  std::expected<void, ShellError> keep_input_guards(const WindowHandle& window,
                                                    std::vector<std::string> scripts) override {
    std::string joined;
    // Each script ends in a newline, so "a" and "b" are recorded as "a\nb\n".
    for (const auto& script : scripts) joined += script + "\n";
    return record("keep guards " + window.label, std::move(joined), fail_evaluations_after);
  }
  std::expected<void, ShellError> close_window(const WindowHandle& window) override {
    // A limit of 0 refuses the call, -1 accepts it.
    return record("close " + window.label, {}, loop_gone ? 0 : -1);
  }
  std::expected<void, ShellError> show_window(const WindowHandle& window) override {
    return record("show " + window.label, {}, loop_gone ? 0 : -1);
  }
  void spawn_task(Task task) override {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }

  struct Call {
    std::string what;
    std::string script;
  };

  std::vector<WindowHandle> windows{{WindowId{1}, "main"}, {WindowId{2}, "splashscreen"}};
  std::vector<Call> calls;
  std::vector<Task> tasks;
  // Evaluations fail once this many have been made; -1 never.
  int fail_evaluations_after = -1;
  bool loop_gone = false;
  std::mutex mutex;

 private:
  std::expected<void, ShellError> record(std::string what, std::string script, int fail_after) {
    std::lock_guard lock(mutex);
    // Counted before the push and over calls of every recorded kind: with a limit of 2 the first
    // two succeed and the third fails. A refused call is recorded as well.
    const int made = static_cast<int>(calls.size());
    calls.push_back({std::move(what), std::move(script)});
    if (fail_after >= 0 && made >= fail_after) return std::unexpected(ShellError::event_loop_gone);
    return {};
  }
};

}  // namespace vidloom
