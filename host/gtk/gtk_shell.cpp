// The GTK 3 + WebKitGTK application shell. Needs: gtk+-3.0, webkit2gtk-4.1, libsoup-3.0.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <exception>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "content/local_origin.hpp"
#include "content/page_bridge.hpp"
#include "host/app_shell.hpp"
#include "host/engine_shortcuts.hpp"
#include "host/gtk/file_drop_target.hpp"
#include "host/gtk/find_bar.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/gtk_engine.hpp"
#include "host/gtk/gtk_native.hpp"
#include "host/page_commands.hpp"
#include "host/page_events.hpp"
#include "host/request_queue.hpp"
#include "host/shell_script.hpp"
#include "host/task_runtime.hpp"
#include "host/window_geometry.hpp"
#include "host/window_registry.hpp"

namespace vidloom {
namespace {

// Runs the application's windows, each a GTK window around a WebKit view, on one main thread.
// Start-up creates the engine context and the windows, calls the hooks, and then the GTK loop
// drives everything until an exit status is set and the process ends. Signals from GTK and WebKit
// reach the shell through a window's record and become notices in the window registry, whose
// listeners pass them to the pages as scripts. Page messages travel the other way, into the page
// command handler. Other threads reach the windows by posting to a request queue that the loop
// drains.
constexpr int kFatalStatus = 101;

// Set at the top of GtkAppShell::start. Until then it holds the id of no thread, so is_main_thread
// gives false everywhere.
std::thread::id g_main_thread;

bool is_main_thread() {
  return std::this_thread::get_id() == g_main_thread;
}

class GtkAppShell;

using UserScriptPtr = std::unique_ptr<WebKitUserScript, BoxedUnref<WebKitUserScript, webkit_user_script_unref>>;

// A script added to a window's content manager, run at the start of each
// top-level document while it stays there.
UserScriptPtr add_start_script(WebKitUserContentManager* content, std::string_view source) {
  // The source is copied into a std::string because WebKit needs a terminated C string, which a
  // string_view does not promise.
  UserScriptPtr script(webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  return script;
}

// One window of the set with its engine.
struct ShellWindow {
  // Set in connect_window_signals, before any handler that reads it can run.
  GtkAppShell* shell = nullptr;
  WindowId id;
  // Points into the settings' window list, which must therefore outlive the record and keep its
  // elements in place.
  const WindowSpec* spec = nullptr;
  // Borrowed from GTK, as is `view`. Both are set to null in on_destroyed, so code that can run
  // after that has to check them.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // The record holds its own reference, so the manager is still there when on_destroyed
  // disconnects the message handler from it.
  GObjectPtr<WebKitUserContentManager> content_manager;
  gulong message_handler = 0;
  std::unique_ptr<FindBar> find_bar;
  std::unique_ptr<FileDropTarget> drop_target;
  GObjectPtr<GtkGesture> pinch_blocker;
  // Decided once from the configured address and not updated when the page navigates. on_message
  // therefore checks the current address as well.
  bool local = false;
  // Only such a window acts on the mouse notices of the shell's script.
  bool frameless_resizable = false;
  // Scripts evaluated while a load is pending run once in the document being
  // loaded: they are installed as document-start scripts and removed when
  // that document has been committed.
  bool load_pending = false;
  // The pointers are kept because removing a script from the content manager needs the same object
  // that was added.
  std::vector<UserScriptPtr> one_shot_scripts;
  PhysicalSize last_size;
  PhysicalPoint last_position;
  // Zero means that on_configure has not yet recorded a state, so the first scale it sees is not
  // reported as a change.
  int last_scale = 0;
};

// Runs a main-thread handler; a failure in it ends the loop with status 101.
template <typename F>
void guarded(GtkAppShell* shell, F&& body);

// Ties the registry, the request queue and the page commands to real GTK windows. Its maps and
// window records have no lock: they belong to the main thread, and work from other threads has to
// come in through `post`. The object passes its own address to signal handlers and idle callbacks,
// so it must stay alive as long as the loop can call them.
class GtkAppShell final : public AppShell, public NativeWindows, public PageCommandHost {
 public:
  explicit GtkAppShell(const AppSettings& settings)
      : m_settings(settings), m_registry(*this), m_requests([this] { wake(); }) {}

  std::expected<void, std::string> start(ShellHooks& hooks);
  [[noreturn]] void run();
  void fail(std::string_view what);

  // WindowOperations
  std::optional<WindowHandle> find_window(std::string_view label) override;
  std::expected<void, ShellError> evaluate_script(const WindowHandle& window, std::string script) override;
  std::expected<void, ShellError> close_window(const WindowHandle& window) override;
  std::expected<void, ShellError> show_window(const WindowHandle& window) override;
  void spawn_task(Task task) override { m_tasks.spawn(std::move(task)); }

  // AppShell
  void emit_to_all(std::string_view event, std::string payload_json) override;
  void listen_global(std::string event, std::function<void()> handler) override;
  bool ask_and_wait(std::string title, std::string message) override;

  // NativeWindows
  void drop_native(WindowId id) override;
  void request_exit(int status) override;

  // PageCommandHost
  void evaluate_in_window(std::string_view label, std::string script) override;
  std::vector<std::string> window_labels() const override;
  std::optional<WindowFacts> window_facts(std::string_view label) const override;
  void ask_yes_no(std::string_view owner_label, std::string title, std::string message,
                  std::function<void(bool)> answer) override;
  void open_in_default_browser(std::string url) override;
  void page_emitted(std::string_view event, std::string_view target, std::string_view payload_json) override;

 private:
  [[nodiscard]] std::expected<void, std::string> create_window(const WindowSpec& spec);
  void centre(ShellWindow& window);
  void block_zoom(ShellWindow& window);
  void watch_theme();
  void install_scripts(ShellWindow& window);
  void connect_window_signals(ShellWindow& window);
  void add_page_event_listener(ShellWindow& window);
  void run_in_page(ShellWindow& window, const std::string& script);
  void load(ShellWindow& window, const std::string& address);
  void on_load_changed(ShellWindow& window, WebKitLoadEvent event);
  void on_message(ShellWindow& window, std::string_view message);
  void on_mouse_notice(ShellWindow& window, std::string_view message);
  void on_configure(ShellWindow& window);
  void on_destroyed(ShellWindow& window);
  bool on_key(ShellWindow& window, GdkEventKey* event);
  void serve(WebKitURISchemeRequest* request);
  [[nodiscard]] std::expected<void, ShellError> post(Task request);
  void wake();
  ShellWindow* window_by_id(WindowId id);
  ShellWindow* window_by_label(std::string_view label);
  const ShellWindow* window_by_label(std::string_view label) const;
  ShellWindow* window_by_view(WebKitWebView* view);

  // Held by reference. Window records and the icon point into it too, so it must outlive the
  // shell.
  const AppSettings& m_settings;
  WindowRegistry m_registry;
  RequestQueue m_requests;
  TaskRuntime m_tasks;
  PageEventListeners m_page_listeners;
  GObjectPtr<WebKitWebContext> m_context;
  // Keyed by the value of the window's id. The records sit behind unique_ptr so that their
  // addresses, which the signal handlers hold, stay the same when a record moves into the map.
  std::map<std::uint64_t, std::unique_ptr<ShellWindow>> m_windows;
  // The default icon of every window; it reads the settings' pixels in place.
  GObjectPtr<GdkPixbuf> m_icon;
  std::map<std::string, std::vector<std::function<void()>>> m_global_handlers;
  std::set<std::string> m_dropped_paths;
  // Empty while the program should keep running. A set value makes `run` skip the loop or gives
  // the status at its end.
  std::optional<int> m_exit_status;
  bool m_loop_running = false;
};

// GTK and WebKit call the handlers from C code, which an exception must not unwind through.
// Whatever `body` throws stops here and becomes a fatal exit; the caller then carries on and
// returns to GTK normally.
template <typename F>
void guarded(GtkAppShell* shell, F&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    shell->fail(error.what());
  } catch (...) {
    shell->fail("unknown failure");
  }
}

// --- start-up -------------------------------------------------------------

std::expected<void, std::string> GtkAppShell::start(ShellHooks& hooks) {
  // This must come first: create_window and the hooks can lead to is_main_thread, which compares
  // against this value.
  g_main_thread = std::this_thread::get_id();
  // Command-line arguments are ignored, GTK's own options included.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected("the window system is not available (cannot open the display)");
  }

