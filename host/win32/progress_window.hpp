// The progress window of the Win32 shell: a small window owned by another
// (or by none) but not modal, with a heading, a progress bar control, a
// detail line and a Cancel button. It lives on the thread that made it,
// which must run a message loop.
//
//   ProgressWindow window(owner, "Updating Vidloom", view, [] { /* cancelled */ });
//   window.show(next_view);
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "host/progress_view.hpp"

namespace vidloom::win32 {

class ProgressWindow {
 public:
  // `cancelled` runs for Cancel, Escape and the close button; the window
  // stays until it is destroyed with this object.
  ProgressWindow(HWND owner, const std::string& title, const ProgressView& view, std::function<void()> cancelled);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void show(const ProgressView& view);
  void set_owner(HWND owner);
  [[nodiscard]] HWND handle() const { return m_window; }

  // The window procedure's way back to the object.
  LRESULT handle_message(UINT message, WPARAM w, LPARAM l);

 private:
  HWND m_window = nullptr;
  HWND m_heading = nullptr;
  HWND m_bar = nullptr;
  HWND m_detail = nullptr;
  HWND m_cancel = nullptr;
  HFONT m_font = nullptr;
  std::function<void()> m_cancelled;
};

}  // namespace vidloom::win32
