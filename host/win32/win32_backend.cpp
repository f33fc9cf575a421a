// The Win32 backend: native windows with one engine each, and the window
// messages reported to the shell core. Needs: user32, gdi32, shell32, ole32,
// dwmapi; the engine comes through window_engine.hpp.
#include <windows.h>
// After windows.h:
#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "host/browsing_data_folder.hpp"
#include "host/interface_languages.hpp"
#include "host/native_backend.hpp"
#include "host/resize_border.hpp"
#include "host/win32/app_theme.hpp"
#include "host/win32/dpi_awareness.hpp"
#include "host/win32/file_drop_target.hpp"
#include "host/win32/loop_waker.hpp"
#include "host/win32/message_box.hpp"
#include "host/win32/monitor_placement.hpp"
#include "host/win32/progress_window.hpp"
#include "host/win32/single_instance.hpp"
#include "host/win32/system_boundary.hpp"
#include "host/win32/window_engine.hpp"
#include "host/win32/window_icon_win32.hpp"
#include "platform/utf16.hpp"

namespace vidloom::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"VidloomWindow";
constexpr wchar_t kInputClass[] = L"VidloomInput";

DWORD window_style(const WindowSpec& spec) {
  if (!spec.decorations) return WS_POPUP | WS_CLIPCHILDREN;
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!spec.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  return style;
}

DWORD window_ex_style(const WindowSpec& spec) {
  DWORD style = 0;
  if (spec.always_on_top) style |= WS_EX_TOPMOST;
  if (spec.skip_taskbar) style |= WS_EX_TOOLWINDOW;
  return style;
}

AppTheme app_theme_of(WindowTheme theme) {
  return theme == WindowTheme::dark ? AppTheme::Dark : AppTheme::Light;
}