  // The callback answers requests for the program's own files. The context is created before the
  // windows because each view is built from it.
  auto engine = create_engine_context(m_settings.product.identifier, [this](WebKitURISchemeRequest* request) {
    guarded(this, [&] { serve(request); });
  });
  if (!engine) return std::unexpected(engine.error());
  m_context = std::move(*engine);

  if (m_settings.window_icon) {
    // The pixbuf copies nothing and gets no function to free the pixels. The rows are packed RGBA
    // with 8 bits a channel, hence a row length of four bytes times the width.
    m_icon.reset(gdk_pixbuf_new_from_data(m_settings.window_icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                          WindowIcon::kSize, WindowIcon::kSize, WindowIcon::kSize * 4, nullptr,
                                          nullptr));
  }
  for (const auto& spec : m_settings.windows) {
    // The first window that cannot be created ends start-up with its error; the remaining windows
    // and the hooks are not reached.
    if (auto created = create_window(spec); !created) return created;
  }
  // Connected after the windows exist, so a dark preference set from a window's spec in
  // create_window raises no theme notice.
  watch_theme();

  // The startup hook can stop the program by returning an error, and after_startup runs only if it
  // did not. Both run before the loop, so an exit requested in them is only recorded and is
  // honoured by `run`.
  if (hooks.startup) {
    if (auto started = hooks.startup(*this); !started) return started;
  }
  if (hooks.after_startup) hooks.after_startup(*this);
  return {};
}

// Builds one window in a fixed order: record, native window, engine view, scripts, signal
// handlers, and the page load last. The first document then finds its scripts installed and its
// handlers connected.
std::expected<void, std::string> GtkAppShell::create_window(const WindowSpec& spec) {
  auto owned = std::make_unique<ShellWindow>();
  ShellWindow& window = *owned;
  window.id = m_registry.add(spec.label);
  window.spec = &spec;
  const std::string address = std::visit(
      [](const auto& address) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(address)>, LocalAddress>) {
          return local_window_address(address.path);
        } else {
          return address.url;
        }
      },
      spec.address);
  // A full address under the local base address is local too.
  window.local = is_local_address(address);
  // Without decorations there is no frame to grab, so the shell has to offer the resize borders
  // itself.
  window.frameless_resizable = !spec.decorations && spec.resizable;
  // Only the owning pointer moves into the map; the record stays where it is, so `window` remains
  // a valid reference below.
  m_windows.emplace(window.id.value, std::move(owned));

  window.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window.window, spec.title.c_str());
  gtk_window_set_default_size(window.window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  if (!spec.resizable) {
    // GTK sizes a window that cannot be resized by what its content asks for and not by the
    // default size. The size request keeps it at the configured size.
    gtk_widget_set_size_request(GTK_WIDGET(window.window), static_cast<int>(spec.width), static_cast<int>(spec.height));
  }
  gtk_window_set_resizable(window.window, spec.resizable);
  gtk_window_set_decorated(window.window, spec.decorations);
  gtk_window_set_keep_above(window.window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window.window, spec.skip_taskbar);
  if (spec.min_width && spec.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(*spec.min_width);
    hints.min_height = static_cast<int>(*spec.min_height);
    gtk_window_set_geometry_hints(window.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.max_width && spec.max_height) {
    GdkGeometry hints{};
    hints.max_width = static_cast<int>(*spec.max_width);
    hints.max_height = static_cast<int>(*spec.max_height);
    gtk_window_set_geometry_hints(window.window, nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
  if (spec.x && spec.y) gtk_window_move(window.window, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
  if (spec.maximized) gtk_window_maximize(window.window);
  if (spec.fullscreen) gtk_window_fullscreen(window.window);
  if (spec.transparent) {
    // The visual has to be chosen before the window is realized further down. A screen without an
    // alpha channel gives null and the window keeps its normal visual. Marking it app-paintable
    // stops GTK from drawing the theme's background behind the page.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window.window));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(window.window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window.window), TRUE);
  }
  if (spec.theme) {
    // This setting belongs to the whole application, not to one window: if several specs name a
    // theme, the window created last decides.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *spec.theme == WindowTheme::dark ? TRUE : FALSE, nullptr);
  }
  if (m_icon) gtk_window_set_icon(window.window, m_icon.get());

  window.content_manager.reset(webkit_user_content_manager_new());
  auto view = create_web_view(m_context.get(), window.content_manager.get(), spec);
  if (!view) return std::unexpected(view.error());
  window.view = *view;
  install_scripts(window);

  // The overlay lets the find bar float above the page, so opening it does not resize the view.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(window.view));
  window.find_bar = std::make_unique<FindBar>(window.view);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), window.find_bar->widget());
  gtk_container_add(GTK_CONTAINER(window.window), overlay);
  // The widgets are shown one by one rather than with gtk_widget_show_all, which would show the
  // find bar as well.
  gtk_widget_show(GTK_WIDGET(window.view));
  gtk_widget_show(overlay);

  if (spec.file_drop_enabled) {
    // The callbacks capture the id and not the record, so they hold no pointer to a window that
    // may be gone.
    const WindowId id = window.id;
    window.drop_target = std::make_unique<FileDropTarget>(
        GTK_WIDGET(window.view), overlay,
        FileDropNotices{
            .hover =
                [this, id](std::vector<std::string> paths) {
                  guarded(this,
                          [&] { m_registry.notify(id, WindowEvent::file_drop_hover, file_paths_payload(paths)); });
                },
            .drop =
                [this, id](std::vector<std::string> paths) {
                  guarded(this, [&] {
                    // The paths that page file commands could reach; none of them is enabled.
                    m_dropped_paths.insert(paths.begin(), paths.end());
                    m_registry.notify(id, WindowEvent::file_drop, file_paths_payload(paths));
                  });
                },
            .cancel = [this, id] { guarded(this, [&] { m_registry.notify(id, WindowEvent::file_drop_cancelled); }); },
        });
  }
  block_zoom(window);
  connect_window_signals(window);
  add_page_event_listener(window);

  // Realizing creates the native window even if the spec keeps it hidden, so that centring and the
  // scale lookup have a GdkWindow to ask.
  gtk_widget_realize(GTK_WIDGET(window.window));
  if (spec.visible) gtk_widget_show(GTK_WIDGET(window.window));
  // Comes after the move to a configured x and y, so centring wins when a spec has both.
  if (spec.center) centre(window);

  load(window, address);
  return {};
}

// Works in physical pixels and converts back at the end. A monitor of 1920 by 1080 logical pixels
// at the origin with scale 2 gives a rectangle of 3840 by 2160, and a computed corner of (1120,
// 480) is passed to GTK as (560, 240).
void GtkAppShell::centre(ShellWindow& window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window.window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
  // The monitor showing the window is preferred, then the primary one, then the first. Some
  // displays name no primary monitor, hence the third try; with none at all the window stays where
  // it is.
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;

  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const MonitorRect rect{area.x * scale, area.y * scale, (area.x + area.width) * scale, (area.y + area.height) * scale};
  const PhysicalSize client = to_physical(window.spec->width, window.spec->height, scale);
  const PhysicalPoint corner = centred_position(rect, client);
  // GTK places windows in logical pixels; the frame's top-left is the reference point.
  gtk_window_set_gravity(window.window, GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(window.window, corner.x / scale, corner.y / scale);
}

void GtkAppShell::block_zoom(ShellWindow& window) {
  // A touchpad pinch is claimed by the window before the engine sees it.
  window.pinch_blocker.reset(gtk_gesture_zoom_new(GTK_WIDGET(window.window)));
  // In the capture phase events pass from the toplevel down to the view, so the window's gesture
  // gets them first.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(window.pinch_blocker.get()), GTK_PHASE_CAPTURE);
  g_signal_connect(window.pinch_blocker.get(), "begin",
                   G_CALLBACK(+[](GtkGesture* gesture, GdkEventSequence*, gpointer) {
                     gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
                   }),
                   nullptr);
  // Whatever else might change the page zoom, it stays at 1.
  g_signal_connect(window.view, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                     // Setting the zoom raises this same notification again. The comparison ends
                     // that second round, because the level is then already 1.
                     if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
                   }),
                   nullptr);
}

// Both settings feed current_theme, so both are watched with the same handler. Every registered
// window gets the payload, even if the result is the same theme as before.
void GtkAppShell::watch_theme() {
  // The unary plus turns the lambda into a plain function pointer, which can then be connected to
  // two signals.
  auto changed = +[](GObject*, GParamSpec*, gpointer data) {
    auto* shell = static_cast<GtkAppShell*>(data);
    guarded(shell, [&] {
      const std::string payload = theme_payload(current_theme());
      for (const auto id : shell->m_registry.ids()) shell->m_registry.notify(id, WindowEvent::theme_changed, payload);
    });
  };
  GtkSettings* settings = gtk_settings_get_default();
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(changed), this);
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(changed), this);
}

