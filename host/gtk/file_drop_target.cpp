// The program's drop target. Needs: gtk+-3.0.
#include "host/gtk/file_drop_target.hpp"

#include <memory>

#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/signal_handler.hpp"

namespace vidloom {
namespace {

// The one target type registered and asked for below. A drag that does not offer it counts as
// carrying no files, even if it holds text that looks like a path.
constexpr const char* kUriList = "text/uri-list";

std::vector<std::string> paths_from(GtkSelectionData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || gtk_selection_data_get_length(data) < 0) return paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

FileDropTarget::FileDropTarget(GtkWidget* view, GtkWidget* area, FileDropNotices notices)
    : m_notices(std::move(notices)) {
  // GTK offers a drag to the innermost drop site under the pointer, so while the view is one,
  // `area` would not see drags over the page.
  gtk_drag_dest_unset(view);
  const GtkTargetEntry targets[] = {{const_cast<gchar*>(kUriList), 0, 0}};
  // No default behaviour: every step is handled below, so text drags are
  // refused instead of reaching the engine.
  gtk_drag_dest_set(area, static_cast<GtkDestDefaults>(0), targets, 1, GDK_ACTION_COPY);
  // The handlers keep a plain pointer to this object, so it must stay in place for as long as
  // `area` can emit signals.
  connect_signal<on_motion>(area, "drag-motion", this);
  connect_signal<on_leave>(area, "drag-leave", this);
  connect_signal<on_drop>(area, "drag-drop", this);
  connect_signal<on_data>(area, "drag-data-received", this);
}

bool FileDropTarget::offers_files(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    GCharPtr name(gdk_atom_name(GDK_POINTER_TO_ATOM(target->data)));
    if (name && g_strcmp0(name.get(), kUriList) == 0) return true;
  }
  return false;
}

gboolean FileDropTarget::on_motion(FileDropTarget& self, GtkWidget* widget, GdkDragContext* context, gint, gint,
                                   guint time) {
  FileDropTarget* target = &self;
  if (target->m_current != context) {
    // A new drag has entered: read its file list for the hover notice.
    target->m_current = context;
    target->m_has_files = offers_files(context);
    target->m_dropping = false;
    if (target->m_has_files) {
      // The answer comes later, in `on_data`. Since `m_dropping` is false by then, the paths go
      // out as a hover.
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
    } else if (target->m_notices.hover) {
      target->m_notices.hover({});
    }
  }
  // Each motion needs its own status, not just the first. Action 0 refuses the drag.
  gdk_drag_status(context, target->m_has_files ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
  return TRUE;
}

void FileDropTarget::on_leave(FileDropTarget& self, GtkWidget*, GdkDragContext* context, guint) {
  FileDropTarget* target = &self;
  // GTK also sends a leave right before a drop; the shell core holds a cancel
  // back until it knows no drop followed.
  if (target->m_dropping || target->m_current != context) return;
  target->m_current = nullptr;
  if (target->m_has_files && target->m_notices.cancel) target->m_notices.cancel();
}

gboolean FileDropTarget::on_drop(FileDropTarget& self, GtkWidget* widget, GdkDragContext* context, gint, gint,
                                 guint time) {
  FileDropTarget* target = &self;
  if (!offers_files(context)) {
    target->m_current = nullptr;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  target->m_current = context;
  // Set before the request, because it is how `on_data` tells a drop's list from a hover's.
  target->m_dropping = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void FileDropTarget::on_data(FileDropTarget& self, GtkWidget*, GdkDragContext* context, gint, gint,
                             GtkSelectionData* data, guint, guint time) {
  FileDropTarget* target = &self;
  auto paths = paths_from(data);
  if (target->m_dropping) {
    target->m_dropping = false;
    target->m_current = nullptr;
    // The drag is finished before the notice goes out. FALSE keeps the source from deleting its
    // files, as the drop is a copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
    if (target->m_notices.drop) target->m_notices.drop(std::move(paths));
    return;
  }
  if (target->m_notices.hover) target->m_notices.hover(std::move(paths));
}

}  // namespace vidloom
