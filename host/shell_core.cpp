#include "host/shell_core.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "content/asset_store.hpp"
#include "content/local_origin.hpp"
#include "content/local_request.hpp"
#include "content/page_bridge.hpp"
#include "host/browsing_data_folder.hpp"
#include "host/fatal_failure.hpp"
#include "host/history_navigation.hpp"
#include "host/input_guard_keeper.hpp"
#include "host/mouse_notices.hpp"
#include "host/page_channel.hpp"

namespace vidloom {
namespace {

std::string resolved_address(const WindowAddress& address) {
  return std::visit(
      [](const auto& value) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, LocalAddress>) {
          return local_window_address(value.path);
        } else {
          return value.url;
        }
      },
      address);
}

// A script issued during a load runs once, in the document being loaded: it
// first says so, then runs the text, so that it is removed before any later
// document could run it again.
std::string one_shot_script(std::uint64_t token, const std::string& script) {
  return "window.ipc.postMessage('" + std::string(kScriptRanMessage) + std::to_string(token) + "');\n" + script;
}

// An absolute http or https address with a host, as the engine serialises
// one: the only kind that leaves for the default browser.
bool is_web_address(std::string_view address) {
  const auto lower_starts_with = [address](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    return std::ranges::equal(address.substr(0, prefix.size()), prefix, [](char c, char p) {
      return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == p;
    });
  };
  const std::size_t scheme = lower_starts_with("https://") ? 8 : lower_starts_with("http://") ? 7 : 0;
  if (scheme == 0 || address.size() == scheme || address.find_first_of("/?#", scheme) == scheme) return false;
  for (const char c : address) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

ShellCore::ShellCore(const ShellSettings& settings, NativeBackend& backend, std::ostream& diagnostics,
                     SteadyClock clock)
    : m_settings(settings),
      m_backend(backend),
      m_diagnostics(diagnostics),
      m_clock(std::move(clock)),
      m_main_thread(std::this_thread::get_id()),
      m_registry(*this),
      m_requests([this] { m_backend.wake(); }),
      m_tokens(std::random_device{}()) {}

// --- start-up and the loop --------------------------------------------------

std::expected<void, std::string> ShellCore::start(const ShellHooks& hooks, const std::vector<std::string>& arguments) {
  m_main_thread = std::this_thread::get_id();
  if (auto started = m_backend.start(m_settings, *this); !started) return started;
  if (m_backend.claim_instance(arguments) == InstanceClaim::handed_over) {
    m_exit_status = 0;
    return {};
  }
  // Every window is known before the first is created, so none is moved
  // while a later one is added.
  m_windows.reserve(m_settings.windows.size());
  for (const auto& spec : m_settings.windows) {
    if (auto created = create_window(spec); !created) return created;
  }
  if (hooks.startup) {
    if (auto ran = hooks.startup(*this); !ran) return ran;
  }
  if (hooks.after_startup) hooks.after_startup(*this);
  take_arguments(arguments);
  return {};
}

std::expected<void, std::string> ShellCore::create_window(const WindowSpec& spec) {
  Window& window = m_windows.emplace_back();
  window.id = m_registry.add(spec.label);
  window.spec = &spec;
  const std::string address = resolved_address(spec.address);
  window.home = address;
  // A full address under the local base address is local too.
  window.local = is_local_address(address);
  window.frameless_resizable = !spec.decorations && spec.resizable;
  add_page_event_listener(window);

  const bool main = !m_main;
  if (main) m_main = window.id;
  const NativeWindowRequest request{.spec = &spec,
                                    .address = address,
                                    .local = window.local,
                                    .document_start_scripts = start_scripts(window),
                                    .placement = main ? restored_placement(spec) : std::nullopt};
  if (main) m_main_state = request.placement;
  if (auto created = m_backend.create_window(window.id, request); !created) return created;
  if (main && spec.visible) m_main_shown = true;
  // The backend started loading the address.
  window.load_pending = true;
  return {};
}

std::vector<std::string> ShellCore::start_scripts(const Window& window) const {
  std::vector<std::string> scripts;
  scripts.push_back(page_channel_script(m_backend.channel_transport()));
  scripts.emplace_back(kHistoryNavigationScript);
  if (window.frameless_resizable) scripts.emplace_back(kMouseNoticeScript);
  if (!window.local) return scripts;
  PageBridgeConfig config;
  for (const auto& spec : m_settings.windows) config.window_labels.push_back(spec.label);
  config.own_label = window.spec->label;
  config.local_origin = local_origin();
  config.freeze_object_prototype = m_settings.freeze_object_prototype;
  config.global_page_api = m_settings.global_page_api;
  for (auto& script : page_bridge_scripts(config)) scripts.push_back(std::move(script));
  return scripts;
}

void ShellCore::add_page_event_listener(Window& window) {
  // Only local pages have the event dispatcher; the website hears nothing.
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
      for (const auto& other : m_windows) {
        if (other.spec->label != label && other.local) evaluate_in_window(other.spec->label, removal);
      }
      m_page_listeners.forget_window(label);
    }
  });
}