// The outer size that gives the window a client area of `client`, with the
// frame of the monitor's scale where the system can say (Windows 10 1607).
SIZE outer_size(HWND window, PhysicalSize client, double scale_factor) {
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = reinterpret_cast<AdjustForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  RECT rect{0, 0, client.width, client.height};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  if (adjust_for_dpi != nullptr) {
    adjust_for_dpi(&rect, style, FALSE, ex_style, static_cast<UINT>(USER_DEFAULT_SCREEN_DPI * scale_factor + 0.5));
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

WindowGeometry geometry_of(HWND window) {
  RECT client{}, outer{};
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  return WindowGeometry{.client_size = {client.right - client.left, client.bottom - client.top},
                        .position = {outer.left, outer.top},
                        .scale_factor = monitor_placement(window).scale_factor};
}

enum class RawPress : std::uint8_t { key, mouse_button };

// Key and mouse button presses, from the system's raw input: what the
// keyboard and mouse reported, which no page can make. Received by a
// message-only window of its own, in the background too (the engine's views
// are windows of its own processes); the backend decides which window they
// were for.
class RawPressWatcher {
 public:
  explicit RawPressWatcher(std::function<void(RawPress)> pressed) : m_pressed(std::move(pressed)) {}
  ~RawPressWatcher() {
    if (m_window == nullptr) return;
    const auto devices = devices_for(RIDEV_REMOVE, nullptr);
    (void)RegisterRawInputDevices(devices.data(), static_cast<UINT>(devices.size()), sizeof devices[0]);
    DestroyWindow(m_window);
  }
  RawPressWatcher(const RawPressWatcher&) = delete;
  RawPressWatcher& operator=(const RawPressWatcher&) = delete;

  [[nodiscard]] bool start() {
    WNDCLASSEXW input_class{};
    input_class.cbSize = sizeof input_class;
    input_class.lpfnWndProc = procedure;
    input_class.hInstance = GetModuleHandleW(nullptr);
    input_class.lpszClassName = kInputClass;
    if (RegisterClassExW(&input_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    m_window =
        CreateWindowExW(0, kInputClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (m_window == nullptr) return false;
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const auto devices = devices_for(RIDEV_INPUTSINK, m_window);
    return RegisterRawInputDevices(devices.data(), static_cast<UINT>(devices.size()), sizeof devices[0]) != FALSE;
  }

 private:
  // Usage page 1 (generic desktop): usage 2 the mouse, 6 the keyboard.
  static std::array<RAWINPUTDEVICE, 2> devices_for(DWORD flags, HWND target) {
    return {RAWINPUTDEVICE{.usUsagePage = 0x01, .usUsage = 0x02, .dwFlags = flags, .hwndTarget = target},
            RAWINPUTDEVICE{.usUsagePage = 0x01, .usUsage = 0x06, .dwFlags = flags, .hwndTarget = target}};
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* watcher = reinterpret_cast<RawPressWatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_INPUT && watcher != nullptr) {
      at_system_boundary([&] { watcher->read(reinterpret_cast<HRAWINPUT>(l)); });
    }
    return DefWindowProcW(window, message, w, l);
  }

  void read(HRAWINPUT input) {
    RAWINPUT data{};
    UINT size = sizeof data;
    if (GetRawInputData(input, RID_INPUT, &data, &size, sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1)) return;
    if (data.header.dwType == RIM_TYPEMOUSE) {
      constexpr USHORT kPresses = RI_MOUSE_LEFT_BUTTON_DOWN | RI_MOUSE_RIGHT_BUTTON_DOWN | RI_MOUSE_MIDDLE_BUTTON_DOWN |
                                  RI_MOUSE_BUTTON_4_DOWN | RI_MOUSE_BUTTON_5_DOWN;
      if ((data.data.mouse.usButtonFlags & kPresses) != 0) m_pressed(RawPress::mouse_button);
    } else if (data.header.dwType == RIM_TYPEKEYBOARD) {
      const UINT message = data.data.keyboard.Message;
      if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) m_pressed(RawPress::key);
    }
  }

  std::function<void(RawPress)> m_pressed;
  HWND m_window = nullptr;
};

class Win32Backend;
struct WindowRecord;

// The window's geometry with whether it is maximised or fills its monitor.
WindowGeometry reported_geometry(const WindowRecord& record, HWND window);

struct WindowRecord {
  Win32Backend* backend = nullptr;
  WindowId id;
  const WindowSpec* spec = nullptr;
  HWND window = nullptr;
  // What the window's engine was made from, to make it again when the
  // engine's browser process has ended.
  NativeWindowRequest request;
  std::unique_ptr<WindowEngine> engine;
  ComPtr<IDropTarget> drop_target;
  // Set while start-up takes back the windows of a failed start: nothing is reported.
  bool silent = false;
  // While the window fills its monitor: its style and placement before, to go back to.
  struct Windowed {
    LONG_PTR style = 0;
    WINDOWPLACEMENT placement{};
  };
  std::optional<Windowed> windowed;
  // A hidden window restored maximised is maximised when it is first shown.
  bool maximise_when_shown = false;
};

// Takes the window to its monitor without a frame, or back as it was.
void set_fullscreen(WindowRecord& window, bool fullscreen);

WindowGeometry reported_geometry(const WindowRecord& record, HWND window) {
  WindowGeometry geometry = geometry_of(window);
  geometry.show_state = record.windowed    ? WindowShowState::fullscreen
                        : IsZoomed(window) ? WindowShowState::maximized
                                           : WindowShowState::normal;
  return geometry;
}

// A message box open on a thread of its own, so that the loop goes on while
// it is asked.
struct OpenBox {
  HWND owner = nullptr;
  // The button that closes the box when the backend goes first.
  WPARAM dismiss = IDNO;
  std::thread thread;
  // Set by the box's thread: its identifier once it runs, and whether it is done.
  std::shared_ptr<std::atomic<DWORD>> thread_id = std::make_shared<std::atomic<DWORD>>(0);
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

class Win32Backend final : public NativeBackend {
 public:
  Win32Backend() = default;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;
  ~Win32Backend() override;

  std::expected<void, std::string> start(const ShellSettings& settings, NativeEvents& events) override;
  InstanceClaim claim_instance(const std::vector<std::string>& arguments) override;
  void give_up_instance() override;
  std::vector<MonitorRect> monitors() const override;
  std::string channel_transport() const override { return "window.chrome.webview"; }
  std::expected<void, std::string> create_window(WindowId id, const NativeWindowRequest& request) override;
  void run_script(WindowId id, const std::string& script) override;
  StartScriptId add_start_script(WindowId id, const std::string& script) override;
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
  void close_progress(ProgressId progress) override { m_progress.erase(progress.value); }
  void move_progress(ProgressId progress, std::optional<WindowId> owner) override;
  void open_in_default_browser(const std::string& url) override;
  void wake() override { (void)m_waker->wake(); }
  void run_loop() override;
  void quit() override { PostQuitMessage(0); }

  LRESULT handle(WindowRecord& record, HWND window, UINT message, WPARAM w, LPARAM l);

 private:
  template <typename F>
  void report(const WindowRecord& record, F&& notice);
  template <typename F>
  void report(WindowId id, F&& notice);
  // Any thread: runs `call` on the main thread, behind the core's posted requests.
  void post_to_main_thread(std::function<void()> call);
  void on_wake();
  // Shows a box on a thread of its own; `closed` gets the answer on the main
  // thread, through the core's queue.
  void open_box(QuestionId question, std::optional<WindowId> owner, WPARAM dismiss, std::function<bool(HWND)> show,
                std::function<void(bool)> closed);
  void box_closed(QuestionId question);
  // No box's answer is posted after this: the loop is over, or the backend goes.
  void close_answers();
  void take_back_windows();
  // An engine may be asked to go from inside one of its own handlers (a
  // page closing its window): it is released at the loop's next wake.
  void retire(std::unique_ptr<WindowEngine> engine);
  void follow_theme();
  // A key or mouse button went down: a gesture for the active window, when
  // a mouse button was pressed over it.
  void raw_press(RawPress press);
  [[nodiscard]] EngineNotices engine_notices(WindowId id);
  void replace_engine(WindowId id);
  [[nodiscard]] WindowRecord* record(WindowId id) const;

  NativeEvents* m_events = nullptr;
  std::wstring m_identifier;
  // Set on the main thread before any task runs; `give_up_instance` reads it from any.
  std::unique_ptr<SingleInstance> m_instance;
  EngineOptions m_engine_options;
  IconHandle m_icon;
  AppTheme m_theme = AppTheme::Light;
  std::unique_ptr<LoopWaker> m_waker;
  std::unique_ptr<RawPressWatcher> m_presses;
  std::map<std::uint64_t, std::unique_ptr<WindowRecord>> m_windows;
  std::vector<std::unique_ptr<WindowEngine>> m_retired;
  // The boxes of the questions not answered yet (main thread).
  std::map<std::uint64_t, OpenBox> m_boxes;
  // Guards the posting of a box's answer against the end of the loop.
  std::mutex m_answers_lock;
  bool m_answers_closed = false;
  std::map<std::uint64_t, std::unique_ptr<ProgressWindow>> m_progress;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* record = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (record == nullptr) return DefWindowProcW(window, message, w, l);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    record->window = nullptr;
  }
  // No exception leaves through the window procedure.
  return at_system_boundary(LRESULT{0}, [&] { return record->backend->handle(*record, window, message, w, l); });
}

// --- start-up ------------------------------------------------------------------

std::expected<void, std::string> Win32Backend::start(const ShellSettings& settings, NativeEvents& events) {
  m_events = &events;
  set_system_boundary_failure([this](std::string_view what) { m_events->handler_failed(what); });
  (void)declare_dpi_awareness(system_dpi_awareness_calls());
  // A single-threaded apartment with OLE: the engine's calls and the file-drop
  // targets (RegisterDragDrop) need both on the main thread.
  if (FAILED(OleInitialize(nullptr))) return std::unexpected(std::string("cannot initialise OLE"));

  if (auto identifier = to_utf16(settings.identifier)) m_identifier = *std::move(identifier);
  m_engine_options.browsing_data_folder = resolve_browsing_data_folder(settings.identifier, process_environment());
  if (m_engine_options.browsing_data_folder) {
    if (auto created = ensure_folder(*m_engine_options.browsing_data_folder); !created) return created;
  }
  m_engine_options.language = user_interface_language();
  m_theme = read_app_theme();

  if (settings.window_icon) {
    auto icon = make_icon(WindowIcon::kSize, WindowIcon::kSize, settings.window_icon->rgba);
    if (icon) m_icon = *std::move(icon);
  }
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  // Only the small (title-bar) icon; the large one is the system's choice.
  window_class.hIconSm = m_icon.get();
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(std::string("cannot register the window class"));
  }

  auto waker = LoopWaker::create([this] { on_wake(); });
  if (!waker) return std::unexpected(waker.error());
  m_waker = *std::move(waker);

  // Without raw input only the keys the engine reports first are the user's.
  m_presses = std::make_unique<RawPressWatcher>([this](RawPress press) { raw_press(press); });
  if (!m_presses->start()) m_presses.reset();
  return {};
}

void Win32Backend::raw_press(RawPress press) {
  // Keys go to the active window; a button to the window under the pointer.
  const HWND active = GetForegroundWindow();
  if (active == nullptr) return;
  if (press == RawPress::mouse_button) {
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return;
    // The engine's view is a child window of ours, of another process.
    const HWND pointed = WindowFromPoint(cursor);
    if (pointed == nullptr || GetAncestor(pointed, GA_ROOT) != active) return;
  }
  for (const auto& [key, record] : m_windows) {
    if (record->window != active) continue;
    report(*record, [&] { m_events->user_input(record->id); });
    return;
  }
}

InstanceClaim Win32Backend::claim_instance(const std::vector<std::string>& arguments) {
  if (m_identifier.empty()) return InstanceClaim::first;
  m_instance = std::make_unique<SingleInstance>(
      m_identifier, [this](std::vector<std::string> given) { m_events->instance_started(std::move(given)); });
  return m_instance->claim(arguments);
}

void Win32Backend::give_up_instance() {
  if (m_instance) m_instance->give_up();
}

std::vector<MonitorRect> Win32Backend::monitors() const {
  std::vector<MonitorRect> found;
  auto add = +[](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
      const RECT& area = info.rcMonitor;
      reinterpret_cast<std::vector<MonitorRect>*>(data)->push_back({area.left, area.top, area.right, area.bottom});
    }
    return TRUE;
  };
  EnumDisplayMonitors(nullptr, nullptr, add, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::expected<void, std::string> Win32Backend::create_window(WindowId id, const NativeWindowRequest& request) {
  const WindowSpec& spec = *request.spec;
  auto title = to_utf16(spec.title);
  if (!title) return std::unexpected("the title of window `" + spec.label + "` is not valid UTF-8");
  auto owned = std::make_unique<WindowRecord>();
  WindowRecord& record = *owned;
  record.backend = this;
  record.id = id;
  record.spec = &spec;
  record.request = request;
  m_windows.emplace(id.value, std::move(owned));

  const HWND window = CreateWindowExW(window_ex_style(spec), kWindowClass, title->c_str(), window_style(spec),
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), &record);
  if (window == nullptr) {
    take_back_windows();
    return std::unexpected("cannot create window `" + spec.label + "`");
  }
  record.window = window;
  if (m_icon) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon.get()));
  (void)apply_title_bar_theme(window, spec.theme ? app_theme_of(*spec.theme) : m_theme);

  const MonitorPlacement placement = monitor_placement(window);
  const PhysicalSize client = to_physical(spec.width, spec.height, placement.scale_factor);
  const SIZE outer = outer_size(window, client, placement.scale_factor);
  SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (request.placement) {
    // The kept place: the outer corner where it was, the frame of the monitor it is on.
    const SavedWindowState& kept = *request.placement;
    SetWindowPos(window, nullptr, kept.position.x, kept.position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const double scale = monitor_placement(window).scale_factor;
    const SIZE kept_outer = outer_size(window, kept.client_size, scale);
    SetWindowPos(window, nullptr, 0, 0, kept_outer.cx, kept_outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    record.maximise_when_shown = kept.maximized;
  } else if (spec.x && spec.y) {
    const PhysicalSize corner = to_physical(*spec.x, *spec.y, placement.scale_factor);
    SetWindowPos(window, nullptr, corner.width, corner.height, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Centred before it is shown, so that a visible window does not first
  // appear where the system put it; the monitor is the same either way.
  if (spec.center && !request.placement) {
    const PhysicalPoint corner = centred_position(monitor_placement(window).monitor, client);
    SetWindowPos(window, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (spec.visible) {
    ShowWindow(window, spec.maximized || record.maximise_when_shown ? SW_SHOWMAXIMIZED : SW_SHOW);
    record.maximise_when_shown = false;
  }

  auto engine = create_window_engine(window, request, m_engine_options, engine_notices(id));
  if (!engine) {
    take_back_windows();
    return std::unexpected(engine.error());
  }
  record.engine = *std::move(engine);

  if (spec.file_drop_enabled) {
    NativeEvents* events = m_events;
    record.drop_target = make_file_drop_target([events, id](FileDropNotice notice, std::vector<std::string> paths) {
      const DropNotice kind = notice == FileDropNotice::Hover  ? DropNotice::hover
                              : notice == FileDropNotice::Drop ? DropNotice::drop
                                                               : DropNotice::cancel;
      events->file_drop(id, kind, std::move(paths));
    });
    (void)install_file_drop_target(window, record.drop_target.get());
  }
  return {};
}

// A retired engine may still speak after its window's record is gone: its
// notices find the window by identifier and are dropped then.
EngineNotices Win32Backend::engine_notices(WindowId id) {
  return EngineNotices{
      .page_closed_window = [this, id] { report(id, [&] { m_events->page_closed_window(id); }); },
      .message_posted =
          [this, id](std::string message, std::string address) {
            report(id, [&] { m_events->message_posted(id, message, address); });
          },
      .focus_changed = [this, id](bool focused) { report(id, [&] { m_events->focus_changed(id, focused); }); },
      .load_changed = [this, id](LoadProgress progress) { report(id, [&] { m_events->load_changed(id, progress); }); },
      // The core shows its own page through show_page_text when it takes the failure.
      .load_failed =
          [this, id](LoadFailure failure, std::string address) {
            report(id, [&] { (void)m_events->load_failed(id, failure, address); });
          },
      .page_process_ended = [this, id] { report(id, [&] { m_events->page_process_ended(id); }); },
      // Not from inside the dead engine's own handler: at the loop's next wake.
      .engine_ended = [this, id] { post_to_main_thread([this, id] { replace_engine(id); }); },
      .new_window_requested =
          [this, id](std::string address, UserGesture gesture) {
            report(id, [&] { m_events->new_window_requested(id, address, gesture); });
          },
      .key_pressed =
          [this, id](KeyPress press) {
            bool acted = false;
            report(id, [&] {
              // A key pressed in the view is the user's, whatever the page does with it.
              m_events->user_input(id);
              // The engine reloads, finds and prints on its own keys once the
              // page let them through; fullscreen is the window's, so only
              // that is done here.
              const auto action = m_events->key_pressed(id, press);
              if (action != ShortcutAction::toggle_fullscreen) return;
              perform(id, *action);
              acted = true;
            });
            return acted;
          },
      .fullscreen_element_changed =
          [this, id](bool fullscreen) {
            if (WindowRecord* window = record(id); window && window->window) set_fullscreen(*window, fullscreen);
          },
      .context_menu_requested =
          [this, id] {
            bool refused = false;
            report(id, [&] { refused = m_events->context_menu_requested(id) == EngineRequest::refused; });
            return refused;
          },
      // A window that is gone has no one to keep the file for.
      .download_requested =
          [this, id](std::string address) {
            bool refused = true;
            report(id, [&] { refused = m_events->download_requested(id, address) == EngineRequest::refused; });
            return refused;
          },
  };
}

// The engine's browser process is gone and the view with it: the window gets
// a new engine, which loads the window's address again.
void Win32Backend::replace_engine(WindowId id) {
  WindowRecord* window = record(id);
  if (window == nullptr || window->window == nullptr) return;
  retire(std::move(window->engine));
  auto engine = create_window_engine(window->window, window->request, m_engine_options, engine_notices(id));
  if (!engine) {
    m_events->handler_failed("cannot start the web engine again after its browser process ended: " + engine.error());
    return;
  }
  window->engine = *std::move(engine);
  if (window->drop_target) (void)install_file_drop_target(window->window, window->drop_target.get());
}

// A failed start ends the program: the windows made so far go without a word.
void Win32Backend::take_back_windows() {
  for (auto& [key, record] : m_windows) {
    record->silent = true;
    if (record->window != nullptr) DestroyWindow(record->window);
  }
  m_windows.clear();
}

// --- window messages -------------------------------------------------------------

// The core guards each event itself.
template <typename F>
void Win32Backend::report(const WindowRecord& record, F&& notice) {
  if (!record.silent) notice();
}

template <typename F>
void Win32Backend::report(WindowId id, F&& notice) {
  if (const WindowRecord* window = record(id)) report(*window, std::forward<F>(notice));
}

LRESULT Win32Backend::handle(WindowRecord& record, HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      report(record, [&] { m_events->close_requested(record.id); });
      return 0;
    case WM_DESTROY:
      retire(std::move(record.engine));
      report(record, [&] { m_events->destroyed(record.id); });
      return 0;
    case WM_SIZE:
      if (record.engine) {
        RECT client{};
        GetClientRect(window, &client);
        std::optional<EngineVisibility> visibility;
        if (w == SIZE_MINIMIZED) visibility = EngineVisibility::hidden;
        if (w == SIZE_RESTORED || w == SIZE_MAXIMIZED) visibility = EngineVisibility::visible;
        record.engine->follow_client_area(client, visibility);
      }
      if (w != SIZE_MINIMIZED)
        report(record, [&] { m_events->geometry_changed(record.id, reported_geometry(record, window)); });
      return 0;
    case WM_MOVE:
      report(record, [&] { m_events->geometry_changed(record.id, reported_geometry(record, window)); });
      return 0;
    case WM_WINDOWPOSCHANGED:
      if (record.engine) record.engine->parent_window_moved();
      break;
    case WM_DPICHANGED: {
      // The suggested rectangle keeps the logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      report(record, [&] { m_events->geometry_changed(record.id, reported_geometry(record, window)); });
      return 0;
    }
    case WM_SETFOCUS:
    case WM_ENTERSIZEMOVE:
      if (record.engine) record.engine->take_focus();
      break;
    case WM_GETMINMAXINFO: {
      const WindowSpec& spec = *record.spec;
      auto* limits = reinterpret_cast<MINMAXINFO*>(l);
      const double scale = monitor_placement(window).scale_factor;
      if (spec.min_width && spec.min_height) {
        const SIZE outer = outer_size(window, to_physical(*spec.min_width, *spec.min_height, scale), scale);
        limits->ptMinTrackSize = POINT{outer.cx, outer.cy};
      }
      if (spec.max_width && spec.max_height) {
        const SIZE outer = outer_size(window, to_physical(*spec.max_width, *spec.max_height, scale), scale);
        limits->ptMaxTrackSize = POINT{outer.cx, outer.cy};
      } else {
        // The system's limit is the screen's size: a window set larger than
        // its monitor keeps its size and reaches beyond the monitor's edges.
        const SIZE outer = outer_size(window, to_physical(spec.width, spec.height, scale), scale);
        limits->ptMaxTrackSize.x = std::max<LONG>(limits->ptMaxTrackSize.x, outer.cx);
        limits->ptMaxTrackSize.y = std::max<LONG>(limits->ptMaxTrackSize.y, outer.cy);
      }
      return 0;
    }
    case WM_SETTINGCHANGE:
      if (announces_theme_change(message, l)) follow_theme();
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

// Every top-level window hears the change, and each reports it: the core
// tells the pages once.
void Win32Backend::follow_theme() {
  const AppTheme theme = read_app_theme();
  if (theme != m_theme) {
    m_theme = theme;
    for (const auto& [key, record] : m_windows) {
      if (record->window != nullptr && !record->spec->theme) (void)apply_title_bar_theme(record->window, theme);
    }
  }
  m_events->theme_changed(theme == AppTheme::Dark ? Theme::dark : Theme::light);
}

// --- what the core asks --------------------------------------------------------

void Win32Backend::load(WindowId id, const std::string& address) {
  if (WindowRecord* window = record(id); window && window->engine) window->engine->navigate(address);
}

void Win32Backend::show_page_text(WindowId id, const std::string& html, const std::string&) {
  if (WindowRecord* window = record(id); window && window->engine) window->engine->show_text(html);
}

void Win32Backend::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  // A timer of the loop's own window: the task runs inside the loop's message
  // dispatch, as a posted request, when it is due.
  m_waker->run_after(delay,
                     [this, task = std::move(task)]() mutable { m_events->run_on_main_thread(std::move(task)); });
}

void Win32Backend::run_script(WindowId id, const std::string& script) {
  if (WindowRecord* window = record(id); window && window->engine) window->engine->run_script(script);
}

StartScriptId Win32Backend::add_start_script(WindowId id, const std::string& script) {
  WindowRecord* window = record(id);
  if (window == nullptr || !window->engine) return {};
  return window->engine->add_start_script(script);
}

void Win32Backend::remove_start_script(WindowId id, StartScriptId script) {
  if (WindowRecord* window = record(id); window && window->engine) window->engine->remove_start_script(script);
}

void Win32Backend::present(WindowId id) {
  WindowRecord* window = record(id);
  if (window == nullptr || window->window == nullptr) return;
  if (window->maximise_when_shown) {
    window->maximise_when_shown = false;
    ShowWindow(window->window, SW_SHOWMAXIMIZED);
  } else {
    ShowWindow(window->window, IsIconic(window->window) ? SW_RESTORE : SW_SHOW);
  }
  SetForegroundWindow(window->window);
}

void Win32Backend::hide(WindowId id) {
  if (WindowRecord* window = record(id); window && window->window) ShowWindow(window->window, SW_HIDE);
}

void Win32Backend::destroy(WindowId id) {
  WindowRecord* window = record(id);
  if (window == nullptr || window->window == nullptr) return;
  // WM_DESTROY reports the window gone before this returns.
  DestroyWindow(window->window);
  m_windows.erase(id.value);
}

// Fullscreen is the window's own: without its frame, over its whole monitor,
// and back to where and how it was.
void toggle_fullscreen(WindowRecord& window) {
  const HWND handle = window.window;
  if (window.windowed) {
    SetWindowLongPtrW(handle, GWL_STYLE, window.windowed->style);
    // The placement's show command would show a window that is hidden now.
    if (!IsWindowVisible(handle)) window.windowed->placement.showCmd = SW_HIDE;
    SetWindowPlacement(handle, &window.windowed->placement);
    SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    window.windowed.reset();
    return;
  }
  WindowRecord::Windowed before{.style = GetWindowLongPtrW(handle, GWL_STYLE)};
  before.placement.length = sizeof before.placement;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetWindowPlacement(handle, &before.placement) ||
      !GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor)) {
    return;
  }
  // Set first: the moves below are reported as the fullscreen window's, not as its own place.
  window.windowed = before;
  SetWindowLongPtrW(handle, GWL_STYLE, before.style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
  const RECT& area = monitor.rcMonitor;
  SetWindowPos(handle, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

void set_fullscreen(WindowRecord& window, bool fullscreen) {
  if (window.windowed.has_value() != fullscreen) toggle_fullscreen(window);
}

void Win32Backend::perform(WindowId id, ShortcutAction action) {
  WindowRecord* window = record(id);
  if (window == nullptr || window->window == nullptr) return;
  if (action == ShortcutAction::toggle_fullscreen) {
    toggle_fullscreen(*window);
  } else if (window->engine) {
    window->engine->perform(action);
  }
}

void Win32Backend::follow_resize_border(WindowId id, bool pressed) {
  WindowRecord* window = record(id);
  if (window == nullptr || window->window == nullptr) return;
  POINT cursor{};
  RECT outer{};
  if (!GetCursorPos(&cursor) || !GetWindowRect(window->window, &outer)) return;
  const int border = static_cast<int>(kResizeBorderWidth * monitor_placement(window->window).scale_factor + 0.5);
  const auto edge = resize_edge_at(cursor.x - outer.left, cursor.y - outer.top, outer.right - outer.left,
                                   outer.bottom - outer.top, border);
  if (!edge) return;
  LPCWSTR shape = IDC_SIZEALL;
  WPARAM hit = HTNOWHERE;
  switch (*edge) {
    case ResizeEdge::left:
      shape = IDC_SIZEWE, hit = HTLEFT;
      break;
    case ResizeEdge::right:
      shape = IDC_SIZEWE, hit = HTRIGHT;
      break;
    case ResizeEdge::top:
      shape = IDC_SIZENS, hit = HTTOP;
      break;
    case ResizeEdge::bottom:
      shape = IDC_SIZENS, hit = HTBOTTOM;
      break;
    case ResizeEdge::top_left:
      shape = IDC_SIZENWSE, hit = HTTOPLEFT;
      break;
    case ResizeEdge::bottom_right:
      shape = IDC_SIZENWSE, hit = HTBOTTOMRIGHT;
      break;
    case ResizeEdge::top_right:
      shape = IDC_SIZENESW, hit = HTTOPRIGHT;
      break;
    case ResizeEdge::bottom_left:
      shape = IDC_SIZENESW, hit = HTBOTTOMLEFT;
      break;
  }
  SetCursor(LoadCursorW(nullptr, shape));
  if (pressed) {
    ReleaseCapture();
    PostMessageW(window->window, WM_NCLBUTTONDOWN, hit, MAKELPARAM(cursor.x, cursor.y));
  }
}

std::optional<WindowFacts> Win32Backend::window_facts(WindowId id) const {
  const WindowRecord* window = record(id);
  if (window == nullptr || window->window == nullptr) return std::nullopt;
  const HWND handle = window->window;
  const WindowGeometry geometry = geometry_of(handle);
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(handle)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(handle, title.data(), static_cast<int>(title.size()))));
  auto title_text = to_utf8(title);
  return WindowFacts{.label = window->spec->label,
                     .title = title_text ? *title_text : window->spec->title,
                     .width = geometry.client_size.width,
                     .height = geometry.client_size.height,
                     .x = geometry.position.x,
                     .y = geometry.position.y,
                     .scale_factor = geometry.scale_factor,
                     .visible = IsWindowVisible(handle) != FALSE,
                     .focused = GetForegroundWindow() == handle,
                     .maximized = IsZoomed(handle) != FALSE,
                     .minimized = IsIconic(handle) != FALSE,
                     .fullscreen = window->windowed.has_value(),
                     .decorated = window->spec->decorations,
                     .resizable = window->spec->resizable};
}

void Win32Backend::ask_yes_no(QuestionId question, std::optional<WindowId> owner, const std::string& title,
                              const std::string& message, std::function<void(bool)> answer) {
  open_box(
      question, owner, IDNO,
      [title, message](HWND owner_window) {
        const auto reply = win32::ask_yes_no(owner_window, title, message);
        return reply && *reply == YesNoAnswer::Yes;
      },
      std::move(answer));
}

void Win32Backend::show_error(QuestionId question, std::optional<WindowId> owner, const std::string& title,
                              const std::string& message, std::function<void()> dismissed) {
  open_box(
      question, owner, IDOK,
      [title, message](HWND owner_window) {
        (void)win32::tell_error(owner_window, title, message);
        return false;
      },
      [dismissed = std::move(dismissed)](bool) { dismissed(); });
}

void Win32Backend::open_box(QuestionId question, std::optional<WindowId> owner, WPARAM dismiss,
                            std::function<bool(HWND)> show, std::function<void(bool)> closed) {
  const WindowRecord* window = owner ? record(*owner) : nullptr;
  OpenBox& box = m_boxes[question.value];
  box.owner = window ? window->window : nullptr;
  box.dismiss = dismiss;
  box.thread = std::thread([this, question, owner_window = box.owner, thread_id = box.thread_id, done = box.done,
                            show = std::move(show), closed = std::move(closed)]() mutable {
    *thread_id = GetCurrentThreadId();
    const bool yes = show(owner_window);
    {
      const std::lock_guard lock(m_answers_lock);
      // Dropped unanswered once the loop is over: the core hears No.
      if (!m_answers_closed) {
        m_events->run_on_main_thread([this, question, yes, closed = std::move(closed)] {
          box_closed(question);
          closed(yes);
        });
      }
    }
    *done = true;
  });
}

void Win32Backend::box_closed(QuestionId question) {
  const auto found = m_boxes.find(question.value);
  if (found == m_boxes.end()) return;
  // The box's thread has posted its answer and is about to end.
  if (found->second.thread.joinable()) found->second.thread.join();
  m_boxes.erase(found);
}

void Win32Backend::close_answers() {
  const std::lock_guard lock(m_answers_lock);
  m_answers_closed = true;
}

Win32Backend::~Win32Backend() {
  close_answers();
  // Windows still there (the loop ended on the fatal path) go with the
  // backend, and nothing is reported to a core that may be gone already.
  m_retired.clear();
  for (auto& [key, window] : m_windows) {
    window->silent = true;
    window->engine.reset();
    if (window->window != nullptr) DestroyWindow(window->window);
  }
  m_windows.clear();
  // A box still open is closed as its user would close it, and its thread ends.
  for (auto& [key, box] : m_boxes) {
    while (box.thread.joinable() && !*box.done) {
      if (const DWORD thread = *box.thread_id; thread != 0) {
        EnumThreadWindows(
            thread,
            [](HWND candidate, LPARAM dismiss) -> BOOL {
              PostMessageW(candidate, WM_COMMAND, static_cast<WPARAM>(dismiss), 0);
              return TRUE;
            },
            static_cast<LPARAM>(box.dismiss));
      }
      // The box tells its owner on this thread that it is enabled again:
      // messages sent here are taken while waiting.
      MSG message;
      (void)PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
      Sleep(10);
    }
    if (box.thread.joinable()) box.thread.join();
  }
  set_system_boundary_failure(nullptr);
}

void Win32Backend::show_progress(ProgressId progress, std::optional<WindowId> owner, const std::string& title,
                                 const ProgressView& view, std::function<void()> cancelled) {
  const WindowRecord* window = owner ? record(*owner) : nullptr;
  m_progress[progress.value] =
      std::make_unique<ProgressWindow>(window ? window->window : nullptr, title, view, std::move(cancelled));
}

void Win32Backend::update_progress(ProgressId progress, const ProgressView& view) {
  const auto found = m_progress.find(progress.value);
  if (found != m_progress.end()) found->second->show(view);
}

void Win32Backend::move_progress(ProgressId progress, std::optional<WindowId> owner) {
  const auto found = m_progress.find(progress.value);
  if (found == m_progress.end()) return;
  const WindowRecord* window = owner ? record(*owner) : nullptr;
  found->second->set_owner(window ? window->window : nullptr);
}

void Win32Backend::move_question(QuestionId question, std::optional<WindowId> owner) {
  const auto found = m_boxes.find(question.value);
  if (found == m_boxes.end() || found->second.owner == nullptr) return;
  const WindowRecord* window = owner ? record(*owner) : nullptr;
  struct Move {
    HWND from;
    HWND to;
  } move{found->second.owner, window ? window->window : nullptr};
  found->second.owner = move.to;
  // A message box is destroyed with its owner and then answers as if No
  // were chosen: the boxes owned by the window that goes get the new owner.
  EnumWindows(
      [](HWND candidate, LPARAM data) -> BOOL {
        const auto* move = reinterpret_cast<const Move*>(data);
        wchar_t class_name[16] = {};
        if (GetWindow(candidate, GW_OWNER) == move->from && GetClassNameW(candidate, class_name, 16) > 0 &&
            std::wstring_view(class_name) == L"#32770") {
          SetWindowLongPtrW(candidate, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(move->to));
          if (move->from != nullptr) EnableWindow(move->from, TRUE);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&move));
}

void Win32Backend::open_in_default_browser(const std::string& url) {
  auto address = to_utf16(url);
  if (!address) return;
  ShellExecuteW(nullptr, L"open", address->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32Backend::run_loop() {
  MSG message;
  while (true) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      close_answers();
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Win32Backend::post_to_main_thread(std::function<void()> call) {
  m_events->run_on_main_thread(std::move(call));
}

void Win32Backend::retire(std::unique_ptr<WindowEngine> engine) {
  if (!engine) return;
  m_retired.push_back(std::move(engine));
  post_to_main_thread([this] { m_retired.clear(); });
}

void Win32Backend::on_wake() {
  m_events->drain_requests();
}

WindowRecord* Win32Backend::record(WindowId id) const {
  const auto found = m_windows.find(id.value);
  return found == m_windows.end() ? nullptr : found->second.get();
}

}  // namespace
}  // namespace vidloom::win32

namespace vidloom {

std::unique_ptr<NativeBackend> create_native_backend() {
  return std::make_unique<win32::Win32Backend>();
}

}  // namespace vidloom
