// The shell core: everything the application shell decides, written once
// above the native backends. It owns the window registry, the posted
// requests, the worker pool, the page listeners and the global handlers, and
// holds the rules: which windows are local and may use the page commands, a
// close request left to a page that listens for it, geometry changes turned
// into resized, moved and scale events, page events only for local windows,
// scripts issued during a load kept for the document being loaded, input
// guards kept in a document's frames and rewrites, engine shortcuts, back
// and forward from the page's input, the website's failed loads and ended
// page processes shown on a page of the shell's own, links
// that ask for a new window sent to the default browser once per gesture,
// downloads, context menus and pointer locks refused, the end of the program
// and its fatal path.
//
//   ShellCore core(settings, *backend, std::cerr);
//   if (auto started = core.start(hooks); !started) return started;
//   core.run();  // never returns
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/app_shell.hpp"
#include "host/native_backend.hpp"
#include "host/page_commands.hpp"
#include "host/page_events.hpp"
#include "host/request_queue.hpp"
#include "host/task_runtime.hpp"
#include "host/window_registry.hpp"
#include "host/window_state.hpp"

namespace vidloom {

// The message with which a script issued during a load says that it has run,
// followed by its token.
inline constexpr std::string_view kScriptRanMessage = "__VIDLOOM_SCRIPT_RAN__:";

// Starts the line written for each refused download, before its address.
inline constexpr std::string_view kDownloadRefusedLine = "download refused: ";

// Where the core reads the time from; tests give a clock of their own.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// A page process that ends again this soon after the reload that followed
// its last end is not reloaded again.
inline constexpr std::chrono::seconds kPageProcessEndWindow{60};

class ShellCore final : public AppShell, public NativeEvents, public NativeWindows, public PageCommandHost {
 public:
  // `diagnostics` receives the fatal line; the program passes standard error.
  ShellCore(
      const ShellSettings& settings, NativeBackend& backend, std::ostream& diagnostics,
      SteadyClock clock = [] { return std::chrono::steady_clock::now(); });

  // Starts the backend, claims the program's one instance, creates the
  // windows in list order, runs the start-up hook and then the after-start
  // routine, and takes `arguments` as a later start's would be. When another
  // instance took the arguments, nothing else happens and the exit status is
  // 0. Main thread.
  [[nodiscard]] std::expected<void, std::string> start(const ShellHooks& hooks,
                                                       const std::vector<std::string>& arguments = {});
  // Where the main window's place is read at start and kept when it is
  // destroyed; unset, it always starts at its spec's place. Before `start`.
  void keep_window_state_in(std::filesystem::path file) { m_window_state_file = std::move(file); }
  // Runs the loop and returns the exit status once it has ended.
  [[nodiscard]] int run_loop();

  // WindowOperations
  std::optional<WindowHandle> find_window(std::string_view label) override;
  std::expected<void, ShellError> evaluate_script(const WindowHandle& window, std::string script) override;
  std::expected<void, ShellError> keep_input_guards(const WindowHandle& window,
                                                    std::vector<std::string> scripts) override;
  std::expected<void, ShellError> close_window(const WindowHandle& window) override;
  std::expected<void, ShellError> show_window(const WindowHandle& window) override;
  void spawn_task(Task task) override;

  // AppShell
  void emit_to_all(std::string_view event, std::string payload_json) override;
  void listen_global(std::string event, std::function<void()> handler) override;
  bool ask_and_wait(std::string title, std::string message) override;
  void give_up_instance() override;
  void tell_error(std::string title, std::string message) override;
  ProgressId open_progress(std::string title, ProgressView view, std::function<void()> cancelled) override;
  void update_progress(ProgressId progress, ProgressView view) override;
  void close_progress(ProgressId progress) override;

