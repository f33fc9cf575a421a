// Where the system calls the Win32 backend's own code back (a window
// procedure, a COM or OLE callback, a timer of the loop's window): no
// exception may go back through it. What that code throws (its own glue
// running out of memory, say) is told to one failure handler, which the
// backend points at the core's fatal path while it runs, and the system gets
// the answer for a failure. The backend's one such guard: the core guards its
// own events, so nothing else is caught.
//
//   HRESULT Invoke(Arguments... arguments) override {
//     return at_system_boundary(HRESULT{E_FAIL}, [&] { return m_function(arguments...); });
//   }
#pragma once

#include <exception>
#include <functional>
#include <string_view>
#include <type_traits>

namespace vidloom::win32 {

// Any thread. Without a handler (none set, or set back to none), the failure
// is written to standard error.
void set_system_boundary_failure(std::function<void(std::string_view what)> failed);
void system_boundary_failed(std::string_view what) noexcept;

template <typename Result, typename F>
Result at_system_boundary(Result on_failure, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    system_boundary_failed(error.what());
  } catch (...) {
    system_boundary_failed("unknown failure");
  }
  return on_failure;
}

template <typename F>
void at_system_boundary(F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    system_boundary_failed(error.what());
  } catch (...) {
    system_boundary_failed("unknown failure");
  }
}

}  // namespace vidloom::win32