void GtkAppShell::install_scripts(ShellWindow& window) {
  // The content manager keeps its own reference to each script.
  auto add = [&](std::string_view source) { (void)add_start_script(window.content_manager.get(), source); };
  // Every window gets this script, since the mouse notices are also used in windows that show a
  // remote page.
  add(kShellDocumentStartScript);
  // A window with a remote address gets no page bridge.
  if (!window.local) return;
  PageBridgeConfig config;
  // All configured labels are listed, including those of windows that start-up has not created
  // yet.
  for (const auto& spec : m_settings.windows) config.window_labels.push_back(spec.label);
  config.own_label = window.spec->label;
  config.local_origin = local_origin();
  config.freeze_object_prototype = m_settings.freeze_object_prototype;
  config.global_page_api = m_settings.global_page_api;
  for (const auto& script : page_bridge_scripts(config)) add(script);
}

// --- engine signals -------------------------------------------------------

void GtkAppShell::connect_window_signals(ShellWindow& window) {
  // Every handler gets the window's own record, which outlives its widgets.
  window.shell = this;
  ShellWindow* binding = &window;
  g_signal_connect_data(window.window, "delete-event",
                        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                          auto* b = static_cast<ShellWindow*>(data);
                          guarded(b->shell, [&] { b->shell->m_registry.close_requested(b->id); });
                          // TRUE stops GTK from destroying the window itself. Whether it closes is
                          // up to the registry, which ends in drop_native if it does.
                          return TRUE;
                        }),
                        binding, nullptr, GConnectFlags{});
  g_signal_connect(window.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* b = static_cast<ShellWindow*>(data);
                     guarded(b->shell, [&] { b->shell->on_destroyed(*b); });
                   }),
                   binding);
  g_signal_connect(window.window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* b = static_cast<ShellWindow*>(data);
                     guarded(b->shell, [&] { b->shell->on_configure(*b); });
                     // FALSE lets GTK go on with its own handling of the event, which it needs to
                     // lay out the window.
                     return FALSE;
                   }),
                   binding);
  g_signal_connect(window.window, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* b = static_cast<ShellWindow*>(data);
                     guarded(b->shell, [&] { b->shell->on_configure(*b); });
                   }),
                   binding);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* b = static_cast<ShellWindow*>(data);
                     guarded(b->shell, [&] { b->shell->on_load_changed(*b, event); });
                   }),
                   binding);
  // A page's own window.close() destroys the native window at once, without a close request.
  g_signal_connect(window.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* b = static_cast<ShellWindow*>(data);
                     guarded(b->shell, [&] { gtk_widget_destroy(GTK_WIDGET(b->window)); });
                   }),
                   binding);
  // Key events the page did not cancel come back from the engine unhandled.
  g_signal_connect_after(window.view, "key-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                           auto* b = static_cast<ShellWindow*>(data);
                           // Stays false if on_key throws, so the key then counts as not handled.
                           bool handled = false;
                           guarded(b->shell, [&] { handled = b->shell->on_key(*b, event); });
                           return handled;
                         }),
                         binding);
  g_signal_connect(window.view, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* b = static_cast<ShellWindow*>(data);
                     guarded(b->shell, [&] { b->shell->m_registry.notify(b->id, WindowEvent::focus); });
                     return FALSE;
                   }),
                   binding);
  g_signal_connect(window.view, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* b = static_cast<ShellWindow*>(data);
                     guarded(b->shell, [&] { b->shell->m_registry.notify(b->id, WindowEvent::blur); });
                     return FALSE;
                   }),
                   binding);
  // The signal's detail is the handler's name, so messages posted to other handlers do not arrive
  // here.
  const std::string message_signal = "script-message-received::" + std::string(kIpcHandlerName);
  window.message_handler =
      g_signal_connect(window.content_manager.get(), message_signal.c_str(),
                       G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                         auto* b = static_cast<ShellWindow*>(data);
                         JSCValue* value = webkit_javascript_result_get_js_value(result);
                         // Messages are expected as strings; a page can post any value, and other
                         // types are dropped without an error.
                         if (!jsc_value_is_string(value)) return;
                         GCharPtr text(jsc_value_to_string(value));
                         guarded(b->shell, [&] { b->shell->on_message(*b, text.get()); });
                       }),
                       binding);
  // Registered after the signal is connected, so no message can arrive before there is a handler
  // for it.
  webkit_user_content_manager_register_script_message_handler(window.content_manager.get(),
                                                              std::string(kIpcHandlerName).c_str());
}