int ShellCore::run_loop() {
  if (!m_exit_status) {
    m_loop_running = true;
    m_backend.run_loop();
    m_loop_running = false;
  }
  m_requests.close();
  return m_exit_status.value_or(0);
}

bool ShellCore::is_main_thread() const {
  return std::this_thread::get_id() == m_main_thread;
}

// --- window operations -------------------------------------------------------

std::optional<WindowHandle> ShellCore::find_window(std::string_view label) {
  const auto id = m_registry.find_live(label);
  if (!id) return std::nullopt;
  return WindowHandle{.id = *id, .label = std::string(label)};
}

std::expected<void, ShellError> ShellCore::evaluate_script(const WindowHandle& handle, std::string script) {
  auto run = [this, id = handle.id, script = std::move(script)] {
    if (m_registry.state(id) != WindowState::live) return;
    if (Window* window = window_by_id(id)) run_in_page(*window, script);
  };
  if (is_main_thread()) {
    run();
    return {};
  }
  return m_requests.post(std::move(run));
}

std::expected<void, ShellError> ShellCore::keep_input_guards(const WindowHandle& handle,
                                                             std::vector<std::string> scripts) {
  auto keep = [this, id = handle.id, scripts = std::move(scripts)]() mutable {
    Window* window = reported_window(id);
    if (window == nullptr || m_registry.state(id) != WindowState::live) return;
    if (window->guards) m_backend.remove_start_script(id, window->guards->frames);
    // Guards issued during a load act in the document being loaded.
    window->guards = KeptGuards{.scripts = std::move(scripts), .frames = {}, .next_document = window->load_pending};
    window->guards->frames = m_backend.add_frame_start_script(id, guard_frames_script(window->guards->scripts));
    run_in_page(*window, guard_keeper_script(window->guards->scripts));
  };
  if (is_main_thread()) {
    keep();
    return {};
  }
  return m_requests.post(std::move(keep));
}

void ShellCore::guard_next_document(Window& window) {
  if (!window.guards) return;
  KeptGuards& guards = *window.guards;
  // The guards wait, like any script issued during a load, for the next
  // document; the process behind the old one is gone, so nothing runs now.
  window.load_pending = true;
  for (const auto& script : guards.scripts) run_in_page(window, script);
  run_in_page(window, guard_keeper_script(guards.scripts));
  guards.next_document = true;
}

void ShellCore::guarded_document_committed(Window& window) {
  if (!window.guards) return;
  if (window.guards->next_document) {
    // The shell's failure page stands in for the guarded document until
    // Retry loads it, as the guards themselves wait.
    if (window.failure_page != FailurePage::loading) window.guards->next_document = false;
    return;
  }
  // Another document replaced the guarded one: it is left as the page made it.
  m_backend.remove_start_script(window.id, window.guards->frames);
  window.guards.reset();
}

std::expected<void, ShellError> ShellCore::close_window(const WindowHandle& handle) {
  return m_requests.post([this, id = handle.id] { m_registry.release(id); });
}

std::expected<void, ShellError> ShellCore::show_window(const WindowHandle& handle) {
  return m_requests.post([this, id = handle.id] {
    if (m_registry.state(id) != WindowState::live) return;
    if (id == m_main) return main_window_shown(id);
    m_backend.present(id);
  });
}

void ShellCore::spawn_task(Task task) {
  m_tasks.spawn(std::move(task));
}

void ShellCore::emit_to_all(std::string_view event, std::string payload_json) {
  auto deliver = [this, event = std::string(event), payload = std::move(payload_json)] {
    const std::string script = page_event_script(event, payload);
    for (const auto& window : m_windows) {
      if (window.local) evaluate_in_window(window.spec->label, script);
    }
  };
  if (is_main_thread()) return deliver();
  (void)m_requests.post(std::move(deliver));
}

