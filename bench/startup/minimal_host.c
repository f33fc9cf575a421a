// The smallest GTK 3 + WebKitGTK 4.1 host that shows one page: the baseline
// that the start-up benchmark measures Vidloom against.
// Needs gtk+-3.0 and webkit2gtk-4.1.
//
//   minimal-host [address]   (default http://127.0.0.1:47811/)
//
// Its window has the size of Vidloom's main window, is centred and opens the
// address at once, so the two programs paint the same page in the same area.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  const char* address = argc > 1 ? argv[1] : "http://127.0.0.1:47811/";
  if (!gtk_init_check(NULL, NULL)) {
    g_printerr("minimal-host: cannot open the display\n");
    return 1;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal-host");
  gtk_window_set_default_size(GTK_WINDOW(window), 1500, 750);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);

  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