// Passes registry notices on to the window's own page as scripts. The listener captures a copy of
// the label and looks the window up again for each notice, so it does not depend on the record
// still being there.
void GtkAppShell::add_page_event_listener(ShellWindow& window) {
  if (!window.local) return;
  const std::string label = window.spec->label;
  m_registry.add_listener(window.id, [this, label](WindowNotice& notice) {
    if (notice.event == WindowEvent::close_requested) {
      // A page that listens for the close request decides what happens itself.
      notice.prevent_default = m_page_listeners.window_listens(label, page_event_name(notice.event));
    }
    evaluate_in_window(label, window_event_script(notice.event, label,
                                                  notice.payload_json.empty() ? kNoPayload : notice.payload_json));
    if (notice.event == WindowEvent::destroyed) {
      const std::string removal = window_removed_script(label);
      // The other local windows are told that this one is gone, so their pages can drop it from
      // their lists.
      for (const auto& [id, other] : m_windows) {
        if (other->spec->label != label && other->local) evaluate_in_window(other->spec->label, removal);
      }
      m_page_listeners.forget_window(label);
    }
  });
}

void GtkAppShell::load(ShellWindow& window, const std::string& address) {
  // Set here and not left to the load-started signal, which comes later. A script evaluated in
  // between would otherwise run in the document that is about to be replaced.
  window.load_pending = true;
  webkit_web_view_load_uri(window.view, address.c_str());
}