void ShellCore::listen_global(std::string event, std::function<void()> handler) {
  m_global_handlers[std::move(event)].push_back(std::move(handler));
}

bool ShellCore::ask_and_wait(std::string title, std::string message) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto answered = answer->get_future();
  auto show = [this, answer = std::move(answer), title = std::move(title), message = std::move(message)] {
    ask(
        m_registry.first(), title, message, [answer](bool yes) { answer->set_value(yes); }, true);
  };
  // A request that cannot be posted, or that the queue drops unrun at the
  // end, takes its promise with it: the waiting worker hears No.
  if (!m_requests.post(std::move(show))) return false;
  try {
    return answered.get();
  } catch (const std::future_error&) {
    return false;
  }
}

namespace {

// The one answer of a question: the backend's, or No when the backend lets
// the question go unanswered (its toolkit destroyed the dialog, the loop
// ended first).
class OneAnswer {
 public:
  using Deliver = std::function<void(std::function<void()>)>;
  OneAnswer(std::function<void(bool)> answer, Deliver deliver)
      : m_answer(std::move(answer)), m_deliver(std::move(deliver)) {}
  OneAnswer(const OneAnswer&) = delete;
  OneAnswer& operator=(const OneAnswer&) = delete;
  ~OneAnswer() {
    if (m_answer) m_deliver([answer = std::move(m_answer)] { answer(false); });
  }
  void give(bool yes) {
    if (!m_answer) return;
    auto answer = std::exchange(m_answer, nullptr);
    answer(yes);
  }

 private:
  std::function<void(bool)> m_answer;
  Deliver m_deliver;
};

}  // namespace

void ShellCore::ask(std::optional<WindowId> owner, const std::string& title, const std::string& message,
                    std::function<void(bool)> answer, bool any_thread) {
  const QuestionId question{++m_last_question};
  m_questions.push_back({question, owner});
  auto deliver = [this, alive = std::weak_ptr<const bool>(m_alive), any_thread](std::function<void()> call) {
    // With the core gone the answer is dropped: a waiting worker hears No
    // from its broken promise.
    if (alive.expired()) return;
    if (any_thread || is_main_thread()) {
      call();
    } else {
      (void)m_requests.post(std::move(call));
    }
  };
  auto once = std::make_shared<OneAnswer>(
      [this, alive = std::weak_ptr<const bool>(m_alive), question, answer = std::move(answer)](bool yes) {
        // Off the main thread only when the loop is gone and nothing moves questions any more.
        if (!alive.expired() && is_main_thread()) {
          std::erase_if(m_questions, [question](const OpenQuestion& open) { return open.id == question; });
        }
        answer(yes);
      },
      std::move(deliver));
  m_backend.ask_yes_no(question, owner, title, message,
                       [this, alive = std::weak_ptr<const bool>(m_alive), once](bool yes) {
                         if (!alive.expired() && is_main_thread()) return guarded([&] { once->give(yes); });
                         once->give(yes);
                       });
}

void ShellCore::tell_error(std::string title, std::string message) {
  auto show = [this, title = std::move(title), message = std::move(message)] {
    const QuestionId question{++m_last_question};
    const auto owner = m_registry.first();
    m_questions.push_back({question, owner});
    m_backend.show_error(question, owner, title, message, [this, question] {
      std::erase_if(m_questions, [question](const OpenQuestion& open) { return open.id == question; });
    });
  };
  if (is_main_thread()) return show();
  (void)m_requests.post(std::move(show));
}

ProgressId ShellCore::open_progress(std::string title, ProgressView view, std::function<void()> cancelled) {
  const ProgressId progress{++m_last_progress};
  auto open = [this, progress, title = std::move(title), view = std::move(view),
               cancelled = std::move(cancelled)]() mutable {
    const auto owner = m_registry.first();
    m_progress.push_back({progress, owner, std::move(cancelled), m_clock(), false});
    m_backend.show_progress(progress, owner, title, view,
                            [this, progress] { guarded([&] { progress_cancelled(progress); }); });
  };
  if (is_main_thread()) {
    open();
  } else {
    (void)m_requests.post(std::move(open));
  }
  return progress;
}

