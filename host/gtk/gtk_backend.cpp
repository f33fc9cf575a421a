// The GTK 3 + WebKitGTK backend: native windows, one web view each, and the
// toolkit's signals reported to the shell core. Needs: gtk+-3.0,
// webkit2gtk-4.1, libsoup-3.0.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "content/local_origin.hpp"
#include "host/gtk/file_drop_target.hpp"
#include "host/gtk/find_bar.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/gtk_engine.hpp"
#include "host/gtk/gtk_native.hpp"
#include "host/gtk/progress_window.hpp"
#include "host/gtk/signal_handler.hpp"
#include "host/input_guard_keeper.hpp"
#include "host/native_backend.hpp"

namespace vidloom {
namespace {

using UserScriptPtr = std::unique_ptr<WebKitUserScript, BoxedUnref<WebKitUserScript, webkit_user_script_unref>>;

// The name of the engine's message handler behind `window.ipc.postMessage`.
constexpr const char* kIpcHandlerName = "ipc";

class GtkBackend;

// One window with its engine. Its signal handlers point at it, so it lives
// until the widgets' teardown is over.
struct WindowRecord {
  GtkBackend* backend = nullptr;
  WindowId id;
  // Not owned: it points into the request given to `create_window`, so the spec must outlive the
  // record. `centre` and `window_facts` read it after the window is built.
  const WindowSpec* spec = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // The record's own reference. It keeps the manager alive while the view is torn down, so that
  // `on_destroy` can still disconnect from it.
  GObjectPtr<WebKitUserContentManager> content;
  gulong message_handler = 0;
  std::unique_ptr<FindBar> find_bar;
  std::unique_ptr<FileDropTarget> drop_target;
  GObjectPtr<GtkGesture> pinch_blocker;
  // The script objects behind the ids given to the core. The engine removes a script by its
  // object, so `remove_start_script` needs the same one that was added.
  std::map<std::uint64_t, UserScriptPtr> start_scripts;
  // Counts up from 1 and is not reset, so the id of a removed script can never name a later one in
  // the same window.
  std::uint64_t next_script = 1;

  NativeEvents& events() const;
  void report_failure(const char* what) const { events().handler_failed(what); }
};

// Adds the script and returns a second owner of it; the manager holds its own reference, so
// dropping the result leaves the script in force. The two null lists mean that it runs for every
// address, before the document's own scripts.
UserScriptPtr add_user_script(WebKitUserContentManager* content, const char* source,
                              WebKitUserContentInjectedFrames frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME) {
  UserScriptPtr script(
      webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  return script;
}

// A window that is not realised yet has no GdkWindow and counts as normal. Fullscreen is tested
// first because both bits can be set at once: a maximized window that goes fullscreen is reported
// as fullscreen.
WindowShowState show_state_of(GdkWindow* native) {
  const GdkWindowState state = native != nullptr ? gdk_window_get_state(native) : GdkWindowState{};
  if ((state & GDK_WINDOW_STATE_FULLSCREEN) != 0) return WindowShowState::fullscreen;
  if ((state & GDK_WINDOW_STATE_MAXIMIZED) != 0) return WindowShowState::maximized;
  return WindowShowState::normal;
}

// Builds a full snapshot in physical pixels from GTK's logical ones. At scale 2, a window of 800
// by 600 at (100, 50) is reported as 1600 by 1200 at (200, 100). Before the window is realised the
// scale is taken as 1.
WindowGeometry geometry_of(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  const int scale = native != nullptr ? gdk_window_get_scale_factor(native) : 1;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  return WindowGeometry{.client_size = {width * scale, height * scale},
                        .position = {x * scale, y * scale},
                        .scale_factor = static_cast<double>(scale),
                        .show_state = show_state_of(native)};
}

// The scale of the monitor that holds the physical point, or of the first one.
int scale_at(GdkDisplay* display, PhysicalPoint point) {
  int fallback = 1;
  for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, index);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    if (index == 0) fallback = scale;
    // The right and bottom edges are exclusive, so neighbouring monitors do not both claim their
    // border. A monitor at x 0, 1920 logical pixels wide at scale 2, holds the physical x from 0
    // to 3839.
    if (point.x >= area.x * scale && point.x < (area.x + area.width) * scale && point.y >= area.y * scale &&
        point.y < (area.y + area.height) * scale) {
      return scale;
    }
  }
  return fallback;
}

// Sits between the shell core and the toolkit. The core names windows, questions and progress
// windows by id, and each call looks the id up in a map and does nothing when it is gone. In the
// other direction the signal handlers call `NativeEvents`. `start` must come first, since it sets
// `m_events` and opens the display; `create_window` makes the shared engine context on first use,
// and `run_loop` then delivers the signals until `quit`.
class GtkBackend final : public NativeBackend {
 public:
  std::expected<void, std::string> start(const ShellSettings& settings, NativeEvents& events) override;
  InstanceClaim claim_instance(const std::vector<std::string>& arguments) override;
  void give_up_instance() override;
  std::vector<MonitorRect> monitors() const override;
  std::string channel_transport() const override {
    // The page posts through this object, which exists because `connect_signals` registers a
    // handler of the same name. Both must use `kIpcHandlerName`, or messages reach no one.
    return std::string("window.webkit.messageHandlers.") + kIpcHandlerName;
  }
  std::expected<void, std::string> create_window(WindowId id, const NativeWindowRequest& request) override;
  void run_script(WindowId id, const std::string& script) override;
  StartScriptId add_start_script(WindowId id, const std::string& script) override;
  StartScriptId add_frame_start_script(WindowId id, const std::string& script) override;
  void remove_start_script(WindowId id, StartScriptId script) override;
  void present(WindowId id) override;
  void hide(WindowId id) override;
  void destroy(WindowId id) override;
  void perform(WindowId id, ShortcutAction action) override;
  void load(WindowId id, const std::string& address) override;
  void show_page_text(WindowId id, const std::string& html, const std::string& address) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void follow_resize_border(WindowId id, bool pressed) override;
  std::optional<WindowFacts> window_facts(WindowId id) const override;
  void ask_yes_no(QuestionId question, std::optional<WindowId> owner, const std::string& title,
                  const std::string& message, std::function<void(bool)> answer) override;
  void move_question(QuestionId question, std::optional<WindowId> owner) override;
  void show_error(QuestionId question, std::optional<WindowId> owner, const std::string& title,
                  const std::string& message, std::function<void()> dismissed) override;
  void show_progress(ProgressId progress, std::optional<WindowId> owner, const std::string& title,
                     const ProgressView& view, std::function<void()> cancelled) override;
  void update_progress(ProgressId progress, const ProgressView& view) override;
  // Erasing the entry destroys the `ProgressWindow` it owns. An id that is not in the map is
  // ignored.
  void close_progress(ProgressId progress) override { m_progress.erase(progress.value); }
  void move_progress(ProgressId progress, std::optional<WindowId> owner) override;
  void open_in_default_browser(const std::string& url) override { open_with_default_browser(url); }
  void wake() override;
  void run_loop() override { gtk_main(); }
  void quit() override { gtk_main_quit(); }

