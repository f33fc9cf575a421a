// The program's own drop target: no drag-and-drop from outside the program
// reaches a page, neither files nor text. Dragged files are reported as
// hover, drop and cancel notices with their full paths. Needs: gtk+-3.0.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace vidloom {

struct FileDropNotices {
  // Paths are empty for anything that is not a file list.
  std::function<void(std::vector<std::string> paths)> hover;
  std::function<void(std::vector<std::string> paths)> drop;
  // Only for a drag that carried files.
  std::function<void()> cancel;
  // What the target's own code threw inside a signal (it is kept from GLib).
  std::function<void(const char* what)> failed;
};

class FileDropTarget {
 public:
  // Takes the engine's own drop handling away from `view` and receives every
  // drag over `area` (an ancestor of the view) instead.
  FileDropTarget(GtkWidget* view, GtkWidget* area, FileDropNotices notices);
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

  void report_failure(const char* what) const {
    if (m_notices.failed) m_notices.failed(what);
  }

 private:
  static gboolean on_motion(FileDropTarget& target, GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                            guint time);
  static void on_leave(FileDropTarget& target, GtkWidget* widget, GdkDragContext* context, guint time);
  static gboolean on_drop(FileDropTarget& target, GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                          guint time);
  static void on_data(FileDropTarget& target, GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                      GtkSelectionData* data, guint info, guint time);

  [[nodiscard]] static bool offers_files(GdkDragContext* context);

  FileDropNotices m_notices;
  GdkDragContext* m_current = nullptr;
  bool m_has_files = false;
  bool m_dropping = false;
};

}  // namespace vidloom