void ShellCore::update_progress(ProgressId progress, ProgressView view) {
  {
    std::lock_guard lock(m_progress_mutex);
    auto& mail = m_progress_mail[progress.value];
    mail.newest = std::move(view);
    // One request on its way carries every view that comes before it runs.
    if (std::exchange(mail.posted, true)) return;
  }
  if (is_main_thread()) return deliver_progress(progress);
  (void)m_requests.post([this, progress] { deliver_progress(progress); });
}

void ShellCore::deliver_progress(ProgressId progress) {
  OpenProgress* open = progress_by_id(progress);
  if (open == nullptr) {
    std::lock_guard lock(m_progress_mutex);
    m_progress_mail.erase(progress.value);
    return;
  }
  const auto now = m_clock();
  if (now - open->last_shown < kProgressInterval) {
    if (!std::exchange(open->timer_set, true)) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(open->last_shown + kProgressInterval - now);
      m_backend.run_after(wait, [this, progress] {
        if (OpenProgress* waiting = progress_by_id(progress)) waiting->timer_set = false;
        deliver_progress(progress);
      });
    }
    return;
  }
  std::optional<ProgressView> view;
  {
    std::lock_guard lock(m_progress_mutex);
    auto& mail = m_progress_mail[progress.value];
    view = std::exchange(mail.newest, std::nullopt);
    mail.posted = false;
  }
  if (!view) return;
  open->last_shown = now;
  m_backend.update_progress(progress, *view);
}

void ShellCore::close_progress(ProgressId progress) {
  auto close = [this, progress] {
    const auto removed =
        std::erase_if(m_progress, [progress](const OpenProgress& open) { return open.id == progress; });
    {
      std::lock_guard lock(m_progress_mutex);
      m_progress_mail.erase(progress.value);
    }
    if (removed > 0) m_backend.close_progress(progress);
  };
  if (is_main_thread()) return close();
  (void)m_requests.post(std::move(close));
}

void ShellCore::progress_cancelled(ProgressId progress) {
  OpenProgress* open = progress_by_id(progress);
  if (open == nullptr) return;
  auto cancelled = std::move(open->cancelled);
  close_progress(progress);
  if (cancelled) cancelled();
}

ShellCore::OpenProgress* ShellCore::progress_by_id(ProgressId progress) {
  for (auto& open : m_progress) {
    if (open.id == progress) return &open;
  }
  return nullptr;
}

void ShellCore::move_questions_from(WindowId id) {
  std::optional<WindowId> heir;
  for (const auto other : m_registry.ids()) {
    if (other != id && m_registry.state(other) == WindowState::live) {
      heir = other;
      break;
    }
  }
  for (auto& question : m_questions) {
    if (question.owner != id) continue;
    question.owner = heir;
    m_backend.move_question(question.id, heir);
  }
  for (auto& progress : m_progress) {
    if (progress.owner != id) continue;
    progress.owner = heir;
    m_backend.move_progress(progress.id, heir);
  }
}

void ShellCore::give_up_instance() {
  m_backend.give_up_instance();
}

void ShellCore::run_in_page(Window& window, const std::string& script) {
  if (!window.load_pending) {
    m_backend.run_script(window.id, script);
    return;
  }
  std::uint64_t token = 0;
  do {
    token = m_tokens();
  } while (token == 0 || window.pending_scripts.contains(token));
  window.pending_scripts.emplace(token, m_backend.add_start_script(window.id, one_shot_script(token, script)));
}

// --- what the backend reports ------------------------------------------------

void ShellCore::close_requested(WindowId id) noexcept {
  guarded([&] {
    if (reported_window(id) == nullptr) return;
    m_registry.close_requested(id);
  });
}

void ShellCore::page_closed_window(WindowId id) noexcept {
  guarded([&] {
    // A page's own window.close() destroys the window at once, without a close request.
    if (reported_window(id) == nullptr) return;
    move_questions_from(id);
    m_backend.destroy(id);
  });
}

void ShellCore::destroyed(WindowId id) noexcept {
  guarded([&] {
    Window* window = reported_window(id);
    if (window == nullptr) return;
    window->pending_scripts.clear();
    if (id == m_main) save_main_window_state(id);
    m_registry.destroyed(id);
  });
}

