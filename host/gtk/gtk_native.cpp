// Native pieces of the GTK shell. Needs: gtk+-3.0, gio-2.0.
#include "host/gtk/gtk_native.hpp"

#include <memory>

#include "content/local_request.hpp"
#include "host/gtk/gobject_ptr.hpp"

namespace vidloom {
namespace {

// Translates between GTK's C types and the shell's own: key events, resize edges, window state and
// theme become plain values, and the callers' std::functions become signal data. The helpers keep
// no state between calls and work on the GTK objects handed to them. A borderless resize goes
// through three of them: a pointer position is turned into an edge, the edge picks the cursor, and
// a press on it hands the drag to the window manager. Both dialogs are built by one function,
// return while still open and report later through their "response" signal.
ShortcutKey shortcut_key(guint keyval) {
  switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_F3:
      return ShortcutKey::f3;
    case GDK_KEY_F5:
      return ShortcutKey::f5;
    case GDK_KEY_F7:
      return ShortcutKey::f7;
    case GDK_KEY_F11:
      return ShortcutKey::f11;
    case GDK_KEY_f:
      return ShortcutKey::f;
    case GDK_KEY_g:
      return ShortcutKey::g;
    case GDK_KEY_p:
      return ShortcutKey::p;
    case GDK_KEY_r:
      return ShortcutKey::r;
    default:
      return ShortcutKey::other;
  }
}

// These are CSS cursor names. Opposite edges share one because the arrow points both ways:
// top_left and bottom_right both give "nwse-resize".
const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::left:
    case ResizeEdge::right:
      return "ew-resize";
    case ResizeEdge::top:
    case ResizeEdge::bottom:
      return "ns-resize";
    case ResizeEdge::top_left:
    case ResizeEdge::bottom_right:
      return "nwse-resize";
    case ResizeEdge::top_right:
    case ResizeEdge::bottom_left:
      return "nesw-resize";
  }
  return "default";
}

GdkWindowEdge window_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::left:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::right:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::top:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::bottom:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::top_left:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::top_right:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::bottom_left:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::bottom_right:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  // Reached only by a value outside the enumeration, since the switch covers the eight edges and
  // has no default.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

// The key is matched in lower case, so F typed with Shift or Caps Lock still gives ShortcutKey::f;
// whether Shift was held is read from the state bits alone.
KeyPress key_press_from(const GdkEventKey* event) {
  return KeyPress{
      .key = shortcut_key(event->keyval),
      .ctrl = (event->state & GDK_CONTROL_MASK) != 0,
      .shift = (event->state & GDK_SHIFT_MASK) != 0,
      .alt = (event->state & GDK_MOD1_MASK) != 0,
  };
}

// GDK reports the size in logical pixels, so x and y have to be window coordinates in that unit,
// not device pixels.
std::optional<ResizeEdge> resize_edge_for(GdkWindow* window, int x, int y) {
  return resize_edge_at(x, y, gdk_window_get_width(window), gdk_window_get_height(window), kResizeBorderWidth);
}

void set_resize_cursor(GtkWidget* widget, std::optional<ResizeEdge> edge) {
  GdkWindow* window = gtk_widget_get_window(widget);
  // A widget has no GdkWindow until it is realized, so there is nothing to set a cursor on before
  // that.
  if (window == nullptr) return;
  if (!edge) {
    // Over the client area the page's own cursor rules stay in force.
    return;
  }
  // The window takes its own reference, so the local one may go at the end of the scope. A name
  // the cursor theme lacks gives null, which makes the window use its parent's cursor.
  GObjectPtr<GdkCursor> cursor(gdk_cursor_new_from_name(gdk_window_get_display(window), cursor_name(*edge)));
  gdk_window_set_cursor(window, cursor.get());
}

void begin_resize_drag(GtkWindow* window, ResizeEdge edge) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native == nullptr) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
  int x = 0, y = 0;
  // The drag call expects root coordinates, which is what the device reports; the 1 passed below
  // is the primary mouse button.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gdk_window_begin_resize_drag_for_device(native, window_edge(edge), pointer, 1, x, y, GDK_CURRENT_TIME);
}