void GtkAppShell::on_load_changed(ShellWindow& window, WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // Covers loads that did not start in `load`, such as a reload by shortcut or a link followed
      // in the page.
      window.load_pending = true;
      break;
    // A load that fails before it is committed goes straight to finished, so both events clear the
    // pending state. After a normal commit the second pass finds the list empty.
    case WEBKIT_LOAD_COMMITTED:
    case WEBKIT_LOAD_FINISHED:
      window.load_pending = false;
      for (auto& script : window.one_shot_scripts) {
        // Dropping our reference alone would leave the script in the content manager, where it
        // would run again in the next document.
        webkit_user_content_manager_remove_script(window.content_manager.get(), script.get());
      }
      window.one_shot_scripts.clear();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

// The one way scripts enter a page. They run at once in the current document, or wait for the
// start of the next one while a load is pending; a window whose view is gone ignores them.
void GtkAppShell::run_in_page(ShellWindow& window, const std::string& script) {
  if (window.view == nullptr) return;
  if (window.load_pending) {
    window.one_shot_scripts.push_back(add_start_script(window.content_manager.get(), script));
    return;
  }
  // The script's result and any error the engine reports are ignored.
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkAppShell::on_message(ShellWindow& window, std::string_view message) {
  // Handled before the checks for local pages, because a frameless window with a remote page must
  // be resizable too. The notice carries no data, only the fact that the mouse moved or was
  // pressed.
  if (message == kMouseMoveMessage || message == kLeftMouseDownMessage) {
    if (window.frameless_resizable) on_mouse_notice(window, message);
    return;
  }
  if (!window.local) return;
  // Only the program's own pages speak to the host, whatever a page claims.
  const gchar* uri = webkit_web_view_get_uri(window.view);
  // A local window may have navigated to another site since it was created, so the address it
  // shows now has to be local as well.
  if (uri == nullptr || !is_local_address(uri)) return;
  // An absent pattern is passed as null, and a present one as a pointer into the settings.
  PageCommandContext context{
      .window_label = window.spec->label,
      .app_name = m_settings.product.name,
      .app_version = m_settings.product.version.to_string(),
      .open_url_pattern = m_settings.open_url_pattern ? &*m_settings.open_url_pattern : nullptr,
  };
  handle_page_message(message, context, *this, m_page_listeners);
}

void GtkAppShell::on_mouse_notice(ShellWindow& window, std::string_view message) {
  // A maximized window has no free edges to drag.
  if (gtk_window_is_maximized(window.window)) return;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window.window));
  if (native == nullptr) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(native));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  int x = 0, y = 0;
  // The position is read from GDK and not taken from the page, so it is relative to the native
  // window and in its logical pixels.
  gdk_window_get_device_position(native, pointer, &x, &y, nullptr);
  const auto edge = resize_edge_for(native, x, y);
  // The cursor is set on the view, which is the widget under the pointer, while the drag below
  // acts on the toplevel.
  set_resize_cursor(GTK_WIDGET(window.view), edge);
  if (edge && message == kLeftMouseDownMessage) begin_resize_drag(window.window, *edge);
}