void ShellCore::geometry_changed(WindowId id, WindowGeometry geometry) noexcept {
  guarded([&] {
    Window* window = reported_window(id);
    if (window == nullptr) return;
    const std::optional<WindowGeometry> last = window->geometry;
    window->geometry = geometry;
    if (id == m_main) keep_main_window_state(geometry);
    const PhysicalSize size = geometry.client_size;
    if (last && last->scale_factor != geometry.scale_factor) {
      m_registry.notify(id, WindowEvent::scale_changed,
                        scale_changed_payload(geometry.scale_factor, size.width, size.height));
    }
    if (!last || last->client_size != size) {
      m_registry.notify(id, WindowEvent::resized, resized_payload(size.width, size.height));
    }
    if (!last || last->position != geometry.position) {
      m_registry.notify(id, WindowEvent::moved, moved_payload(geometry.position.x, geometry.position.y));
    }
  });
}

void ShellCore::focus_changed(WindowId id, bool focused) noexcept {
  guarded([&] {
    if (reported_window(id) == nullptr) return;
    m_registry.notify(id, focused ? WindowEvent::focus : WindowEvent::blur);
  });
}

void ShellCore::load_changed(WindowId id, LoadProgress progress) noexcept {
  guarded([&] {
    Window* window = reported_window(id);
    if (window == nullptr) return;
    // Scripts issued before the commit wait in `pending_scripts` until they ran,
    // however late the document being loaded creates its first element.
    window->load_pending = progress == LoadProgress::started;
    switch (progress) {
      case LoadProgress::started:
        ++window->loads;
        window->committed = false;
        // Retry on the failure page, or going back from it, asks for the home again.
        if (window->failure_page == FailurePage::shown) {
          window->failure_page = FailurePage::none;
          window->loading_home = true;
        }
        if (window->loading_home && window->failure_page == FailurePage::none) watch_for_answer(*window);
        break;
      case LoadProgress::committed:
        guarded_document_committed(*window);
        window->committed = true;
        window->loading_home = false;
        window->failure_page = window->failure_page == FailurePage::loading ? FailurePage::shown : FailurePage::none;
        break;
      case LoadProgress::finished:
        break;
    }
  });
}

void ShellCore::watch_for_answer(Window& window) {
  if (window.local) return;
  m_backend.run_after(m_settings.answer_timeout, [this, id = window.id, load = window.loads] {
    Window* waiting = window_by_id(id);
    if (waiting == nullptr || m_registry.state(id) != WindowState::live) return;
    if (waiting->loads != load || waiting->committed || waiting->failure_page != FailurePage::none) return;
    (void)show_failure(*waiting, no_answer_text(waiting->home), waiting->home);
  });
}

bool ShellCore::show_failure(Window& window, const std::string& text, const std::string& address) {
  // Local windows keep the engine's own handling: their pages are the program's.
  if (window.local) return false;
  const auto markup = read_asset(kFailurePageKey);
  if (!markup) return false;
  const std::string_view page_template(reinterpret_cast<const char*>(markup->data()), markup->size());
  window.failure_page = FailurePage::loading;
  m_backend.show_page_text(window.id, failure_page(page_template, text, window.home), address);
  return true;
}

bool ShellCore::load_failed(WindowId id, LoadFailure failure, std::string_view address) noexcept {
  bool shown = false;
  guarded([&] {
    Window* window = reported_window(id);
    if (window == nullptr || m_registry.state(id) != WindowState::live) return;
    const auto text = load_failure_text(failure, address);
    if (!text) return;
    // The engine cannot give a page the address it cannot show: the shell's
    // page stands at the home address instead.
    shown =
        show_failure(*window, *text, failure == LoadFailure::unsupported_address ? window->home : std::string(address));
  });
  return shown;
}

void ShellCore::page_process_ended(WindowId id) noexcept {
  guarded([&] {
    Window* window = reported_window(id);
    if (window == nullptr || m_registry.state(id) != WindowState::live) return;
    const auto now = m_clock();
    const bool again = window->last_process_end && now - *window->last_process_end < kPageProcessEndWindow;
    window->last_process_end = now;
    if (!again) {
      // The reload is the program's own: a guarded document comes back guarded.
      if (window->guards && !window->guards->next_document) guard_next_document(*window);
      m_backend.perform(id, ShortcutAction::reload);
      return;
    }
    (void)show_failure(*window, page_ended_text(), window->home);
  });
}

