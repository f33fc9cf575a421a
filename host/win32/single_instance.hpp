// The program's one instance in the user's session on Windows: a named
// mutex in the session's namespace ("Local\") says that an instance runs,
// and a message-only window of that instance takes the arguments of a later
// start as a WM_COPYDATA message. Needs: kernel32, user32.
//
//   SingleInstance instance(L"com.vidloom.app", [](std::vector<std::string> arguments) { ... });
//   if (instance.claim(arguments) == InstanceClaim::handed_over) return;  // the running one has them
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "host/native_backend.hpp"

namespace vidloom::win32 {

class SingleInstance {
 public:
  // Main thread of the running instance, from inside its message loop.
  using LaterStart = std::function<void(std::vector<std::string> arguments)>;

  SingleInstance(std::wstring identifier, LaterStart later_start);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Main thread, once. `first` when this process is now the instance (also
  // when the running one could not be reached, with a line on standard
  // error); `handed_over` once the running instance took `arguments`.
  [[nodiscard]] InstanceClaim claim(const std::vector<std::string>& arguments);
  // Any thread: a later start no longer finds this instance running.
  void give_up();

  // The window's messages; for its window procedure.
  LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l);

 private:
  std::wstring m_identifier;
  LaterStart m_later_start;
  std::atomic<HANDLE> m_mutex = nullptr;
  HWND m_window = nullptr;
};

}  // namespace vidloom::win32
