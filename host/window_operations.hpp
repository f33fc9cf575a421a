// The window operations that the program's own code uses: look a window up
// by label, run a script in its page, close it, show it, and start a task on
// the shared worker pool. The shell implements them; tests use a recorder.
//
//   auto splash = operations.find_window("splashscreen");
//   if (splash) (void)operations.close_window(*splash);
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vidloom {

struct WindowId {
  std::uint64_t value = 0;
  friend auto operator<=>(const WindowId&, const WindowId&) = default;
};

// A copyable reference to a window. It stays valid after the window is gone;
// operations on a gone window do nothing.
struct WindowHandle {
  WindowId id;
  std::string label;
};

enum class ShellError {
  // The event loop has ended, so a request can no longer be handed to it.
  event_loop_gone,
};

[[nodiscard]] std::string_view describe(ShellError error);

using Task = std::function<void()>;

class WindowOperations {
 public:
  virtual ~WindowOperations() = default;

  // The live window with this label, if there is one. Main thread only.
  [[nodiscard]] virtual std::optional<WindowHandle> find_window(std::string_view label) = 0;

  // Runs the text once in the window's page: in the document being loaded
  // while a load is pending, otherwise in the current document, never again
  // in later documents. Any thread; off the main thread it is posted.
  [[nodiscard]] virtual std::expected<void, ShellError> evaluate_script(const WindowHandle& window,
                                                                        std::string script) = 0;

  // Keeps the input guards `scripts`, already evaluated in the window's
  // document, acting in that document as a whole: they run in each of its
  // frames as the frame's document starts, and again when the page rewrites
  // a document (document.open(), a document.write() that opens it); while it
  // is the window's document the engine's own context menu is refused; and
  // the program's own reload after the page's process ended loads a document
  // guarded the same way. A later document of the window's own (a reload by
  // the user, a navigation) is left without them. Any thread; off the main
  // thread it is posted.
  [[nodiscard]] virtual std::expected<void, ShellError> keep_input_guards(const WindowHandle& window,
                                                                          std::vector<std::string> scripts) = 0;

  // Both post a request to the event loop and report success once posted,
  // also when the window is already gone.
  [[nodiscard]] virtual std::expected<void, ShellError> close_window(const WindowHandle& window) = 0;
  [[nodiscard]] virtual std::expected<void, ShellError> show_window(const WindowHandle& window) = 0;

  // Starts the task on the worker pool and returns at once.
  virtual void spawn_task(Task task) = 0;
};

}  // namespace vidloom