void ShellCore::new_window_requested(WindowId id, std::string_view address, UserGesture gesture) noexcept {
  guarded([&] {
    // Only what the user asked for leaves, and only for the web: no window of
    // ours is made, and no other scheme reaches the system's handlers.
    // One input of the user's launches the browser at most once, however many
    // requests the page makes with it.
    Window* window = reported_window(id);
    if (window == nullptr || m_registry.state(id) != WindowState::live) return;
    if (gesture != UserGesture::present || !window->gesture_unused) return;
    if (launch_browser(std::string(address))) window->gesture_unused = false;
  });
}

void ShellCore::user_input(WindowId id) noexcept {
  guarded([&] {
    Window* window = reported_window(id);
    if (window == nullptr || m_registry.state(id) != WindowState::live) return;
    window->gesture_unused = true;
  });
}

EngineRequest ShellCore::download_requested(std::optional<WindowId>, std::string_view address) noexcept {
  // The program keeps no file of a website's, whichever window asked, and
  // one it does not know of too. The address is the page's text: it is
  // written escaped and cut.
  guarded([&] { m_diagnostics << kDownloadRefusedLine << loggable_text(address) << '\n'; });
  return EngineRequest::refused;
}

EngineRequest ShellCore::context_menu_requested(WindowId id) noexcept {
  // The guards cancel the menu in the page; the engine's own is refused as
  // well wherever a page escaped them (a frame, a rewritten document).
  EngineRequest answer = EngineRequest::refused;
  guarded([&] {
    const Window* window = reported_window(id);
    if (window == nullptr || m_registry.state(id) != WindowState::live) return;
    answer = window->guards ? EngineRequest::refused : EngineRequest::allowed;
  });
  return answer;
}

EngineRequest ShellCore::pointer_lock_requested(WindowId) noexcept {
  // A locked pointer has left views frozen (an engine fault), and no page of
  // this program needs one: refused for every window, known or not.
  return EngineRequest::refused;
}

void ShellCore::history_button(WindowId id, HistoryButton button) noexcept {
  guarded([&] {
    if (m_registry.state(id) != WindowState::live) return;
    m_backend.perform(id, button == HistoryButton::back ? ShortcutAction::go_back : ShortcutAction::go_forward);
  });
}

void ShellCore::network_changed(NetworkState state) noexcept {
  guarded([&] {
    if (state != NetworkState::available) return;
    for (auto& window : m_windows) {
      if (window.failure_page != FailurePage::shown || m_registry.state(window.id) != WindowState::live) continue;
      window.failure_page = FailurePage::none;
      window.loading_home = true;
      m_backend.load(window.id, window.home);
    }
  });
}

