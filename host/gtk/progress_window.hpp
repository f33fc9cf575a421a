// The progress window of the GTK shell: a small dialog owned by a window
// (transient for it) but not modal, with a heading, a detail line, a bar and
// Cancel. Needs: gtk+-3.0.
//
//   ProgressWindow window(owner, "Updating Vidloom", view, [] { /* cancelled */ });
//   window.show(next_view);
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "host/progress_view.hpp"

namespace vidloom {

class ProgressWindow {
 public:
  // `cancelled` runs for Cancel, Escape and the close button; the window
  // stays until it is destroyed with this object.
  ProgressWindow(GtkWindow* owner, const std::string& title, const ProgressView& view, std::function<void()> cancelled);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void show(const ProgressView& view);
  void set_owner(GtkWindow* owner);

 private:
  GtkWidget* m_dialog = nullptr;
  GtkLabel* m_heading = nullptr;
  GtkLabel* m_detail = nullptr;
  GtkProgressBar* m_bar = nullptr;
};

}  // namespace vidloom