WindowFacts describe_window(GtkWindow* window, std::string_view label) {
  WindowFacts facts;
  facts.label = std::string(label);
  const gchar* title = gtk_window_get_title(window);
  facts.title = title != nullptr ? title : "";
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  // GTK measures in logical pixels and the facts are in device pixels: a width of 800 at scale 2
  // is reported as 1600. An unrealized window counts as scale 1.
  const int scale = native != nullptr ? gdk_window_get_scale_factor(native) : 1;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  facts.width = width * scale;
  facts.height = height * scale;
  facts.x = x * scale;
  facts.y = y * scale;
  facts.scale_factor = scale;
  facts.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  facts.focused = gtk_window_is_active(window);
  facts.maximized = gtk_window_is_maximized(window);
  // Without a native window the state is empty, so minimized and fullscreen are both false.
  const GdkWindowState state = native != nullptr ? gdk_window_get_state(native) : GdkWindowState{};
  facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  facts.decorated = gtk_window_get_decorated(window);
  facts.resizable = gtk_window_get_resizable(window);
  return facts;
}

namespace {

// The characters a message box's text is wrapped at; a word longer than
// that is broken too, so no text makes the box wider than the screen.
constexpr int kMessageWidthChars = 60;

// The message goes through "%s", so a percent sign in it is shown and not read as a format. The
// dialog is returned hidden, for the caller to connect its signal before showing it.
GtkWidget* message_dialog(GtkWindow* owner, GtkMessageType type, GtkButtonsType buttons, const std::string& title,
                          const std::string& message) {
  // Not destroyed with its owner: the core gives it another owner first, and
  // a question stays open until it is answered.
  GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, buttons, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  GList* children =
      gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  // The text labels are reachable only as children of the message area. At 60 characters a line, a
  // message of 150 takes about three lines.
  for (GList* child = children; child != nullptr; child = child->next) {
    if (!GTK_IS_LABEL(child->data)) continue;
    GtkLabel* label = GTK_LABEL(child->data);
    gtk_label_set_line_wrap(label, TRUE);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(label, kMessageWidthChars);
  }
  // Frees only the list; the labels still belong to the dialog.
  g_list_free(children);
  return dialog;
}

}  // namespace

// Returns at once, without a nested main loop. The pointer is valid until the dialog is destroyed,
// which happens just before `dismissed` runs, so the callback must not use it.
GtkWidget* show_error_dialog(GtkWindow* owner, const std::string& title, const std::string& message,
                             std::function<void()> dismissed) {
  GtkWidget* dialog = message_dialog(owner, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, title, message);
  auto* callback = new std::function<void()>(std::move(dismissed));
  // The closure owns the copied callback and deletes it when it is finalized, so it is freed even
  // if other code destroys the dialog and no response ever comes.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
        auto* done = static_cast<std::function<void()>*>(data);
        // Destroying the dialog disconnects this handler, but the running closure is kept alive
        // until it returns, so `done` is still valid for the call that follows.
        gtk_widget_destroy(GTK_WIDGET(self));
        (*done)();
      }),
      callback, +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags{});
  gtk_widget_show(dialog);
  return dialog;
}

GtkWidget* show_yes_no_dialog(GtkWindow* owner, const std::string& title, const std::string& message,
                              std::function<void(bool)> answer) {
  GtkWidget* dialog = message_dialog(owner, GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, title, message);
  auto* callback = new std::function<void(bool)>(std::move(answer));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* reply = static_cast<std::function<void(bool)>*>(data);
        // Escape and the close button arrive as GTK_RESPONSE_DELETE_EVENT, so they answer false,
        // like No.
        const bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
        gtk_widget_destroy(GTK_WIDGET(self));
        (*reply)(yes);
      }),
      callback, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
      GConnectFlags{});
  gtk_widget_show(dialog);
  return dialog;
}

Theme current_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  // The name comes back as a newly allocated copy, which GCharPtr frees.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  GCharPtr theme_name(name);
  const bool dark_variant =
      theme_name && (g_str_has_suffix(theme_name.get(), "-dark") || g_str_has_suffix(theme_name.get(), ":dark") ||
                     g_str_has_suffix(theme_name.get(), "-Dark"));
  // Either sign is enough: "Adwaita-dark" is dark even when the preference is off, and plain
  // "Adwaita" is dark only when it is on.
  return prefer_dark || dark_variant ? Theme::dark : Theme::light;
}

void open_with_default_browser(const std::string& url) {
  GError* raw = nullptr;
  // False means that no handler could be launched; what the browser then does with the address is
  // not reported here.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    // The address, and the system's message that may repeat it, are a page's text.
    g_warning("cannot open %s: %s", loggable_text(url).c_str(),
              loggable_text(error ? error->message : "unknown error").c_str());
  }
}

}  // namespace vidloom