void ShellCore::message_posted(WindowId id, std::string_view message, std::string_view page_address) noexcept {
  guarded([&] {
    Window* window = reported_window(id);
    if (window == nullptr || m_registry.state(id) != WindowState::live) return;
    if (message == kMouseMoveMessage || message == kLeftMouseDownMessage) {
      // A maximised or fullscreen window has no border to resize it by.
      const bool normal = !window->geometry || window->geometry->show_state == WindowShowState::normal;
      if (window->frameless_resizable && normal) {
        m_backend.follow_resize_border(id, message == kLeftMouseDownMessage);
      }
      return;
    }
    if (message == kGoBackMessage || message == kGoForwardMessage) {
      m_backend.perform(id, message == kGoBackMessage ? ShortcutAction::go_back : ShortcutAction::go_forward);
      return;
    }
    if (message.starts_with(kScriptRanMessage)) {
      // A script meant for the website's document that ran in the failure page
      // stays for the document that Retry loads.
      if (window->failure_page == FailurePage::shown) return;
      const std::string_view digits = message.substr(kScriptRanMessage.size());
      std::uint64_t token = 0;
      for (const char c : digits) {
        if (c < '0' || c > '9') return;
        token = token * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (const auto found = window->pending_scripts.find(token); found != window->pending_scripts.end()) {
        m_backend.remove_start_script(id, found->second);
        window->pending_scripts.erase(found);
      }
      return;
    }
    // Only the program's own pages in local windows speak to the host,
    // whatever a page claims.
    if (!window->local || !is_local_address(page_address)) return;
    const PageCommandContext context{
        .window_label = window->spec->label,
        .app_name = m_settings.app_name,
        .app_version = m_settings.app_version,
        .open_url_pattern = m_settings.open_url_pattern ? &*m_settings.open_url_pattern : nullptr,
    };
    handle_page_message(message, context, *this, m_page_listeners);
  });
}

void ShellCore::file_drop(WindowId id, DropNotice notice, std::vector<std::string> paths) noexcept {
  guarded([&] {
    Window* window = reported_window(id);
    if (window == nullptr) return;
    switch (notice) {
      case DropNotice::hover:
        m_registry.notify(id, WindowEvent::file_drop_hover, file_paths_payload(paths));
        break;
      case DropNotice::drop:
        window->drop_cancel_pending = false;
        // No file command of the page programming interface is enabled, so the
        // dropped paths are not kept for one.
        m_registry.notify(id, WindowEvent::file_drop, file_paths_payload(paths));
        break;
      case DropNotice::cancel:
        // A toolkit may say the drag left right before it reports the drop
        // (GTK does): the cancel waits until the loop has handled what is queued.
        window->drop_cancel_pending = true;
        (void)m_requests.post([this, id] {
          Window* left = window_by_id(id);
          if (left == nullptr || !left->drop_cancel_pending) return;
          left->drop_cancel_pending = false;
          m_registry.notify(id, WindowEvent::file_drop_cancelled);
        });
        break;
    }
  });
}

void ShellCore::theme_changed(Theme theme) noexcept {
  guarded([&] {
    // Toolkits tell of one switch more than once (GTK: the theme's name and its
    // dark preference); the pages hear each switch once.
    if (m_theme == theme) return;
    m_theme = theme;
    const std::string payload = theme_payload(theme);
    for (const auto id : m_registry.ids()) m_registry.notify(id, WindowEvent::theme_changed, payload);
  });
}

std::optional<ShortcutAction> ShellCore::key_pressed(WindowId id, KeyPress press) noexcept {
  std::optional<ShortcutAction> action;
  guarded([&] {
    const Window* window = reported_window(id);
    if (window == nullptr || m_registry.state(id) != WindowState::live) return;
    action = engine_shortcut(press);
    if (action == ShortcutAction::toggle_fullscreen && (!window->spec->decorations || !window->spec->resizable)) {
      action.reset();
    }
  });
  return action;
}

bool ShellCore::may_serve_local_content(WindowId id) const noexcept {
  if (m_registry.state(id) == WindowState::gone) return false;
  const Window* window = window_by_id(id);
  return window != nullptr && window->local;
}

void ShellCore::drain_requests() noexcept {
  guarded([&] { m_requests.drain(); });
}

void ShellCore::run_on_main_thread(std::function<void()> task) noexcept {
  // After the loop has ended there is no main thread to run it on.
  guarded([&] { (void)m_requests.post(std::move(task)); });
}

void ShellCore::handler_failed(std::string_view what) noexcept {
  report_fatal_failure(m_diagnostics, what);
  m_exit_status = kFatalExitStatus;
  if (m_loop_running) m_backend.quit();
}

void ShellCore::instance_started(std::vector<std::string> arguments) noexcept {
  guarded([&] {
    take_arguments(arguments);
    // Before the hand-over the main window appears when its time comes.
    if (m_main_shown && m_main && m_registry.state(*m_main) == WindowState::live) m_backend.present(*m_main);
  });
}

// --- one instance and the main window ------------------------------------------

void ShellCore::take_arguments(const std::vector<std::string>& arguments) {
  if (!m_settings.launch_link) return;
  std::optional<std::string> site_link;
  for (const auto& argument : arguments) {
    auto link = m_settings.launch_link(argument);
    if (!link) continue;
    if (link->destination == LaunchDestination::default_browser) {
      open_in_default_browser(std::move(link->address));
    } else {
      site_link = std::move(link->address);
    }
  }
  if (!site_link) return;
  if (m_main_shown) {
    open_in_main_window(*site_link);
  } else {
    m_pending_link = std::move(site_link);
  }
}

void ShellCore::open_in_main_window(const std::string& address) {
  Window* window = m_main ? window_by_id(*m_main) : nullptr;
  if (window == nullptr || m_registry.state(window->id) != WindowState::live) return;
  // The link is no load of the home address: its failures name the link.
  window->loading_home = false;
  window->failure_page = FailurePage::none;
  m_backend.load(window->id, address);
}

void ShellCore::main_window_shown(WindowId id) {
  m_main_shown = true;
  if (const auto link = std::exchange(m_pending_link, std::nullopt)) open_in_main_window(*link);
  m_backend.present(id);
}

std::optional<SavedWindowState> ShellCore::restored_placement(const WindowSpec& spec) const {
  // Only a window the user can resize has a place of its own to keep.
  if (!m_window_state_file || !spec.resizable || !spec.decorations || spec.fullscreen) return std::nullopt;
  auto state = read_window_state(*m_window_state_file);
  if (!state) return std::nullopt;
  const auto monitors = m_backend.monitors();
  if (!fits_on_a_monitor(*state, monitors)) return std::nullopt;
  return state;
}

void ShellCore::keep_main_window_state(const WindowGeometry& geometry) {
  switch (geometry.show_state) {
    case WindowShowState::normal:
      m_main_state =
          SavedWindowState{.position = geometry.position, .client_size = geometry.client_size, .maximized = false};
      break;
    case WindowShowState::maximized:
      if (m_main_state) m_main_state->maximized = true;
      break;
    case WindowShowState::fullscreen:
      break;
  }
}

void ShellCore::save_main_window_state(WindowId id) {
  // A window the user never saw keeps the last place the user gave it.
  if (!m_window_state_file || !m_main_shown || !m_main_state) return;
  const Window* window = window_by_id(id);
  if (window == nullptr || !window->spec->resizable || !window->spec->decorations) return;
  auto written = ensure_folder(m_window_state_file->parent_path());
  if (written) written = write_window_state(*m_window_state_file, *m_main_state);
  if (!written) {
    m_diagnostics << "the main window's place was not kept: " << written.error() << '\n';
  }
}

// --- the registry's requests ---------------------------------------------------

void ShellCore::drop_native(WindowId id) {
  move_questions_from(id);
  m_backend.destroy(id);
}

void ShellCore::request_exit(int status) {
  if (m_exit_status) return;
  m_exit_status = status;
  if (m_loop_running) m_backend.quit();
}

// --- page command host -----------------------------------------------------------

void ShellCore::evaluate_in_window(std::string_view label, std::string script) {
  if (Window* window = live_window(label)) run_in_page(*window, script);
}

std::vector<std::string> ShellCore::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& spec : m_settings.windows) {
    if (m_registry.find_live(spec.label)) labels.push_back(spec.label);
  }
  return labels;
}