  NativeEvents& events() const { return *m_events; }
  // What the backend's own code threw where GLib called it.
  void report_failure(const char* what) const { m_events->handler_failed(what); }

 private:
  StartScriptId add_script(WindowId id, const std::string& script, WebKitUserContentInjectedFrames frames);
  void connect_signals(WindowRecord& record);
  void centre(WindowRecord& record);
  void place(WindowRecord& record, const SavedWindowState& placement);
  void block_zoom(WindowRecord& record);
  void watch_theme();
  void watch_network();
  void serve(WebKitURISchemeRequest* request);
  void forget(WindowRecord& record);
  // Keeps the dialog of a question or a box until it goes, however it goes.
  void remember_question(QuestionId question, GtkWidget* dialog);
  [[nodiscard]] GtkWindow* native_window(std::optional<WindowId> id) const;
  [[nodiscard]] WindowRecord* record(WindowId id) const;
  [[nodiscard]] WindowRecord* record_of_view(WebKitWebView* view) const;

  // Not owned, and null until `start` stores it. The signal handlers use it without a test, so
  // nothing may be connected before that.
  NativeEvents* m_events = nullptr;
  // Kept because it is needed after `start`: for the engine context, and as the bus name that
  // `give_up_instance` releases.
  std::string m_identifier;
  // The program's one instance on the session bus; a later start hands its
  // arguments to the `launch` action and ends.
  GObjectPtr<GtkApplication> m_application;
  // Set once the name is ours; read by `give_up_instance` on any thread.
  GObjectPtr<GDBusConnection> m_bus;
  // Made by the first `create_window` and shared by every later one. Its callbacks capture this
  // backend, which must therefore outlive it.
  GObjectPtr<WebKitWebContext> m_context;
  std::unique_ptr<SandboxProbe> m_sandbox;
  // The default icon of every window; it reads the settings' pixels in place.
  GObjectPtr<GdkPixbuf> m_icon;
  // Held by pointer so that a record keeps its address, which its signal handlers store, and so
  // that `forget` can take it out of the map before it is freed.
  std::map<std::uint64_t, std::unique_ptr<WindowRecord>> m_windows;
  // The dialogs of the questions not answered yet.
  std::map<std::uint64_t, GtkWidget*> m_questions;
  std::map<std::uint64_t, std::unique_ptr<ProgressWindow>> m_progress;
};

NativeEvents& WindowRecord::events() const {
  return backend->events();
}

// --- the program's own signals: the theme, the network, a later start ---------

// Both settings change for one switch; the core tells the pages once.
void on_theme_setting(GtkBackend& backend, GObject*, GParamSpec*) {
  backend.events().theme_changed(current_theme());
}

void on_network_changed(GtkBackend& backend, GNetworkMonitor*, gboolean available) {
  backend.events().network_changed(available ? NetworkState::available : NetworkState::unavailable);
}

void on_launch(GtkBackend& backend, GSimpleAction*, GVariant* parameter) {
  std::vector<std::string> given;
  // A parameter that is missing or of another type leaves the list empty, and the call then counts
  // as a start without arguments.
  if (parameter != nullptr && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    // The strings are the variant's own; only the array is ours.
    const std::unique_ptr<const gchar*, GFreeDeleter> strings(g_variant_get_strv(parameter, &count));
    for (gsize index = 0; index < count; ++index) given.emplace_back(strings.get()[index]);
  }
  backend.events().instance_started(std::move(given));
}

// The desktop may activate the running program over the bus itself (a
// launcher's click): that is a start without arguments.
void on_activate(GtkBackend& backend, GApplication*) {
  backend.events().instance_started({});
}

// --- signal handlers: each only tells the core what happened -----------------

gboolean on_delete(WindowRecord& record, GtkWidget*, GdkEvent*) {
  // TRUE stops GTK's default answer, which is to destroy the window. It stays open until the core
  // decides and calls `destroy`.
  record.events().close_requested(record.id);
  return TRUE;
}

void on_destroy(WindowRecord& record, GtkWidget*) {
  // The content manager can outlive the view, so its handler is disconnected by hand. The pointers
  // are cleared before the core is told, because the other methods test them for null: a call the
  // core makes from inside `destroyed` then does nothing to the dead widgets.
  g_signal_handler_disconnect(record.content.get(), record.message_handler);
  record.view = nullptr;
  record.window = nullptr;
  record.start_scripts.clear();
  record.events().destroyed(record.id);
}

gboolean on_configure(WindowRecord& record, GtkWidget*, GdkEvent*) {
  // Moves and resizes both arrive here, and the whole geometry is sent each time. FALSE lets GTK
  // go on with its own handling of the event.
  record.events().geometry_changed(record.id, geometry_of(record.window));
  return FALSE;
}

void on_scale_factor(WindowRecord& record, GObject*, GParamSpec*) {
  record.events().geometry_changed(record.id, geometry_of(record.window));
}

gboolean on_window_state(WindowRecord& record, GtkWidget*, GdkEventWindowState*) {
  record.events().geometry_changed(record.id, geometry_of(record.window));
  return FALSE;
}

void on_load_changed(WindowRecord& record, WebKitWebView*, WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      record.events().load_changed(record.id, LoadProgress::started);
      break;
    case WEBKIT_LOAD_COMMITTED:
      record.events().load_changed(record.id, LoadProgress::committed);
      break;
    case WEBKIT_LOAD_FINISHED:
      record.events().load_changed(record.id, LoadProgress::finished);
      break;
    // A redirect belongs to a load that was already reported as started, so the core is not told.
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

gboolean on_load_failed(WindowRecord& record, WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error) {
  // TRUE tells the engine that the failure has been dealt with and keeps its own error page away;
  // FALSE lets that page appear. The core's answer decides.
  return record.events().load_failed(record.id, load_failure_of(error), failing_uri != nullptr ? failing_uri : "")
             ? TRUE
             : FALSE;
}

void on_web_process_terminated(WindowRecord& record, WebKitWebView*, WebKitWebProcessTerminationReason reason) {
  // The shell never ends a page's process itself; any end is abnormal.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  record.events().page_process_ended(record.id);
}

// A request for a new window is handed to the core; no window is made.
GtkWidget* on_create(WindowRecord& record, WebKitWebView*, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  // A request without an address is dropped. The null result below tells the engine that no view
  // was made for it.
  if (address != nullptr) {
    record.events().new_window_requested(
        record.id, address,
        webkit_navigation_action_is_user_gesture(action) ? UserGesture::present : UserGesture::absent);
  }
  return nullptr;
}

void on_page_close(WindowRecord& record, WebKitWebView*) {
  record.events().page_closed_window(record.id);
}

// Key events the page did not cancel come back from the engine unhandled.
gboolean on_key_press(WindowRecord& record, GtkWidget*, GdkEventKey* event) {
  // The handler is connected after the engine's default one. No action means that the key is not a
  // shortcut here, and FALSE lets it travel on to the window; an action is performed and the key
  // ends here.
  const auto action = record.events().key_pressed(record.id, key_press_from(event));
  if (!action) return FALSE;
  record.backend->perform(record.id, *action);
  return TRUE;
}

// The mouse's back and forward buttons (8 and 9), which the engine would
// hand the page as primary-button events: kept from the page, and reported
// once on release.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

gboolean on_button_press(WindowRecord& record, GtkWidget*, GdkEventButton* event) {
  // Tested before the event type, so that the extra double-press event of these buttons is kept
  // from the page as well. For the other buttons only plain presses count as input: a double click
  // sends two of them and one double-press event, which makes two reports, not three.
  if (event->button == kBackButton || event->button == kForwardButton) return TRUE;
  if (event->type == GDK_BUTTON_PRESS) record.events().user_input(record.id);
  return FALSE;
}

// Before the engine hands the input to the page, so that what the page asks
// for with it finds the gesture.
gboolean on_key_input(WindowRecord& record, GtkWidget*, GdkEventKey*) {
  record.events().user_input(record.id);
  return FALSE;
}

gboolean on_touch(WindowRecord& record, GtkWidget*, GdkEvent* event) {
  // Only the start of a touch counts as input. Its moves and its end belong to the same gesture.
  if (event->type == GDK_TOUCH_BEGIN) record.events().user_input(record.id);
  return FALSE;
}

gboolean on_context_menu(WindowRecord& record, WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*) {
  // TRUE suppresses the engine's menu and FALSE lets it open.
  return record.events().context_menu_requested(record.id) == EngineRequest::refused ? TRUE : FALSE;
}

gboolean on_permission_request(WindowRecord& record, WebKitWebView*, WebKitPermissionRequest* request) {
  // FALSE leaves every other kind of permission to the engine's default handling. Pointer lock is
  // answered at once, so TRUE is returned below for both answers.
  if (!WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return FALSE;
  if (record.events().pointer_lock_requested(record.id) == EngineRequest::refused) {
    webkit_permission_request_deny(request);
  } else {
    webkit_permission_request_allow(request);
  }
  return TRUE;
}

// The engine fills in what a drag out of the view carries; a `file:` address
// a page put there is taken out before the drop target reads it.
void on_drag_data_get(WindowRecord&, GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
  const gint length = gtk_selection_data_get_length(data);
  // Nothing was filled in, or the data could not be supplied, so there is nothing to filter.
  if (length <= 0) return;
  GCharPtr target(gdk_atom_name(gtk_selection_data_get_target(data)));
  const std::string_view target_name = target ? target.get() : "";
  const std::string_view text(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                              static_cast<std::size_t>(length));
  if (target_name == "text/uri-list") {
    const std::string kept = drag_out_uri_list(text);
    // An unchanged length is taken to mean that no entry was removed, and the engine's data stays
    // as it is. Otherwise the shorter list replaces it, in units of 8 bits.
    if (kept.size() == text.size()) return;
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(kept.data()),
                           static_cast<gint>(kept.size()));
    return;
  }
  if (drag_out_text_allowed(text)) return;
  // Refused text is replaced by data of length zero, so the drop target still gets an answer, but
  // an empty one.
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(""), 0);
}

gboolean on_button_release(WindowRecord& record, GtkWidget*, GdkEventButton* event) {
  // The press was swallowed by `on_button_press`, so this release is the one report of the click.
  // Releases of other buttons go on to the page.
  if (event->button != kBackButton && event->button != kForwardButton) return FALSE;
  record.events().history_button(record.id,
                                 event->button == kBackButton ? HistoryButton::back : HistoryButton::forward);
  return TRUE;
}

gboolean on_focus_in(WindowRecord& record, GtkWidget*, GdkEvent*) {
  record.events().focus_changed(record.id, true);
  return FALSE;
}

gboolean on_focus_out(WindowRecord& record, GtkWidget*, GdkEvent*) {
  record.events().focus_changed(record.id, false);
  return FALSE;
}

void on_script_message(WindowRecord& record, WebKitUserContentManager*, WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A message can arrive while the window is going, when there is no view left to ask for its
  // address. Values that are not strings are ignored.
  if (record.view == nullptr || !jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  // The address is read from the view at the moment of the message and does not come from the
  // message itself. It is empty when the view has none yet.
  const gchar* address = webkit_web_view_get_uri(record.view);
  record.events().message_posted(record.id, text.get(), address != nullptr ? address : "");
}

void on_zoom_level(WindowRecord&, WebKitWebView* view, GParamSpec*) {
  // Whatever else might change the page zoom, it stays at 1.
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void on_pinch_begin(WindowRecord&, GtkGesture* gesture, GdkEventSequence*) {
  // Claiming the sequence cancels it for the other gestures and widgets that follow it, so the
  // engine does not zoom.
  gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
}

// --- start-up ------------------------------------------------------------------

std::expected<void, std::string> GtkBackend::start(const ShellSettings& settings, NativeEvents& events) {
  // Stored first, because the theme and network watches connected at the end report through it.
  m_events = &events;
  // Windows belong to the desktop entry named by the identifier (the Wayland
  // application id) and keep the product name as their X11 class, which the
  // entry's StartupWMClass names.
  g_set_prgname(settings.identifier.c_str());
  // The name the desktop shows for the program, the engine's media player on
  // the session bus (its MPRIS identity) among them.
  g_set_application_name(settings.app_name.c_str());
  gdk_set_program_class(settings.app_name.c_str());
  m_identifier = settings.identifier;
  prepare_engine_environment();
  // Started before the toolkit's threads; its answer is read when the engine is made.
  m_sandbox = std::make_unique<SandboxProbe>();
  // Command-line arguments are ignored, GTK's own options included.
  if (!gtk_init_check(nullptr, nullptr)) {
    // `gtk_init_check` returns where `gtk_init` would end the process, which lets the caller
    // report the failure in its own way.
    return std::unexpected("the window system is not available (cannot open the display)");
  }
  // Before the engine starts its processes, which take the application's
  // identifier (in the name of the MPRIS player on the bus) from the default
  // application. The engine itself is made with the first window, so that a
  // start that hands its arguments to the running instance makes none.
  if (g_application_id_is_valid(settings.identifier.c_str())) {
    // An identifier that GLib rejects, such as one without a dot, leaves `m_application` empty.
    // `claim_instance` then treats each start as the first.
    m_application.reset(gtk_application_new(settings.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_application_set_default(G_APPLICATION(m_application.get()));
  }

  if (settings.window_icon) {
    // The samples are 8 bits each with alpha, so a row takes four bytes per pixel and has no
    // padding. No destroy function is given: the pixels still belong to the settings, which must
    // outlive the icon.
    m_icon.reset(gdk_pixbuf_new_from_data(settings.window_icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                          WindowIcon::kSize, WindowIcon::kSize, WindowIcon::kSize * 4, nullptr,
                                          nullptr));
  }
  // The watches need the default GTK settings, which exist only once the display is open.
  watch_theme();
  watch_network();
  return {};
}

std::expected<void, std::string> GtkBackend::create_window(WindowId id, const NativeWindowRequest& request) {
  if (!m_context) {
    auto engine = create_engine_context(
        m_identifier,
        [this](WebKitURISchemeRequest* request) {
          // The backend's own code answers: nothing of it may cross into GLib.
          shielded<void>(*this, [&] { serve(request); });
        },
        [this](WebKitWebView* view, std::string_view address) {
          // The engine names only the view. A download without a view, or from one that no record
          // holds, is reported without a window, and the core's answer goes back to the engine.
          const WindowRecord* window = view != nullptr ? record_of_view(view) : nullptr;
          return m_events->download_requested(window ? std::optional(window->id) : std::nullopt, address);
        },
        *m_sandbox, std::cerr);
    // Nothing has been stored yet at this point, so a later call tries to make the engine again.
    if (!engine) return std::unexpected(engine.error());
    m_context = std::move(*engine);
  }
  const WindowSpec& spec = *request.spec;
  auto owned = std::make_unique<WindowRecord>();
  WindowRecord& record = *owned;
  record.backend = this;
  record.id = id;
  record.spec = &spec;
  // The reference taken above stays valid, because moving the pointer into the map does not move
  // the record.
  m_windows.emplace(id.value, std::move(owned));

  record.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = record.window;
  gtk_window_set_title(window, spec.title.c_str());
  if (request.placement) {
    // A saved placement is in physical pixels and GTK wants logical ones, so the scale is that of
    // the monitor holding the saved position. A saved size of 1600 by 1200 becomes 800 by 600 at
    // scale 2; the lower bound of 1 covers a division that rounds to 0.
    const int scale = scale_at(gtk_widget_get_display(GTK_WIDGET(window)), request.placement->position);
    gtk_window_set_default_size(window, std::max(1, request.placement->client_size.width / scale),
                                std::max(1, request.placement->client_size.height / scale));
  } else {
    gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  }
  if (!spec.resizable) {
    // GTK sizes a window that cannot be resized by its content and ignores the default size. The
    // size request keeps such a window at the size in the spec.
    gtk_widget_set_size_request(GTK_WIDGET(window), static_cast<int>(spec.width), static_cast<int>(spec.height));
  }
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  if (spec.min_width && spec.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(*spec.min_width);
    hints.min_height = static_cast<int>(*spec.min_height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.max_width && spec.max_height) {
    GdkGeometry hints{};
    hints.max_width = static_cast<int>(*spec.max_width);
    hints.max_height = static_cast<int>(*spec.max_height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
  // Asks for a position before the window is shown. When there is a saved placement, or centring
  // is set, the later move replaces this one.
  if (spec.x && spec.y) gtk_window_move(window, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
  // Maximizing and fullscreen are asked for before the window is mapped and take effect when it
  // appears. The default size set above is what it returns to when it is restored.
  if (spec.maximized || (request.placement && request.placement->maximized)) gtk_window_maximize(window);
  if (spec.fullscreen) gtk_window_fullscreen(window);
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    // The visual must be chosen before the window is realised further down. Without an RGBA visual
    // the window keeps the default one. The app-paintable flag stops GTK from drawing its own
    // opaque background.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  if (spec.theme) {
    // This is a setting of the whole process, not of the window: the last window created with a
    // theme decides for all of them. A change also raises the signal that `on_theme_setting`
    // watches.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *spec.theme == WindowTheme::dark ? TRUE : FALSE, nullptr);
  }
  if (m_icon) gtk_window_set_icon(window, m_icon.get());

  // Made before the view, which is tied to its content manager on creation.
  record.content.reset(webkit_user_content_manager_new());
  auto view = create_web_view(m_context.get(), record.content.get(), spec);
  if (!view) return std::unexpected(view.error());
  record.view = *view;
  // The content manager keeps its own reference to each script.
  for (const auto& script : request.document_start_scripts) (void)add_user_script(record.content.get(), script.c_str());

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(record.view));
  record.find_bar = std::make_unique<FindBar>(record.view);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), record.find_bar->widget());
  gtk_container_add(GTK_CONTAINER(window), overlay);
  // The view and the overlay are shown one by one. Showing the whole tree would also reveal the
  // find bar, and would show a window that is meant to start hidden.
  gtk_widget_show(GTK_WIDGET(record.view));
  gtk_widget_show(overlay);

  // The callbacks capture the event sink and the id and not the record. When file drops are
  // disabled no target is made, and the engine's own drop handling stays in place.
  if (spec.file_drop_enabled) {
    NativeEvents& notices = events();
    auto report = [&notices, id](DropNotice notice, std::vector<std::string> paths) {
      notices.file_drop(id, notice, std::move(paths));
    };
    record.drop_target = std::make_unique<FileDropTarget>(
        GTK_WIDGET(record.view), overlay,
        FileDropNotices{
            .hover = [report](std::vector<std::string> paths) { report(DropNotice::hover, std::move(paths)); },
            .drop = [report](std::vector<std::string> paths) { report(DropNotice::drop, std::move(paths)); },
            .cancel = [report] { report(DropNotice::cancel, {}); },
            .failed = [&notices](const char* what) { notices.handler_failed(what); },
        });
  }
  // Connected before the address is loaded, so that the core also hears of the first load's start.
  block_zoom(record);
  connect_signals(record);

  // Realising creates the native window without showing it. `centre` needs it to find the monitor
  // the window is on.
  gtk_widget_realize(GTK_WIDGET(window));
  // Placed before it is mapped, so that it is never seen elsewhere.
  if (request.placement) {
    place(record, *request.placement);
  } else if (spec.center) {
    centre(record);
  }
  // A window that starts hidden still loads its page, since the load does not depend on this.
  if (spec.visible) gtk_widget_show(GTK_WIDGET(window));
  webkit_web_view_load_uri(record.view, request.address.c_str());
  return {};
}

// Decides whether this start goes on. The first instance owns the application's name on the
// session bus; a later one finds the name taken, sends its arguments to the owner's `launch`
// action and returns `handed_over`. Without an application, or when registration fails, the answer
// is `first`, so the program runs either way.
InstanceClaim GtkBackend::claim_instance(const std::vector<std::string>& arguments) {
  if (!m_application) return InstanceClaim::first;
  GApplication* application = G_APPLICATION(m_application.get());
  GObjectPtr<GSimpleAction> launch(g_simple_action_new("launch", G_VARIANT_TYPE_STRING_ARRAY));
  // Both handlers are in place before registration, because from then on another start can reach
  // this instance.
  connect_signal<on_launch>(launch.get(), "activate", this);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(launch.get()));
  connect_signal<on_activate>(application, "activate", this);

  GError* raw_error = nullptr;
  if (!g_application_register(application, nullptr, &raw_error)) {
    // Without the session bus each start runs on its own, as it always could.
    GErrorPtr error(raw_error);
    std::cerr << "running without the one-instance check: " << (error ? error->message : "no session bus") << '\n';
    return InstanceClaim::first;
  }
  if (!g_application_get_is_remote(application)) {
    if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
      // Takes a reference of its own, so that `give_up_instance` can use the connection from
      // another thread without going through the application object.
      m_bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
    }
    return InstanceClaim::first;
  }
  std::vector<const gchar*> given;
  // These pointers borrow from `arguments`, and the variant built from them copies the strings.
  // The length is passed explicitly because the vector has no closing null entry.
  for (const auto& argument : arguments) given.push_back(argument.c_str());
  g_action_group_activate_action(G_ACTION_GROUP(application), "launch",
                                 g_variant_new_strv(given.data(), static_cast<gssize>(given.size())));
  // The call is sent without waiting for an answer: it must be out before the process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
    (void)g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return InstanceClaim::handed_over;
}

// Releases the name and waits for the bus to answer, so the request has been handled by the time
// this returns and a new instance can take the name. Does nothing when the name was never claimed.
// A failed call is written to standard error and not passed to the caller.
void GtkBackend::give_up_instance() {
  if (!m_bus) return;
  GError* raw_error = nullptr;
  GVariant* answer =
      g_dbus_connection_call_sync(m_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", m_identifier.c_str()), G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (answer != nullptr) g_variant_unref(answer);
  if (error) std::cerr << "could not give up the program's bus name: " << error->message << '\n';
}

// Gives each monitor as physical edges, with right and bottom just past the last pixel. A monitor
// of 1920 by 1080 logical pixels at (1920, 0) with scale 2 becomes left 3840, top 0, right 7680,
// bottom 2160. The list is empty without a display.
std::vector<MonitorRect> GtkBackend::monitors() const {
  std::vector<MonitorRect> rects;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return rects;
  for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, index);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    rects.push_back(
        MonitorRect{area.x * scale, area.y * scale, (area.x + area.width) * scale, (area.y + area.height) * scale});
  }
  return rects;
}

// Each handler gets the record's address, so the record must outlive the widgets; `destroy` and
// `forget` see to that. The order of delivery matters for the key and drag signals, which are
// connected in different phases.
void GtkBackend::connect_signals(WindowRecord& record) {
  connect_signal<on_delete>(record.window, "delete-event", &record);
  connect_signal<on_destroy>(record.window, "destroy", &record);
  connect_signal<on_configure>(record.window, "configure-event", &record);
  connect_signal<on_scale_factor>(record.window, "notify::scale-factor", &record);
  connect_signal<on_window_state>(record.window, "window-state-event", &record);
  connect_signal<on_load_changed>(record.view, "load-changed", &record);
  // A page's own window.close() destroys the native window at once, without a close request.
  connect_signal<on_page_close>(record.view, "close", &record);
  connect_signal<on_load_failed>(record.view, "load-failed", &record);
  connect_signal<on_web_process_terminated>(record.view, "web-process-terminated", &record);
  connect_signal<on_create>(record.view, "create", &record);
  // Two handlers share this signal. `on_key_input`, connected below in the normal order, runs
  // before the engine and counts the gesture; this one runs after it, and only when neither the
  // engine nor the page consumed the key.
  connect_signal<on_key_press>(record.view, "key-press-event", &record, SignalOrder::after_default);
  connect_signal<on_button_press>(record.view, "button-press-event", &record);
  connect_signal<on_key_input>(record.view, "key-press-event", &record);
  connect_signal<on_touch>(record.view, "touch-event", &record);
  connect_signal<on_context_menu>(record.view, "context-menu", &record);
  connect_signal<on_permission_request>(record.view, "permission-request", &record);
  // Runs after the engine's default handler, since the data to be filtered does not exist before
  // that.
  connect_signal<on_drag_data_get>(record.view, "drag-data-get", &record, SignalOrder::after_default);
  connect_signal<on_button_release>(record.view, "button-release-event", &record);
  connect_signal<on_focus_in>(record.view, "focus-in-event", &record);
  connect_signal<on_focus_out>(record.view, "focus-out-event", &record);
  const std::string message_signal = std::string("script-message-received::") + kIpcHandlerName;
  // Connected before the handler's name is registered, so that no message arrives unheard. The id
  // is kept for `on_destroy`.
  record.message_handler = connect_signal<on_script_message>(record.content.get(), message_signal.c_str(), &record);
  webkit_user_content_manager_register_script_message_handler(record.content.get(), kIpcHandlerName);
}

void GtkBackend::centre(WindowRecord& record) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(record.window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(record.window));
  // Prefers the monitor the window is on, then the primary one, which some desktops do not name,
  // then the first. With none at all the window stays where the desktop puts it.
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;

  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const MonitorRect rect{area.x * scale, area.y * scale, (area.x + area.width) * scale, (area.y + area.height) * scale};
  // The calculation is done in physical pixels and converted back for GTK. At scale 2 a monitor of
  // 1920 by 1080 becomes a rectangle of 3840 by 2160, and a resulting corner of (1120, 480) is
  // passed on as (560, 240).
  const PhysicalSize client = to_physical(record.spec->width, record.spec->height, scale);
  const PhysicalPoint corner = centred_position(rect, client);
  // GTK places windows in logical pixels; the frame's top-left is the reference point.
  gtk_window_set_gravity(record.window, GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(record.window, corner.x / scale, corner.y / scale);
}

void GtkBackend::place(WindowRecord& record, const SavedWindowState& placement) {
  // Uses the same point as `create_window` did for the size, so size and position are divided by
  // the same scale. If no monitor holds the point any more, `scale_at` falls back to the scale of
  // the first.
  const int scale = scale_at(gtk_widget_get_display(GTK_WIDGET(record.window)), placement.position);
  gtk_window_set_gravity(record.window, GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(record.window, placement.position.x / scale, placement.position.y / scale);
}

// The widget does not own a gesture made for it, so the record keeps it; if it were released here,
// pinches would reach the engine again. The zoom signal below undoes changes that come in any
// other way.
void GtkBackend::block_zoom(WindowRecord& record) {
  // A touchpad pinch is claimed by the window before the engine sees it.
  record.pinch_blocker.reset(gtk_gesture_zoom_new(GTK_WIDGET(record.window)));
  // The capture phase goes from the window down to its children, which is what puts this gesture
  // ahead of the view.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(record.pinch_blocker.get()), GTK_PHASE_CAPTURE);
  connect_signal<on_pinch_begin>(record.pinch_blocker.get(), "begin", &record);
  connect_signal<on_zoom_level>(record.view, "notify::zoom-level", &record);
}

void GtkBackend::watch_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  connect_signal<on_theme_setting>(settings, "notify::gtk-theme-name", this);
  connect_signal<on_theme_setting>(settings, "notify::gtk-application-prefer-dark-theme", this);
}

void GtkBackend::watch_network() {
  connect_signal<on_network_changed>(g_network_monitor_get_default(), "network-changed", this);
}

// Answers a page's request for local content. The request is tied to a window through its view,
// and it is refused when no record holds that view or when the core says that the window may not
// have local content. Both paths finish the request, because the page waits until one of them
// does.
void GtkBackend::serve(WebKitURISchemeRequest* request) {
  const WindowRecord* window = record_of_view(webkit_uri_scheme_request_get_web_view(request));
  if (window == nullptr || !events().may_serve_local_content(window->id)) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not a local window"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  finish_local_request(request, local_origin());
}

// --- what the core asks --------------------------------------------------------

void GtkBackend::run_script(WindowId id, const std::string& script) {
  WindowRecord* window = record(id);
  if (window == nullptr || window->view == nullptr) return;
  // Runs in the page's own script world and does not wait. There is no callback, so neither a
  // result nor a script error comes back to the core.
  webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

StartScriptId GtkBackend::add_start_script(WindowId id, const std::string& script) {
  return add_script(id, script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
}

StartScriptId GtkBackend::add_frame_start_script(WindowId id, const std::string& script) {
  return add_script(id, script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
}

// Both public variants end here and differ only in the frames they reach. The script takes effect
// from the next document on, not in the one already loaded. When the window is gone the result is
// a default id.
StartScriptId GtkBackend::add_script(WindowId id, const std::string& script, WebKitUserContentInjectedFrames frames) {
  WindowRecord* window = record(id);
  if (window == nullptr || window->view == nullptr) return {};
  const std::uint64_t key = window->next_script++;
  window->start_scripts.emplace(key, add_user_script(window->content.get(), script.c_str(), frames));
  return StartScriptId{key};
}

void GtkBackend::remove_start_script(WindowId id, StartScriptId script) {
  WindowRecord* window = record(id);
  if (window == nullptr) return;
  const auto found = window->start_scripts.find(script.value);
  if (found == window->start_scripts.end()) return;
  // Later documents no longer get the script; what it already did in the current one stays. The
  // manager lets go of it first, then the record's reference is dropped.
  webkit_user_content_manager_remove_script(window->content.get(), found->second.get());
  window->start_scripts.erase(found);
}

void GtkBackend::present(WindowId id) {
  if (WindowRecord* window = record(id); window && window->window) gtk_window_present(window->window);
}

void GtkBackend::hide(WindowId id) {
  if (WindowRecord* window = record(id); window && window->window) gtk_widget_hide(GTK_WIDGET(window->window));
}

void GtkBackend::destroy(WindowId id) {
  WindowRecord* window = record(id);
  if (window == nullptr || window->window == nullptr) return;
  // Runs `on_destroy` before it returns, which clears `window` and tells the core. If the core
  // calls `destroy` again from there, the null test above ends that call.
  gtk_widget_destroy(GTK_WIDGET(window->window));
  // The record is still being torn down and its handlers point at it: free it
  // once that is over.
  forget(*window);
}

// Takes the record out of the map at once, so its id finds nothing from here on, but leaves the
// object alive. An idle callback deletes it once the loop runs again, after the signal emission
// that may have led here has returned. Deleting it right here would leave that emission with a
// dangling pointer.
void GtkBackend::forget(WindowRecord& window) {
  const auto found = m_windows.find(window.id.value);
  if (found == m_windows.end()) return;
  auto* gone = found->second.release();
  m_windows.erase(found);
  g_idle_add(
      +[](gpointer data) -> gboolean {
        delete static_cast<WindowRecord*>(data);
        return G_SOURCE_REMOVE;
      },
      gone);
}

// Carries out a shortcut, whether it comes from `on_key_press` or from the core. The one test at
// the top is enough for all cases, because `on_destroy` clears the view and the window together.
void GtkBackend::perform(WindowId id, ShortcutAction action) {
  WindowRecord* window = record(id);
  if (window == nullptr || window->view == nullptr) return;
  WebKitWebView* view = window->view;
  switch (action) {
    case ShortcutAction::reload:
      webkit_web_view_reload(view);
      break;
    case ShortcutAction::reload_bypassing_cache:
      webkit_web_view_reload_bypass_cache(view);
      break;
    case ShortcutAction::find:
      window->find_bar->open();
      break;
    case ShortcutAction::find_next:
      window->find_bar->find_next();
      break;
    case ShortcutAction::find_previous:
      window->find_bar->find_previous();
      break;
    case ShortcutAction::print: {
      GObjectPtr<WebKitPrintOperation> print(webkit_print_operation_new(view));
      webkit_print_operation_run_dialog(print.get(), window->window);
      break;
    }
    case ShortcutAction::toggle_caret_browsing: {
      WebKitSettings* settings = webkit_web_view_get_settings(view);
      // Flips the current value in this view's settings, so nothing has to be remembered here.
      webkit_settings_set_enable_caret_browsing(settings, !webkit_settings_get_enable_caret_browsing(settings));
      break;
    }
    case ShortcutAction::go_back:
      webkit_web_view_go_back(view);
      break;
    case ShortcutAction::go_forward:
      webkit_web_view_go_forward(view);
      break;
    case ShortcutAction::toggle_fullscreen: {
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->window));
      // Asks the native window for its state and keeps no flag, so fullscreen that was entered
      // through the desktop is left correctly too.
      if (native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
        gtk_window_unfullscreen(window->window);
      } else {
        gtk_window_fullscreen(window->window);
      }
      break;
    }
  }
}

void GtkBackend::load(WindowId id, const std::string& address) {
  if (WindowRecord* window = record(id); window && window->view) {
    webkit_web_view_load_uri(window->view, address.c_str());
  }
}

void GtkBackend::show_page_text(WindowId id, const std::string& html, const std::string& address) {
  if (WindowRecord* window = record(id); window && window->view) {
    // Shows the given text in place of the page at `address`, and the view goes on reporting that
    // address as its own.
    webkit_web_view_load_alternate_html(window->view, html.c_str(), address.c_str(), nullptr);
  }
}

void GtkBackend::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  struct Pending {
    GtkBackend* backend;
    std::function<void()> task;
  };
  // The timer owns the `Pending` object. Its destroy function frees it when the source goes,
  // whether the task ran or not, so the callback must not free it as well.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      +[](gpointer data) -> gboolean {
        // Due: it runs as a posted request, guarded by the core like the others.
        auto* pending = static_cast<Pending*>(data);
        // Moving the task out is allowed because the source is removed after this one run.
        pending->backend->events().run_on_main_thread(std::move(pending->task));
        return G_SOURCE_REMOVE;
      },
      new Pending{this, std::move(task)}, +[](gpointer data) { delete static_cast<Pending*>(data); });
}

