// A drag source from outside the program, for the end-to-end tests of its
// drop handling: a small window at the screen's top-left corner that offers
// either a URI list or plain text when a drag starts on it. Needs: gtk+-3.0.
//
//   vidloom-drag-source --uri file:///tmp/x.html
//   vidloom-drag-source --text "some words"
//
// It writes one line to standard output for each step of the drag, so a test
// can tell where the drag went and what the receiving side did: "ready" once
// the window is on screen, "begin", "over <X window id>" for each window with
// a drop target that the drag enters, "data <target>" whenever the receiver
// asks for the dragged data, "failed <reason>" when the drop was refused or
// went nowhere, and "end <action>" with the action the receiver chose.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

enum { kDataUris, kDataText };

typedef struct {
  int kind;
  const char* value;
} Offer;

static const char* action_name(GdkDragAction action) {
  if (action & GDK_ACTION_COPY) return "copy";
  if (action & GDK_ACTION_MOVE) return "move";
  if (action & GDK_ACTION_LINK) return "link";
  if (action & GDK_ACTION_ASK) return "ask";
  return "none";
}

static const char* result_name(GtkDragResult result) {
  switch (result) {
    case GTK_DRAG_RESULT_SUCCESS:
      return "success";
    case GTK_DRAG_RESULT_NO_TARGET:
      return "no-target";
    case GTK_DRAG_RESULT_USER_CANCELLED:
      return "user-cancelled";
    case GTK_DRAG_RESULT_TIMEOUT_EXPIRED:
      return "timeout-expired";
    case GTK_DRAG_RESULT_GRAB_BROKEN:
      return "grab-broken";
    case GTK_DRAG_RESULT_ERROR:
      return "error";
  }
  return "unknown";
}

static unsigned long dest_xid(GdkDragContext* context) {
  GdkWindow* dest = gdk_drag_context_get_dest_window(context);
  return dest != NULL ? gdk_x11_window_get_xid(dest) : 0;
}

// GTK tells a source nothing about the windows that a drag passes over, so
// the window below the pointer is looked at while the drag runs.
static guint watch;
static unsigned long last_dest;

static gboolean watch_dest(gpointer data) {
  unsigned long dest = dest_xid(data);
  if (dest != 0 && dest != last_dest) printf("over %lu\n", dest);
  last_dest = dest;
  return G_SOURCE_CONTINUE;
}

static void on_begin(GtkWidget* widget, GdkDragContext* context, gpointer data) {
  (void)widget, (void)data;
  printf("begin\n");
  last_dest = 0;
  watch = g_timeout_add(10, watch_dest, context);
}

static void on_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* selection, guint info, guint time,
                        gpointer data) {
  (void)widget, (void)context, (void)info, (void)time;
  const Offer* offer = data;
  gchar* target = gdk_atom_name(gtk_selection_data_get_target(selection));
  printf("data %s\n", target);
  g_free(target);
  if (offer->kind == kDataUris) {
    gchar* uris[] = {(gchar*)offer->value, NULL};
    gtk_selection_data_set_uris(selection, uris);
  } else {
    gtk_selection_data_set_text(selection, offer->value, -1);
  }
}

static gboolean on_failed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result, gpointer data) {
  (void)widget, (void)context, (void)data;
  printf("failed %s\n", result_name(result));
  // TRUE: no animation of the icon flying back, which would only delay "end".
  return TRUE;
}

static void on_end(GtkWidget* widget, GdkDragContext* context, gpointer data) {
  (void)widget, (void)data;
  if (watch != 0) {
    g_source_remove(watch);
    watch = 0;
  }
  printf("end %s\n", action_name(gdk_drag_context_get_selected_action(context)));
}

static gboolean on_mapped(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget, (void)event, (void)data;
  printf("ready\n");
  return FALSE;
}

int main(int argc, char** argv) {
  // Every line is read by the test while the program still runs.
  setvbuf(stdout, NULL, _IOLBF, 0);
  gtk_init(&argc, &argv);
  if (argc != 3 || (strcmp(argv[1], "--uri") != 0 && strcmp(argv[1], "--text") != 0)) {
    fprintf(stderr, "usage: %s --uri URI | --text TEXT\n", argv[0]);
    return 2;
  }
  Offer offer = {strcmp(argv[1], "--uri") == 0 ? kDataUris : kDataText, argv[2]};

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Vidloom drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);

  // The label alone has no window of its own to take the button press.
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new(offer.kind == kDataUris ? "file" : "text"));
  gtk_container_add(GTK_CONTAINER(window), area);

  gtk_drag_source_set(area, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
  if (offer.kind == kDataUris) {
    gtk_drag_source_add_uri_targets(area);
  } else {
    gtk_drag_source_add_text_targets(area);
  }
  g_signal_connect(area, "drag-begin", G_CALLBACK(on_begin), NULL);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), &offer);
  g_signal_connect(area, "drag-failed", G_CALLBACK(on_failed), NULL);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_end), NULL);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