// One event can mean a move, a resize, a change of scale or nothing new, so each value is compared
// with the last one recorded. An 800 by 600 window going from scale 1 to 2 reports the scale first
// and then a resize to 1600 by 1200, as sizes are compared in physical pixels.
void GtkAppShell::on_configure(ShellWindow& window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window.window));
  if (native == nullptr) return;
  const int scale = gdk_window_get_scale_factor(native);
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window.window, &width, &height);
  gtk_window_get_position(window.window, &x, &y);
  const PhysicalSize size{width * scale, height * scale};
  const PhysicalPoint position{x * scale, y * scale};
  if (window.last_scale != 0 && scale != window.last_scale) {
    m_registry.notify(window.id, WindowEvent::scale_changed, scale_changed_payload(scale, size.width, size.height));
  }
  if (window.last_size != size) {
    m_registry.notify(window.id, WindowEvent::resized, resized_payload(size.width, size.height));
  }
  if (window.last_position != position) {
    m_registry.notify(window.id, WindowEvent::moved, moved_payload(position.x, position.y));
  }
  window.last_scale = scale;
  window.last_size = size;
  window.last_position = position;
}

// Takes the record out of use in steps. The message handler is disconnected and the widget
// pointers cleared before the registry is told, so anything its listeners call finds a window
// without a view instead of one being torn down.
void GtkAppShell::on_destroyed(ShellWindow& window) {
  const WindowId id = window.id;
  g_signal_handler_disconnect(window.content_manager.get(), window.message_handler);
  window.view = nullptr;
  window.window = nullptr;
  // The record is still in the map during this call, so lookups by id or label made from it
  // succeed.
  m_registry.destroyed(id);
  // The window's widgets are still being torn down and their handlers point
  // at this record: free it once that is over.
  const auto found = m_windows.find(id.value);
  if (found == m_windows.end()) return;
  // Released from the map first, so that erasing the entry does not delete it; the idle callback
  // now owns it.
  auto* gone = found->second.release();
  m_windows.erase(found);
  g_idle_add(
      +[](gpointer data) -> gboolean {
        delete static_cast<ShellWindow*>(data);
        return G_SOURCE_REMOVE;
      },
      gone);
}