void GtkBackend::follow_resize_border(WindowId id, bool pressed) {
  WindowRecord* window = record(id);
  if (window == nullptr || window->window == nullptr) return;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->window));
  if (native == nullptr) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(native));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  int x = 0, y = 0;
  // The pointer's place is asked for now, relative to the window and in logical pixels, since the
  // caller passes no coordinates.
  gdk_window_get_device_position(native, pointer, &x, &y, nullptr);
  const auto edge = resize_edge_for(native, x, y);
  // Set on every call, also without an edge, so that the resize cursor goes away when the pointer
  // leaves the border. A drag begins only when there is an edge and the button is down.
  set_resize_cursor(GTK_WIDGET(window->view), edge);
  if (edge && pressed) begin_resize_drag(window->window, *edge);
}

std::optional<WindowFacts> GtkBackend::window_facts(WindowId id) const {
  const WindowRecord* window = record(id);
  if (window == nullptr || window->window == nullptr) return std::nullopt;
  return describe_window(window->window, window->spec->label);
}

void GtkBackend::ask_yes_no(QuestionId question, std::optional<WindowId> owner, const std::string& title,
                            const std::string& message, std::function<void(bool)> answer) {
  // The dialog function hands back the widget and the answer arrives later through the callback,
  // so the loop keeps running while the question is open. Error boxes are kept in the same map,
  // which is why `move_question` works for both.
  remember_question(question, show_yes_no_dialog(native_window(owner), title, message, std::move(answer)));
}