std::optional<WindowFacts> ShellCore::window_facts(std::string_view label) const {
  const auto id = m_registry.find_live(label);
  if (!id) return std::nullopt;
  return m_backend.window_facts(*id);
}

void ShellCore::ask_yes_no(std::string_view owner_label, std::string title, std::string message,
                           std::function<void(bool)> answer) {
  ask(m_registry.find_live(owner_label), title, message, std::move(answer), false);
}

void ShellCore::open_in_default_browser(std::string url) {
  (void)launch_browser(std::move(url));
}

bool ShellCore::launch_browser(std::string url) {
  // Whatever asked for it (a page command, a new-window link), the browser
  // gets one parsed, serialised web address and nothing else.
  if (m_settings.serialise_web_address) {
    auto serialised = m_settings.serialise_web_address(url);
    if (!serialised) return false;
    url = *std::move(serialised);
  }
  if (!is_web_address(url)) return false;
  m_backend.open_in_default_browser(url);
  return true;
}

void ShellCore::page_emitted(std::string_view event, std::string_view target, std::string_view) {
  if (!target.empty()) return;
  const auto found = m_global_handlers.find(event);
  if (found == m_global_handlers.end()) return;
  // A handler may subscribe more handlers; run the ones present now.
  const auto handlers = found->second;
  for (const auto& handler : handlers) handler();
}

ShellCore::Window* ShellCore::reported_window(WindowId id) {
  return m_registry.state(id) == WindowState::gone ? nullptr : window_by_id(id);
}

ShellCore::Window* ShellCore::window_by_id(WindowId id) {
  for (auto& window : m_windows) {
    if (window.id == id) return &window;
  }
  return nullptr;
}

const ShellCore::Window* ShellCore::window_by_id(WindowId id) const {
  for (const auto& window : m_windows) {
    if (window.id == id) return &window;
  }
  return nullptr;
}

ShellCore::Window* ShellCore::live_window(std::string_view label) {
  const auto id = m_registry.find_live(label);
  return id ? window_by_id(*id) : nullptr;
}

}  // namespace vidloom