  // NativeEvents
  void close_requested(WindowId id) noexcept override;
  void page_closed_window(WindowId id) noexcept override;
  void destroyed(WindowId id) noexcept override;
  void geometry_changed(WindowId id, WindowGeometry geometry) noexcept override;
  void focus_changed(WindowId id, bool focused) noexcept override;
  void load_changed(WindowId id, LoadProgress progress) noexcept override;
  void message_posted(WindowId id, std::string_view message, std::string_view page_address) noexcept override;
  void file_drop(WindowId id, DropNotice notice, std::vector<std::string> paths) noexcept override;
  void theme_changed(Theme theme) noexcept override;
  bool load_failed(WindowId id, LoadFailure failure, std::string_view address) noexcept override;
  void page_process_ended(WindowId id) noexcept override;
  void new_window_requested(WindowId id, std::string_view address, UserGesture gesture) noexcept override;
  void user_input(WindowId id) noexcept override;
  EngineRequest download_requested(std::optional<WindowId> id, std::string_view address) noexcept override;
  EngineRequest context_menu_requested(WindowId id) noexcept override;
  EngineRequest pointer_lock_requested(WindowId id) noexcept override;
  void history_button(WindowId id, HistoryButton button) noexcept override;
  void network_changed(NetworkState state) noexcept override;
  std::optional<ShortcutAction> key_pressed(WindowId id, KeyPress press) noexcept override;
  bool may_serve_local_content(WindowId id) const noexcept override;
  void drain_requests() noexcept override;
  void run_on_main_thread(std::function<void()> task) noexcept override;
  void handler_failed(std::string_view what) noexcept override;
  void instance_started(std::vector<std::string> arguments) noexcept override;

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

  // Open questions, and where each is owned, so that none goes with its owner.
  [[nodiscard]] std::size_t open_questions() const { return m_questions.size(); }
  [[nodiscard]] std::size_t open_progress_windows() const { return m_progress.size(); }

  // Runs a main-thread handler; anything it throws ends the program with the fatal status.
  template <typename F>
  void guarded(F&& body) noexcept;

  [[nodiscard]] std::optional<int> exit_status() const { return m_exit_status; }

 private:
  // The shell's own page for what failed, in a website's window.
  enum class FailurePage : std::uint8_t { none, loading, shown };

  // Input guards kept for one document of a window.
  struct KeptGuards {
    std::vector<std::string> scripts;
    // In every frame while the guarded document is the window's.
    StartScriptId frames;
    // The guarded document is the one being loaded, not yet committed.
    bool next_document = false;
  };

  struct Window {
    WindowId id;
    // The window's own address, local paths resolved: what Retry loads.
    std::string home;
    const WindowSpec* spec = nullptr;
    bool local = false;
    // Only such a window acts on the mouse notices of the shell's script.
    bool frameless_resizable = false;
    bool load_pending = false;
    // Scripts issued during a load: added as document-start scripts, each
    // removed when it reports having run in the document being loaded.
    std::map<std::uint64_t, StartScriptId> pending_scripts;
    std::optional<WindowGeometry> geometry;
    // A drag with files left the window; it becomes a cancel unless a drop follows first.
    bool drop_cancel_pending = false;
    FailurePage failure_page = FailurePage::none;
    // Counts the top-level loads, so that a timer knows whether its load is still the current one.
    std::uint64_t loads = 0;
    bool committed = false;
    // The home address is being loaded: at the start, and again from the failure page.
    bool loading_home = true;
    std::optional<std::chrono::steady_clock::time_point> last_process_end;
    std::optional<KeptGuards> guards;
    // The user's latest input has not yet launched the default browser.
    bool gesture_unused = false;
  };

  struct OpenQuestion {
    QuestionId id;
    std::optional<WindowId> owner;
  };

  struct OpenProgress {
    ProgressId id;
    std::optional<WindowId> owner;
    std::function<void()> cancelled;
    std::chrono::steady_clock::time_point last_shown;
    // A timer will show the newest view once the interval is over.
    bool timer_set = false;
  };