// Returns true for every recognized shortcut, which stops the key there, and false for other keys,
// so that GTK can handle them.
bool GtkAppShell::on_key(ShellWindow& window, GdkEventKey* event) {
  const auto action = engine_shortcut(key_press_from(event));
  if (!action) return false;
  WebKitWebView* view = window.view;
  switch (*action) {
    case ShortcutAction::reload:
      webkit_web_view_reload(view);
      break;
    case ShortcutAction::reload_bypassing_cache:
      webkit_web_view_reload_bypass_cache(view);
      break;
    case ShortcutAction::find:
      window.find_bar->open();
      break;
    case ShortcutAction::find_next:
      window.find_bar->find_next();
      break;
    case ShortcutAction::find_previous:
      window.find_bar->find_previous();
      break;
    case ShortcutAction::print: {
      GObjectPtr<WebKitPrintOperation> print(webkit_print_operation_new(view));
      // Runs the dialog to its end before returning; the print operation is released afterwards.
      webkit_print_operation_run_dialog(print.get(), window.window);
      break;
    }
    case ShortcutAction::toggle_caret_browsing: {
      WebKitSettings* settings = webkit_web_view_get_settings(view);
      // Flips the current value, so the same shortcut turns caret browsing on and off in this
      // view.
      webkit_settings_set_enable_caret_browsing(settings, !webkit_settings_get_enable_caret_browsing(settings));
      break;
    }
    case ShortcutAction::go_back:
      webkit_web_view_go_back(view);
      break;
    case ShortcutAction::go_forward:
      webkit_web_view_go_forward(view);
      break;
  }
  return true;
}

// A request is judged by the view it came from and not by its address. A view that belongs to no
// window in the map is refused like one with a remote address.
void GtkAppShell::serve(WebKitURISchemeRequest* request) {
  ShellWindow* window = window_by_view(webkit_uri_scheme_request_get_web_view(request));
  // Only windows with a local address may read the program's own files.
  if (window == nullptr || !window->local) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not a local window"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  finish_local_request(request, local_origin());
}

// --- window operations ----------------------------------------------------

std::optional<WindowHandle> GtkAppShell::find_window(std::string_view label) {
  // Windows that are no longer live are not found, even if their record still exists. The handle
  // carries the id, by which later operations look the window up.
  const auto id = m_registry.find_live(label);
  if (!id) return std::nullopt;
  return WindowHandle{*id, std::string(label)};
}

std::expected<void, ShellError> GtkAppShell::post(Task request) {
  return m_requests.post(std::move(request));
}

// Runs at once on the main thread and is queued from any other. Success means only that the script
// was accepted: if the window has closed by then, it is dropped without an error.
std::expected<void, ShellError> GtkAppShell::evaluate_script(const WindowHandle& handle, std::string script) {
  auto run = [this, id = handle.id, script = std::move(script)] {
    if (m_registry.state(id) != WindowState::live) return;
    if (ShellWindow* window = window_by_id(id)) run_in_page(*window, script);
  };
  if (is_main_thread()) {
    run();
    return {};
  }
  return post(std::move(run));
}

std::expected<void, ShellError> GtkAppShell::close_window(const WindowHandle& handle) {
  // Posted even from the main thread, so the window is not destroyed while the caller may still be
  // inside one of its handlers.
  return post([this, id = handle.id] { m_registry.release(id); });
}

std::expected<void, ShellError> GtkAppShell::show_window(const WindowHandle& handle) {
  return post([this, id = handle.id] {
    // Checked when the request runs, not when it is posted, because the window can close in
    // between.
    if (m_registry.state(id) != WindowState::live) return;
    if (ShellWindow* window = window_by_id(id)) gtk_window_present(window->window);
  });
}

void GtkAppShell::emit_to_all(std::string_view event, std::string payload_json) {
  auto deliver = [this, event = std::string(event), payload = std::move(payload_json)] {
    // The script is the same for every window, so it is built once.
    const std::string script = page_event_script(event, payload);
    for (const auto& [id, window] : m_windows) {
      if (window->local) evaluate_in_window(window->spec->label, script);
    }
  };
  if (is_main_thread()) return deliver();
  (void)post(std::move(deliver));
}

void GtkAppShell::listen_global(std::string event, std::function<void()> handler) {
  // Takes no lock, and page_emitted reads the map on the main thread, so handlers must be added on
  // that thread too.
  m_global_handlers[std::move(event)].push_back(std::move(handler));
}

// Blocks the calling thread until the question is answered. The dialog needs the main loop to run,
// so this must be called from another thread; on the main thread it would wait for itself.
bool GtkAppShell::ask_and_wait(std::string title, std::string message) {
  // Shared because the dialog's callback is a std::function, which must be copyable, and a promise
  // is not.
  auto answer = std::make_shared<std::promise<bool>>();
  auto answered = answer->get_future();
  auto ask = [this, answer, title = std::move(title), message = std::move(message)] {
    const auto owner = m_registry.first();
    const ShellWindow* window = owner ? window_by_id(*owner) : nullptr;
    show_yes_no_dialog(window ? window->window : nullptr, title, message,
                       [answer](bool yes) { answer->set_value(yes); });
  };
  // If the queue refuses the request, no dialog will ever answer, so the result is No without
  // waiting.
  if (!post(std::move(ask))) return false;
  return answered.get();
}

