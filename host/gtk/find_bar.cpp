/*
 * Drives the web view's find controller from a small search entry in a frame that floats over the
 * page. Typing, opening the bar and the keys handled here all end in calls on that one controller,
 * so the entry holds the text and the engine holds the current match. The bar starts hidden, and
 * stepping to a match while it is hidden opens it instead. The signals carry a bare pointer to
 * this object, which must stay in place while the entry can emit them.
 */
#include "host/gtk/find_bar.hpp"

namespace vidloom {
namespace {

constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

}  // namespace

FindBar::FindBar(WebKitWebView* view) : m_view(view) {
  m_bar = gtk_frame_new(nullptr);
  m_entry = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 28);
  gtk_container_add(GTK_CONTAINER(m_bar), m_entry);
  gtk_widget_set_halign(m_bar, GTK_ALIGN_END);
  gtk_widget_set_valign(m_bar, GTK_ALIGN_START);
  gtk_widget_set_margin_top(m_bar, 8);
  gtk_widget_set_margin_end(m_bar, 16);
  // Keeps a show-all on a parent from revealing the bar, so open() has to show the entry and the
  // frame itself.
  gtk_widget_set_no_show_all(m_bar, TRUE);
  g_signal_connect(m_entry, "search-changed", G_CALLBACK(on_search_changed), this);
  g_signal_connect(m_entry, "key-press-event", G_CALLBACK(on_key_press), this);
}

void FindBar::open() {
  gtk_widget_show(m_entry);
  gtk_widget_show(m_bar);
  gtk_widget_grab_focus(m_entry);
  search();
}

void FindBar::close() {
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(m_view));
  gtk_widget_hide(m_bar);
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void FindBar::find_next() {
  if (!gtk_widget_get_visible(m_bar)) return open();
  webkit_find_controller_search_next(webkit_web_view_get_find_controller(m_view));
}

void FindBar::find_previous() {
  if (!gtk_widget_get_visible(m_bar)) return open();
  webkit_find_controller_search_previous(webkit_web_view_get_find_controller(m_view));
}

void FindBar::search() {
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
  auto* controller = webkit_web_view_get_find_controller(m_view);
  // An emptied entry ends the search instead of leaving the last word's matches marked.
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(controller);
    return;
  }
  webkit_find_controller_search(controller, text, kFindOptions, G_MAXUINT);
}

void FindBar::on_search_changed(GtkSearchEntry*, gpointer self) {
  static_cast<FindBar*>(self)->search();
}

gboolean FindBar::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_Escape:
      bar->close();
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      shift ? bar->find_previous() : bar->find_next();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace vidloom
