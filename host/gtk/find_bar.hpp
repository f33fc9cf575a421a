// The find bar: the engine's find-in-page, opened with Ctrl+F over the top
// right corner of the page. Needs: gtk+-3.0, webkit2gtk-4.1.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vidloom {

class FindBar {
 public:
  explicit FindBar(WebKitWebView* view);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Owned by the window's overlay once added there.
  [[nodiscard]] GtkWidget* widget() const { return m_bar; }

  void open();
  void close();
  void find_next();
  void find_previous();

 private:
  static void on_search_changed(GtkSearchEntry* entry, gpointer self);
  static gboolean on_key_press(GtkWidget* entry, GdkEventKey* event, gpointer self);

  void search();

  WebKitWebView* m_view;
  GtkWidget* m_bar;
  GtkWidget* m_entry;
};

}  // namespace vidloom