void GtkAppShell::drop_native(WindowId id) {
  if (ShellWindow* window = window_by_id(id); window && window->window) {
    // Emits "destroy" before it returns, so on_destroyed has already run and cleared the pointers
    // by then. The check for a window above keeps a second call from destroying it again.
    gtk_widget_destroy(GTK_WIDGET(window->window));
  }
}

void GtkAppShell::request_exit(int status) {
  // The first status wins: after request_exit(0) a later request_exit(3) changes nothing.
  if (m_exit_status) return;
  m_exit_status = status;
  if (m_loop_running) gtk_main_quit();
}

void GtkAppShell::fail(std::string_view what) {
  std::cerr << "failed to run app: " << what << std::endl;
  // Clears an earlier status so that request_exit accepts the fatal one. A failure after
  // request_exit(0) therefore still ends the program with 101.
  m_exit_status.reset();
  request_exit(kFatalStatus);
}

// Called when work is queued, possibly from another thread; adding a source to the GLib loop is
// allowed from any thread. Each call adds one callback that drains the queue and then removes
// itself.
void GtkAppShell::wake() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* shell = static_cast<GtkAppShell*>(data);
        guarded(shell, [&] { shell->m_requests.drain(); });
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkAppShell::run() {
  // If the hooks or start-up already asked for an exit, the loop must not start: request_exit did
  // not call gtk_main_quit, and nothing would end it.
  if (!m_exit_status) {
    m_loop_running = true;
    gtk_main();
    m_loop_running = false;
  }
  m_requests.close();
  // _exit does not flush the C streams, so buffered output would be lost without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  // Background tasks end with the process; nothing else runs at exit.
  _exit(m_exit_status.value_or(0));
}

// --- page command host ----------------------------------------------------

void GtkAppShell::evaluate_in_window(std::string_view label, std::string script) {
  // Does nothing for an unknown label or a window that is no longer live, so callers need not
  // check first.
  if (ShellWindow* window = window_by_label(label); window && m_registry.state(window->id) == WindowState::live) {
    run_in_page(*window, script);
  }
}

std::vector<std::string> GtkAppShell::window_labels() const {
  std::vector<std::string> labels;
  // Follows the order of the settings and not the order of creation or of ids.
  for (const auto& spec : m_settings.windows) {
    if (m_registry.find_live(spec.label)) labels.push_back(spec.label);
  }
  return labels;
}

std::optional<WindowFacts> GtkAppShell::window_facts(std::string_view label) const {
  const ShellWindow* window = window_by_label(label);
  // While a window is being destroyed its record can be found although the native window is
  // already null.
  if (window == nullptr || window->window == nullptr) return std::nullopt;
  return describe_window(window->window, label);
}

void GtkAppShell::ask_yes_no(std::string_view owner_label, std::string title, std::string message,
                             std::function<void(bool)> answer) {
  const ShellWindow* owner = window_by_label(owner_label);
  // Returns at once and the callback delivers the answer, unlike ask_and_wait, so this one can be
  // used on the main thread. Without an owner the dialog stands alone.
  show_yes_no_dialog(owner ? owner->window : nullptr, title, message, std::move(answer));
}

void GtkAppShell::open_in_default_browser(std::string url) {
  open_with_default_browser(url);
}

void GtkAppShell::page_emitted(std::string_view event, std::string_view target, std::string_view) {
  // Events aimed at a particular window are not for the program's global handlers, which also do
  // not get the payload.
  if (!target.empty()) return;
  const auto found = m_global_handlers.find(std::string(event));
  if (found == m_global_handlers.end()) return;
  // A handler may subscribe more handlers; run the ones present now.
  const auto handlers = found->second;
  for (const auto& handler : handlers) handler();
}

ShellWindow* GtkAppShell::window_by_id(WindowId id) {
  const auto found = m_windows.find(id.value);
  return found == m_windows.end() ? nullptr : found->second.get();
}

ShellWindow* GtkAppShell::window_by_label(std::string_view label) {
  // Shares the search with the const overload. Casting the const away is allowed because this
  // overload is only called on a shell that is not const.
  return const_cast<ShellWindow*>(std::as_const(*this).window_by_label(label));
}

const ShellWindow* GtkAppShell::window_by_label(std::string_view label) const {
  for (const auto& [id, window] : m_windows) {
    if (window->spec->label == label) return window.get();
  }
  return nullptr;
}

ShellWindow* GtkAppShell::window_by_view(WebKitWebView* view) {
  // A linear search is enough for a handful of windows, and it needs no second map to keep in step
  // with m_windows.
  for (auto& [id, window] : m_windows) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

}  // namespace

// Returns only when start-up fails, with the reason. Otherwise `run` ends the process, which is
// why no return follows it. The settings are used by reference for the whole run.
std::expected<void, std::string> run_app_shell(const AppSettings& settings, ShellHooks hooks) {
  // Lives until the process exits inside `run`.
  auto* shell = new GtkAppShell(settings);
  if (auto started = shell->start(hooks); !started) return started;
  shell->run();
}

}  // namespace vidloom
