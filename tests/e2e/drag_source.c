// A drag source from outside the program, for the end-to-end tests of its
// drop handling: a small window at the screen's top-left corner that offers
// either a URI list or plain text when a drag starts on it; or, with
// --receive, a drop target there that takes what a drag out of the program
// carries. Needs: gtk+-3.0.
//
//   vidloom-drag-source --uri file:///tmp/x.html
//   vidloom-drag-source --text "some words"
//   vidloom-drag-source --receive
//
// As a drop target it asks for each URI-list and text kind the drag offers and
// writes "drop" when the drop comes, "offered <target>" for each kind, then
// "received <target> <data>" for
// each answer (line breaks in the data written as \n), and "done" after the
// last.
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

// GTK converts one selection at a time for a widget: each kind is asked for
// once the answer for the one before has come. Only the kinds of a file
// manager's drop target (URI lists and text) are asked for.
static GList* wanted;
static GtkWidget* drop_widget;

static gboolean ask_next(GdkDragContext* context, guint time) {
  if (wanted == NULL) return FALSE;
  const GdkAtom next = GDK_POINTER_TO_ATOM(wanted->data);
  wanted = g_list_delete_link(wanted, wanted);
  gtk_drag_get_data(drop_widget, context, next, time);
  return TRUE;
}

static void on_drop_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
                         guint info, guint time, gpointer data) {
  (void)widget, (void)x, (void)y, (void)info, (void)data;
  gchar* target = gdk_atom_name(gtk_selection_data_get_target(selection));
  printf("received %s ", target);
  g_free(target);
  const gint length = gtk_selection_data_get_length(selection);
  const guchar* bytes = gtk_selection_data_get_data(selection);
  for (gint i = 0; i < length; ++i) {
    if (bytes[i] == '\n') {
      printf("\\n");
    } else if (bytes[i] != '\r' && bytes[i] != '\0') {
      putchar(bytes[i]);
    }
  }
  printf("\n");
  if (!ask_next(context, time)) {
    printf("done\n");
    gtk_drag_finish(context, TRUE, FALSE, time);
  }
}

static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  (void)x, (void)y, (void)data;
  printf("drop\n");
  GtkTargetList* known = gtk_drag_dest_get_target_list(widget);
  drop_widget = widget;
  for (GList* target = gdk_drag_context_list_targets(context); target != NULL; target = target->next) {
    const GdkAtom atom = GDK_POINTER_TO_ATOM(target->data);
    gchar* name = gdk_atom_name(atom);
    printf("offered %s\n", name);
    g_free(name);
    if (gtk_target_list_find(known, atom, NULL)) wanted = g_list_append(wanted, target->data);
  }
  if (!ask_next(context, time)) {
    printf("done\n");
    gtk_drag_finish(context, FALSE, FALSE, time);
  }
  return TRUE;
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
  const gboolean receive = argc == 2 && strcmp(argv[1], "--receive") == 0;
  if (!receive && (argc != 3 || (strcmp(argv[1], "--uri") != 0 && strcmp(argv[1], "--text") != 0))) {
    fprintf(stderr, "usage: %s --uri URI | --text TEXT | --receive\n", argv[0]);
    return 2;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Vidloom drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);

  if (receive) {
    GtkWidget* target = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(target), gtk_label_new("drop"));
    gtk_container_add(GTK_CONTAINER(window), target);
    gtk_drag_dest_set(target, GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_HIGHLIGHT, NULL, 0,
                      GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
    gtk_drag_dest_add_uri_targets(target);
    gtk_drag_dest_add_text_targets(target);
    g_signal_connect(target, "drag-drop", G_CALLBACK(on_drop), NULL);
    g_signal_connect(target, "drag-data-received", G_CALLBACK(on_drop_data), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
  }
  Offer offer = {strcmp(argv[1], "--uri") == 0 ? kDataUris : kDataText, argv[2]};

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