void GtkBackend::show_error(QuestionId question, std::optional<WindowId> owner, const std::string& title,
                            const std::string& message, std::function<void()> dismissed) {
  remember_question(question, show_error_dialog(native_window(owner), title, message, std::move(dismissed)));
}

void GtkBackend::remember_question(QuestionId question, GtkWidget* dialog) {
  // Stored so that `move_question` can find it. The destroy handler below removes the entry, so
  // the map never keeps a pointer to a dead dialog.
  m_questions[question.value] = dialog;
  struct Forget {
    GtkBackend* backend;
    std::uint64_t question;
  };
  // However the dialog goes (answered, or taken down with the program), it is forgotten.
  g_signal_connect_data(
      dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        const auto* forget = static_cast<Forget*>(data);
        forget->backend->m_questions.erase(forget->question);
      }),
      new Forget{this, question.value}, +[](gpointer data, GClosure*) { delete static_cast<Forget*>(data); },
      GConnectFlags{});
}

void GtkBackend::move_question(QuestionId question, std::optional<WindowId> owner) {
  const auto found = m_questions.find(question.value);
  if (found == m_questions.end()) return;
  // Gives the dialog a new owner, for instance when the old one is closing. A missing owner
  // becomes null and leaves the dialog on its own.
  gtk_window_set_transient_for(GTK_WINDOW(found->second), native_window(owner));
}