  // The newest view a worker asked for, not yet shown, and whether a request
  // to show it is on its way; guarded by m_progress_mutex.
  struct ProgressMail {
    std::optional<ProgressView> newest;
    bool posted = false;
  };

  [[nodiscard]] std::expected<void, std::string> create_window(const WindowSpec& spec);
  // Shows a question owned by `owner`. `answer` runs once, on the main thread
  // unless `any_thread`: with the backend's answer, or with No when the
  // backend drops the question unanswered.
  void ask(std::optional<WindowId> owner, const std::string& title, const std::string& message,
           std::function<void(bool)> answer, bool any_thread);
  // Moves the open questions of a window that is about to be destroyed to
  // the first other window still there, or to none.
  void move_questions_from(WindowId id);
  // Main thread: shows the newest view of the progress window unless one
  // was shown less than kProgressInterval ago; then a timer shows it later.
  void deliver_progress(ProgressId progress);
  void progress_cancelled(ProgressId progress);
  [[nodiscard]] OpenProgress* progress_by_id(ProgressId progress);
  [[nodiscard]] std::vector<std::string> start_scripts(const Window& window) const;
  void add_page_event_listener(Window& window);
  void run_in_page(Window& window, const std::string& script);
  void guard_next_document(Window& window);
  void guarded_document_committed(Window& window);
  bool launch_browser(std::string url);
  bool show_failure(Window& window, const std::string& text, const std::string& address);
  void watch_for_answer(Window& window);
  [[nodiscard]] bool is_main_thread() const;
  // The window of an event, or none when the registry does not know it (never
  // made, or gone): events for such a window are dropped.
  [[nodiscard]] Window* reported_window(WindowId id);
  [[nodiscard]] Window* window_by_id(WindowId id);
  [[nodiscard]] const Window* window_by_id(WindowId id) const;
  [[nodiscard]] Window* live_window(std::string_view label);
  [[nodiscard]] std::optional<SavedWindowState> restored_placement(const WindowSpec& spec) const;
  void take_arguments(const std::vector<std::string>& arguments);
  void open_in_main_window(const std::string& address);
  void main_window_shown(WindowId id);
  void keep_main_window_state(const WindowGeometry& geometry);
  void save_main_window_state(WindowId id);

  const ShellSettings& m_settings;
  NativeBackend& m_backend;
  std::ostream& m_diagnostics;
  SteadyClock m_clock;
  std::thread::id m_main_thread;
  WindowRegistry m_registry;
  RequestQueue m_requests;
  TaskRuntime m_tasks;
  PageEventListeners m_page_listeners;
  std::vector<Window> m_windows;
  std::map<std::string, std::vector<std::function<void()>>, std::less<>> m_global_handlers;
  std::mt19937_64 m_tokens;
  std::vector<OpenQuestion> m_questions;
  std::uint64_t m_last_question = 0;
  // Expires with the core: a backend that outlives it (a test's) may still
  // drop a question unanswered, and its No must not reach a core that is gone.
  std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
  std::vector<OpenProgress> m_progress;
  std::atomic<std::uint64_t> m_last_progress = 0;
  std::mutex m_progress_mutex;
  std::map<std::uint64_t, ProgressMail> m_progress_mail;
  std::optional<int> m_exit_status;
  bool m_loop_running = false;
  // The last theme the pages were told of.
  std::optional<Theme> m_theme;
  // The main window: the first of the window set.
  std::optional<WindowId> m_main;
  bool m_main_shown = false;
  // A site link given before the main window was shown; the latest wins.
  std::optional<std::string> m_pending_link;
  std::optional<std::filesystem::path> m_window_state_file;
  // The main window's last normal place and whether it is maximised; a
  // fullscreen window keeps what it had before.
  std::optional<SavedWindowState> m_main_state;
};

template <typename F>
void ShellCore::guarded(F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    handler_failed(error.what());
  } catch (...) {
    handler_failed("unknown failure");
  }
}

}  // namespace vidloom