void GtkBackend::show_progress(ProgressId progress, std::optional<WindowId> owner, const std::string& title,
                               const ProgressView& view, std::function<void()> cancelled) {
  // The map owns the window, and `close_progress` ends it. An entry already stored under the same
  // id would be destroyed by this assignment.
  m_progress[progress.value] =
      std::make_unique<ProgressWindow>(native_window(owner), title, view, std::move(cancelled));
}

void GtkBackend::update_progress(ProgressId progress, const ProgressView& view) {
  const auto found = m_progress.find(progress.value);
  // An update that arrives after the window was closed finds no entry and is dropped.
  if (found != m_progress.end()) found->second->show(view);
}

void GtkBackend::move_progress(ProgressId progress, std::optional<WindowId> owner) {
  const auto found = m_progress.find(progress.value);
  if (found != m_progress.end()) found->second->set_owner(native_window(owner));
}

// Null stands for no owner. It is the result for a missing id, for an unknown one, and for a
// window whose widget is already destroyed while its record still exists.
GtkWindow* GtkBackend::native_window(std::optional<WindowId> id) const {
  const WindowRecord* window = id ? record(*id) : nullptr;
  return window != nullptr ? window->window : nullptr;
}

// Moves work from another thread to the main one: GLib lets any thread add an idle source, and the
// main loop then runs the callback, which has the core drain its requests. The default priority is
// higher than the usual idle one, so requests do not wait behind redrawing.
void GtkBackend::wake() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* backend = static_cast<GtkBackend*>(data);
        backend->events().drain_requests();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// The result can be a record whose widgets are gone, in the time between `on_destroy` and
// `forget`. Callers that touch the view or the window therefore test those pointers as well as the
// record.
WindowRecord* GtkBackend::record(WindowId id) const {
  const auto found = m_windows.find(id.value);
  return found == m_windows.end() ? nullptr : found->second.get();
}

// The engine's context-wide callbacks carry a view and no id, so the records are searched for it.
// Views made elsewhere give null.
WindowRecord* GtkBackend::record_of_view(WebKitWebView* view) const {
  for (const auto& [id, window] : m_windows) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

}  // namespace

// The result is not usable yet: `start` has to succeed before any other call, since it opens the
// display and stores the event sink.
std::unique_ptr<NativeBackend> create_native_backend() {
  return std::make_unique<GtkBackend>();
}

}  // namespace vidloom
