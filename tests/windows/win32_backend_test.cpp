// The Win32 backend under the real shell core, with an engine of the test's
// own in place of WebView2: the windows it makes, their sizes and places,
// posted requests in posting order, the end of the program when the last
// window goes, and a failed engine that leaves no window behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/native_backend.hpp"
#include "host/shell_core.hpp"
#include "host/win32/window_engine.hpp"

namespace vidloom::win32 {
namespace {

// What the test's engines saw, and which window's engine is to fail.
class FakeEngine;

// Shared by the engines, the factory and the tests. The lock matters for scripts and created_for,
// which helper threads poll while the main thread appends to them. live and gone change in the
// engine's constructor and destructor, which take no lock themselves.
struct FakeEngineLog {
  std::mutex lock;
  std::vector<std::string> scripts;
  std::vector<std::string> created_for;
  std::string failing_label;
  // Non-owning pointers by window label; the unique_ptr from create_window_engine owns the engine.
  // An entry lasts until that engine's destructor erases it. Because the key is the label, a
  // replacement engine must be built after the old one is destroyed, or the old destructor would
  // erase the new engine's entry.
  std::map<std::string, FakeEngine*> live;
  // Labels in the order their engines were destroyed. A label appears twice when its window had
  // two engines.
  std::vector<std::string> gone;
};
FakeEngineLog g_engines;

class FakeEngine final : public WindowEngine {
 public:
  // Runs inside create_window_engine, which already holds g_engines.lock. Taking the lock here
  // would lock a non-recursive mutex twice on one thread.
  FakeEngine(std::string label, EngineNotices notices) : m_label(std::move(label)), m_notices(std::move(notices)) {
    g_engines.live[m_label] = this;
  }
  ~FakeEngine() override {
    g_engines.live.erase(m_label);
    g_engines.gone.push_back(m_label);
  }
  // As the engine does when the page calls window.close(): the notice comes
  // from inside the engine's own handler. Whether the engine outlived it.
  bool close_from_page() {
    // The notice is a member of this engine, so a window that destroyed its engine during this
    // call would free the callback while it is still running. The window therefore has to put off
    // the engine's end until the call has returned.
    m_notices.page_closed_window();
    return g_engines.live.contains(m_label);
  }
  // What the engine tells its window, as if from its own handlers.
  const EngineNotices& notices() const { return m_notices; }

  // Holds just the visibility changes: follow_client_area skips calls that carry no visibility, so
  // a plain resize leaves no entry and tests can compare the exact sequence.
  std::vector<EngineVisibility> followed;
  int moves = 0;
  int focus_taken = 0;

  void run_script(const std::string& script) override { note(script); }
  // Start scripts land in the same list as scripts that are run, which is why tests clear the list
  // after start-up before they compare it. The counter is raised before use, so the first id of an
  // engine is 1.
  StartScriptId add_start_script(const std::string& script) override {
    note(script);
    return StartScriptId{++m_next};
  }
  void remove_start_script(StartScriptId) override {}
  void follow_client_area(const RECT&, std::optional<EngineVisibility> visibility) override {
    if (visibility) followed.push_back(*visibility);
  }
  void parent_window_moved() override { ++moves; }
  void take_focus() override { ++focus_taken; }
  // The action is noted by its number, so a test builds the string it expects with the same
  // static_cast instead of writing a number down.
  void perform(ShortcutAction action) override { note("perform " + std::to_string(static_cast<int>(action))); }
  void navigate(const std::string& address) override { note("navigate " + address); }
  void show_text(const std::string&) override { note("page text"); }

 private:
  std::string m_label;
  EngineNotices m_notices;

  // One list for the engines of both windows, in call order. It takes the lock, so it must not be
  // called by code that already holds it, such as the constructor while the factory runs.
  static void note(const std::string& script) {
    const std::lock_guard lock(g_engines.lock);
    g_engines.scripts.push_back(script);
  }
  std::uint64_t m_next = 0;
};

}  // namespace

// Stands outside the unnamed namespaces because the backend has to link to it as its engine
// factory. It keeps the lock until it returns, so created_for and the new engine's entry in live
// appear together to a thread that takes the lock.
std::expected<std::unique_ptr<WindowEngine>, std::string> create_window_engine(HWND, const NativeWindowRequest& request,
                                                                               const EngineOptions&,
                                                                               EngineNotices notices) {
  const std::lock_guard lock(g_engines.lock);
  // Noted before the failure check, so a refused attempt is counted too. With failing_label
  // "splashscreen", created_for still ends as main, splashscreen.
  g_engines.created_for.push_back(request.spec->label);
  if (request.spec->label == g_engines.failing_label) {
    return std::unexpected(std::string("cannot create the test engine"));
  }
  return std::make_unique<FakeEngine>(request.spec->label, std::move(notices));
}

namespace {

// Has to equal the class name the backend registers; otherwise window_titled finds nothing and the
// tests stop at their first check for a null handle.
constexpr wchar_t kWindowClass[] = L"VidloomWindow";

// The order counts: engines are expected to be created as main, then splashscreen, and one test
// reaches the splash as windows[1]. The main window starts hidden, so tests that need input or
// visibility changes show it first.
ShellSettings window_set() {
  WindowSpec main;
  main.label = "main";
  main.address = ExternalAddress{"https://example.com/"};
  main.title = "Test main";
  main.width = 1500;
  main.height = 750;
  main.center = true;
  main.visible = false;

  WindowSpec splash;
  splash.label = "splashscreen";
  splash.address = ExternalAddress{"https://example.com/splash"};
  splash.title = "Test splash";
  splash.width = 450;
  splash.height = 200;
  splash.center = true;
  splash.resizable = false;
  splash.decorations = false;
  splash.always_on_top = true;

  ShellSettings settings;
  settings.windows = {main, splash};
  settings.identifier = "com.vidloom.backend-test";
  settings.app_name = "Vidloom";
  return settings;
}

// Searches the top-level windows of the desktop, hidden ones included, and gives null when none
// has both this class and this title. That null is how the failed start-up test sees that no
// window was left.
HWND window_titled(const wchar_t* title) {
  return FindWindowW(kWindowClass, title);
}

SIZE client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

// The corner that centres the client area on the whole monitor, halves
// truncated toward zero.
POINT centred_corner(HWND window) {
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless cbSize is filled in beforehand.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& area = monitor.rcMonitor;
  const SIZE client = client_size(window);
  // A client area wider than the monitor gives a negative offset. On a monitor from 0 to 1024, a
  // client width of 1500 gives (1024 - 1500) / 2 = -238; a width of 1501 gives -477 / 2, which
  // integer division also makes -238.
  return POINT{area.left + (area.right - area.left - client.cx) / 2,
               area.top + (area.bottom - area.top - client.cy) / 2};
}

// The window's outer corner is where centring its client area on its monitor puts it.
void expect_centred(HWND window) {
  RECT outer{};
  GetWindowRect(window, &outer);
  // The outer corner is compared with a place worked out from the client size, so a framed window
  // sits off the true centre by its frame, while a frameless one is exact.
  const POINT expected = centred_corner(window);
  EXPECT_EQ(outer.left, expected.x);
  EXPECT_EQ(outer.top, expected.y);
}

class Win32BackendTest : public testing::Test {
 protected:
  void SetUp() override {
    // live is left alone because engines remove themselves from it when they are destroyed.
    // Clearing failing_label keeps a failure set up by one test from reaching the next.
    const std::lock_guard lock(g_engines.lock);
    g_engines.scripts.clear();
    g_engines.created_for.clear();
    g_engines.failing_label.clear();
    g_engines.gone.clear();
  }

  // The member order is needed: the core is built from the settings, the backend and the
  // diagnostics stream, and is destroyed before them. Tests may still change m_settings after the
  // core is built, as long as they do so before start.
  ShellSettings m_settings = window_set();
  std::unique_ptr<NativeBackend> m_backend = create_native_backend();
  std::ostringstream m_diagnostics;
  ShellCore m_core{m_settings, *m_backend, m_diagnostics};
};

TEST_F(Win32BackendTest, makes_the_window_set_runs_posted_requests_in_order_and_ends_with_the_last_window) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(splash, nullptr);

  const auto splash_style = static_cast<DWORD>(GetWindowLongPtrW(splash, GWL_STYLE));
  EXPECT_TRUE(splash_style & WS_POPUP);
  EXPECT_FALSE(splash_style & WS_CAPTION);
  EXPECT_FALSE(splash_style & WS_THICKFRAME);
  EXPECT_TRUE(GetWindowLongPtrW(splash, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(IsWindowVisible(splash));

  const auto main_style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE));
  // WS_OVERLAPPEDWINDOW is several style bits together, so the masked value is compared with the
  // whole mask; a plain truth test would pass with a single bit set.
  EXPECT_EQ(main_style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  EXPECT_FALSE(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(IsWindowVisible(main));

  // Wine's display runs at 96 DPI: logical pixels are physical ones.
  ASSERT_EQ(GetDpiForWindow(splash), 96u);
  EXPECT_EQ(client_size(splash).cx, 450);
  EXPECT_EQ(client_size(splash).cy, 200);
  EXPECT_EQ(client_size(main).cx, 1500);
  EXPECT_EQ(client_size(main).cy, 750);

  // Outer corners; the main window is wider than the test display, so its
  // left edge lies beyond the monitor's.
  for (const HWND window : {main, splash}) expect_centred(window);
  // The frameless splash is centred exactly.
  RECT splash_outer{};
  GetWindowRect(splash, &splash_outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(splash, MONITOR_DEFAULTTONEAREST), &monitor);
  // Left plus right is twice the centre, which avoids halves. On a monitor from 0 to 1024 the
  // splash runs from 287 to 737, and both sums are 1024. A monitor of odd width would be off by
  // one.
  EXPECT_EQ(splash_outer.left + splash_outer.right, monitor.rcMonitor.left + monitor.rcMonitor.right);

  EXPECT_EQ(g_engines.created_for, (std::vector<std::string>{"main", "splashscreen"}));
  {
    const std::lock_guard lock(g_engines.lock);
    // Start-up may have put scripts in the list already; the count and the order below must see
    // just the posted ones.
    g_engines.scripts.clear();
  }

  // From another thread: scripts posted in order, then the user closes both windows.
  const auto handle = m_core.find_window("main");
  ASSERT_TRUE(handle);
  constexpr int kScripts = 20;
  std::thread poster([&] {
    for (int i = 0; i < kScripts; ++i) (void)m_core.evaluate_script(*handle, "step " + std::to_string(i));
    // Closing waits until the scripts have arrived, since the loop ends with the last window and
    // could leave some undelivered. The wait gives up after 500 tries of 10 ms, about 5 seconds,
    // so a lost script shows as a failed comparison and not as a hang.
    for (int tries = 0; tries < 500; ++tries) {
      {
        const std::lock_guard lock(g_engines.lock);
        if (g_engines.scripts.size() >= kScripts) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Posted, not sent: the windows belong to the main thread, which handles the close inside
    // run_loop after this call has returned.
    PostMessageW(splash, WM_CLOSE, 0, 0);
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  const int status = m_core.run_loop();
  poster.join();

  EXPECT_EQ(status, 0);
  std::vector<std::string> expected;
  for (int i = 0; i < kScripts; ++i) expected.push_back("step " + std::to_string(i));
  // A script that arrives while a page loads is carried with a notice of its
  // own; its last line is the script as it was posted.
  std::vector<std::string> posted;
  // When there is no line break, rfind gives npos, and npos + 1 wraps to 0, so the whole script is
  // kept. "notice\nstep 3" and a bare "step 3" both become "step 3".
  for (const auto& script : g_engines.scripts) posted.push_back(script.substr(script.rfind('\n') + 1));
  EXPECT_EQ(posted, expected);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(splash));
  EXPECT_EQ(m_diagnostics.str(), "");
}

TEST_F(Win32BackendTest, an_engine_that_cannot_start_fails_start_up_and_leaves_no_window) {
  // The second window is the one to fail, so the main window already exists by then and start has
  // to take it down again as well as report the error.
  g_engines.failing_label = "splashscreen";
  ShellHooks hooks;
  const auto started = m_core.start(hooks);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "cannot create the test engine");
  EXPECT_EQ(g_engines.created_for, (std::vector<std::string>{"main", "splashscreen"}));
  EXPECT_EQ(window_titled(L"Test main"), nullptr);
  EXPECT_EQ(window_titled(L"Test splash"), nullptr);
  // A failed start is reported through the result of start alone; the core must not also record an
  // exit status.
  EXPECT_FALSE(m_core.exit_status());
}

TEST_F(Win32BackendTest, a_question_leaves_the_loop_running_and_its_answer_comes_back_on_the_main_thread) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  const DWORD main_thread = GetCurrentThreadId();
  std::optional<bool> answer;
  DWORD answered_on = 0;
  // Both windows are closed from inside the answer, so run_loop can end normally only after the
  // answer has come. The locals captured by reference outlive the call because the loop runs
  // within this test.
  m_backend->ask_yes_no(QuestionId{1}, std::nullopt, "Backend question", "Answer yes?", [&](bool yes) {
    answer = yes;
    answered_on = GetCurrentThreadId();
    PostMessageW(splash, WM_CLOSE, 0, 0);
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  // The user answers Yes; meanwhile posted scripts still run.
  const auto handle = m_core.find_window("main");
  ASSERT_TRUE(handle);
  std::thread user([&] {
    (void)m_core.evaluate_script(*handle, "while asked");
    HWND box = nullptr;
    for (int tries = 0; tries < 1000 && box == nullptr; ++tries) {
      // #32770 is the window class Windows gives its dialog boxes, message boxes included. The
      // search lasts up to 1000 tries of 10 ms, about 10 seconds.
      box = FindWindowW(L"#32770", L"Backend question");
      if (box == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The answer is held back until the script has reached an engine, or about 5 seconds have
    // passed. Answering at once would let the script run after the question had closed, which
    // would say nothing about the loop running meanwhile.
    for (int tries = 0; tries < 500; ++tries) {
      {
        const std::lock_guard lock(g_engines.lock);
        if (!g_engines.scripts.empty() && g_engines.scripts.back().ends_with("while asked")) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (box != nullptr) {
      // The same message a dialog gets when its Yes button is pressed, with the button's id in the
      // low word.
      PostMessageW(box, WM_COMMAND, IDYES, 0);
    } else {
      // No box came: end the loop, and the test fails on the missing answer.
      PostMessageW(splash, WM_CLOSE, 0, 0);
      PostMessageW(main, WM_CLOSE, 0, 0);
    }
  });
  EXPECT_EQ(m_core.run_loop(), 0);
  user.join();
  EXPECT_EQ(answer, std::optional<bool>(true));
  EXPECT_EQ(answered_on, main_thread);
  EXPECT_TRUE(g_engines.scripts.back().ends_with("while asked"));
}

// Run by the scaled test with the display at 144 DPI (Wine's LogPixels).
TEST_F(Win32BackendTest, at_scale_one_and_a_half_client_sizes_are_scaled_and_still_centred) {
  // The first test asserts 96 DPI and this one needs 144, so one display setting cannot serve
  // both; at another DPI this test is skipped, not failed.
  if (GetDpiForSystem() != 144) GTEST_SKIP() << "the display is not at 144 DPI";
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(splash, nullptr);
  // 144 / 96 is 1.5, so the 1500 by 750 main window becomes 2250 by 1125 and the 450 by 200 splash
  // becomes 675 by 300.
  EXPECT_EQ(client_size(main).cx, 2250);
  EXPECT_EQ(client_size(main).cy, 1125);
  EXPECT_EQ(client_size(splash).cx, 675);
  EXPECT_EQ(client_size(splash).cy, 300);
  for (const HWND window : {main, splash}) expect_centred(window);
  PostMessageW(splash, WM_CLOSE, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
}

TEST_F(Win32BackendTest, a_page_that_closes_its_window_destroys_it_and_its_engine_goes_after_the_handler) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  // Checked first because operator[] below would insert a null pointer for a missing label, and
  // the call would go through it.
  ASSERT_TRUE(g_engines.live.contains("splashscreen"));

  EXPECT_TRUE(g_engines.live["splashscreen"]->close_from_page());
  // Straight after the notice the window is already destroyed and the core has forgotten it,
  // though its engine was still live when the notice returned. The engine's own end comes later
  // and shows up in gone.
  EXPECT_FALSE(IsWindow(splash));
  EXPECT_FALSE(m_core.find_window("splashscreen"));
  // The hidden main window still counts: the program goes on.
  EXPECT_FALSE(m_core.exit_status());

  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(g_engines.gone, (std::vector<std::string>{"splashscreen", "main"}));
}

TEST_F(Win32BackendTest, fullscreen_fills_the_monitor_without_a_frame_and_goes_back_to_the_window_it_was) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  const auto handle = m_core.find_window("main");
  ASSERT_TRUE(handle);
  // The whole style is compared at the end, including the visible bit. The main window is hidden
  // here, so going to fullscreen and back must not leave it shown.
  const auto style_before = GetWindowLongPtrW(main, GWL_STYLE);
  RECT before{};
  GetWindowRect(main, &before);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor);

  m_backend->perform(handle->id, ShortcutAction::toggle_fullscreen);
  RECT filled{};
  GetWindowRect(main, &filled);
  EXPECT_TRUE(EqualRect(&filled, &monitor.rcMonitor));
  EXPECT_FALSE(GetWindowLongPtrW(main, GWL_STYLE) & WS_CAPTION);
  EXPECT_FALSE(GetWindowLongPtrW(main, GWL_STYLE) & WS_THICKFRAME);
  // The facts are optional; this stops the test before the next line dereferences an empty result.
  ASSERT_TRUE(m_backend->window_facts(handle->id));
  EXPECT_TRUE(m_backend->window_facts(handle->id)->fullscreen);

  m_backend->perform(handle->id, ShortcutAction::toggle_fullscreen);
  RECT after{};
  GetWindowRect(main, &after);
  EXPECT_TRUE(EqualRect(&after, &before));
  EXPECT_EQ(GetWindowLongPtrW(main, GWL_STYLE), style_before);
  EXPECT_FALSE(m_backend->window_facts(handle->id)->fullscreen);

  PostMessageW(splash, WM_CLOSE, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
}

RECT monitor_of(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcMonitor;
}

// Both conditions are needed: a window may happen to have the monitor's size and still carry a
// caption, which is not fullscreen.
bool fills_its_monitor(HWND window) {
  RECT outer{};
  GetWindowRect(window, &outer);
  const RECT monitor = monitor_of(window);
  return EqualRect(&outer, &monitor) && !(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION);
}

TEST_F(Win32BackendTest, the_engines_keys_and_fullscreen_elements_take_the_window_to_its_monitor_and_back) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  RECT before{};
  GetWindowRect(main, &before);
  // at() throws if the engine is missing, where operator[] would add a null entry. These
  // references hold while the windows exist, so they are not used after run_loop.
  FakeEngine& main_engine = *g_engines.live.at("main");
  FakeEngine& splash_engine = *g_engines.live.at("splashscreen");

  // F11 is the window's; F5 the engine reloads on itself once the page let it through.
  EXPECT_FALSE(main_engine.notices().key_pressed(KeyPress{.key = ShortcutKey::f5}));
  EXPECT_FALSE(fills_its_monitor(main));
  // True means the window took the key for itself; false, as for F5 above, leaves it to the
  // engine. The same key toggles, so the second press has to bring back the old rectangle.
  EXPECT_TRUE(main_engine.notices().key_pressed(KeyPress{.key = ShortcutKey::f11}));
  EXPECT_TRUE(fills_its_monitor(main));
  EXPECT_TRUE(main_engine.notices().key_pressed(KeyPress{.key = ShortcutKey::f11}));
  EXPECT_FALSE(fills_its_monitor(main));
  RECT after{};
  GetWindowRect(main, &after);
  EXPECT_TRUE(EqualRect(&after, &before));
  // A window without a frame is not made fullscreen by its key.
  EXPECT_FALSE(splash_engine.notices().key_pressed(KeyPress{.key = ShortcutKey::f11}));
  EXPECT_FALSE(fills_its_monitor(splash));

  // The page's fullscreen button, and leaving it; a repeated notice changes nothing.
  for (const bool on : {true, true, false, false}) {
    // The notice carries a state and is not a toggle: the second true must leave the window filled
    // and the second false must leave it restored.
    main_engine.notices().fullscreen_element_changed(on);
    EXPECT_EQ(fills_its_monitor(main), on);
  }
  // Also shows that the repeated true did not overwrite the remembered place. Had it saved the
  // rectangle again while fullscreen, the window would have come back at the monitor's size.
  GetWindowRect(main, &after);
  EXPECT_TRUE(EqualRect(&after, &before));

  PostMessageW(splash, WM_CLOSE, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
}

TEST_F(Win32BackendTest, the_engines_context_menu_is_refused_in_a_guarded_window_and_left_in_another) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  const auto handle = m_core.find_window("main");
  ASSERT_TRUE(handle);
  // Guards are given to the main window alone, so the same menu request is refused there (true)
  // and left to the engine in the splash (false).
  ASSERT_TRUE(m_core.keep_input_guards(*handle, {"guard();"}));
  EXPECT_TRUE(g_engines.live.at("main")->notices().context_menu_requested());
  EXPECT_FALSE(g_engines.live.at("splashscreen")->notices().context_menu_requested());

  PostMessageW(splash, WM_CLOSE, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
}

// The default browser of the test's own user is a probe that ends at once
// (it writes nothing without its output variable), so that a launch starts
// no real browser; the launches are counted where the core hands the
// address over.
class Win32BackendLaunchTest : public Win32BackendTest {
 protected:
  void SetUp() override {
    Win32BackendTest::SetUp();
    wchar_t own[MAX_PATH];
    std::wstring folder(own, GetModuleFileNameW(nullptr, own, MAX_PATH));
    // Keeps the last backslash, so the probe's name can be appended directly: C:\t\test.exe
    // becomes C:\t\.
    folder.resize(folder.rfind(L'\\') + 1);
    // The program path is quoted because it may contain spaces; Windows puts the address in place
    // of %1.
    const std::wstring command = L"\"" + folder + L"argument_probe.exe\" \"%1\"";
    // RegSetKeyValueW creates the missing keys on the way. The size is in bytes and counts the
    // terminating null, hence one more character times the size of wchar_t.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kBrowserKey, nullptr, REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // Set after the core was built but before start. Returning the address lets the launch go on,
    // so m_launched counts what the core decided to open and not whether a process started.
    m_settings.serialise_web_address = [this](std::string_view address) -> std::optional<std::string> {
      m_launched.emplace_back(address);
      return std::string(address);
    };
  }
  // Starts at https and not at the command key, since the levels between were created along with
  // it. GoogleTest also runs this when SetUp or the test has failed, so the registration does not
  // stay behind; a failed delete is ignored.
  void TearDown() override { (void)RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\https"); }

  static constexpr const wchar_t* kBrowserKey = L"Software\\Classes\\https\\shell\\open\\command";
  std::vector<std::string> m_launched;
};

// Runs this thread's messages until one of `kind` has been handled.
void run_messages_until(UINT kind) {
  const ULONGLONG deadline = GetTickCount64() + 5000;
  bool handled = false;
  while (!handled && GetTickCount64() < deadline) {
    MSG message;
    // Empties the queue even after the awaited message was seen, so whatever was queued behind it
    // is handled before returning. The match is on the kind of message, whichever window it was
    // for.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == kind) handled = true;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Sleeps until new input comes, but at most 50 ms, so the 5 second deadline is looked at again
    // without spinning.
    if (!handled) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  EXPECT_TRUE(handled) << "the input never reached the window";
}

// Presses and releases a key in `window` with the system's own input.
void type_key(HWND window) {
  // SendInput names no window: keys go to whatever has the focus in the foreground, so both are
  // set first.
  SetForegroundWindow(window);
  SetFocus(window);
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = inputs[1].ki.wVk = 'A';
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(2, inputs, sizeof(INPUT)), 2u);
  // The release is the second of the two inputs, so once it has been handled the press has been
  // too.
  run_messages_until(WM_KEYUP);
}

// Clicks `window` at `at` in its client area with the system's own input.
void click(HWND window, POINT at) {
  SetForegroundWindow(window);
  // Converts the point in place, from client to screen coordinates, as SetCursorPos needs. The
  // button inputs carry no position of their own and act wherever the cursor is.
  ClientToScreen(window, &at);
  SetCursorPos(at.x, at.y);
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(SendInput(2, inputs, sizeof(INPUT)), 2u);
  run_messages_until(WM_LBUTTONUP);
}

TEST_F(Win32BackendLaunchTest, one_key_or_click_in_the_window_opens_the_browser_once_however_many_windows_follow) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  // The main window starts hidden, and a hidden window cannot receive the key and the clicks
  // below.
  ShowWindow(main, SW_SHOW);
  const EngineNotices& engine = g_engines.live.at("main")->notices();
  // The engine claims a user gesture for all three requests, so the number of launches depends on
  // the input the window itself has seen. One input pays for one launch: number 0 opens, 1 and 2
  // do not.
  const auto three_requests = [&] {
    for (int i = 0; i < 3; ++i)
      engine.new_window_requested("https://example.com/" + std::to_string(i), UserGesture::present);
  };

  three_requests();
  EXPECT_TRUE(m_launched.empty()) << "no input of the user's yet";

  // A key the engine reported before the page, then one of any kind.
  (void)engine.key_pressed(KeyPress{.key = ShortcutKey::other});
  three_requests();
  EXPECT_EQ(m_launched, std::vector<std::string>{"https://example.com/0"});
  m_launched.clear();
  type_key(main);
  three_requests();
  EXPECT_EQ(m_launched, std::vector<std::string>{"https://example.com/0"});

  // A click on the other window is no gesture for this one.
  m_launched.clear();
  click(splash, POINT{225, 100});
  three_requests();
  EXPECT_TRUE(m_launched.empty());

  // Away from the splash, which stays above it in the middle.
  click(main, POINT{200, 100});
  // The click was at 200, 100 of the main window's client area. Both windows are centred, so the
  // splash covers roughly x from 525 to 975 and y from 275 to 475 there, and being topmost it
  // would have caught a click in the middle.
  three_requests();
  EXPECT_EQ(m_launched, std::vector<std::string>{"https://example.com/0"});

  PostMessageW(splash, WM_CLOSE, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
}

TEST_F(Win32BackendTest, failed_loads_and_ended_page_processes_reach_the_core_and_come_back_as_requests) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  FakeEngine& engine = *g_engines.live.at("main");
  g_engines.scripts.clear();

  // The failure is reported as part of a load that has begun, the order in which a real load would
  // tell it.
  engine.notices().load_changed(LoadProgress::started);
  engine.notices().load_failed(LoadFailure::no_network, "https://example.com/");
  EXPECT_EQ(g_engines.scripts, std::vector<std::string>{"page text"}) << "the shell's own page, not the engine's";

  g_engines.scripts.clear();
  engine.notices().page_process_ended();
  // An ended page process is answered with a reload in the same engine; an ended engine, tested
  // below, needs a new one instead.
  EXPECT_EQ(g_engines.scripts,
            std::vector<std::string>{"perform " + std::to_string(static_cast<int>(ShortcutAction::reload))});

  PostMessageW(splash, WM_CLOSE, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
}

TEST_F(Win32BackendTest, a_window_whose_engine_ended_gets_a_new_engine_at_the_next_wake) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  // Called as if from the dying engine's own handler, so replacing it here would destroy an engine
  // still in use. The window just notes it, and the replacement is made once the loop runs.
  g_engines.live.at("main")->notices().engine_ended();
  EXPECT_EQ(g_engines.created_for, (std::vector<std::string>{"main", "splashscreen"})) << "not from inside the handler";
  std::thread user([&] {
    for (int tries = 0; tries < 500; ++tries) {
      {
        const std::lock_guard lock(g_engines.lock);
        // Waits for the third creation before closing; closing earlier could end the loop with the
        // replacement never made.
        if (g_engines.created_for.size() == 3) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    PostMessageW(splash, WM_CLOSE, 0, 0);
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(m_core.run_loop(), 0);
  user.join();
  EXPECT_EQ(g_engines.created_for, (std::vector<std::string>{"main", "splashscreen", "main"}));
  // The dead engine went first; the new one with its window.
  EXPECT_EQ(g_engines.gone.front(), "main");
  // Three ends for two windows: the dead main engine, then the splash's and the new main one when
  // their windows close.
  EXPECT_EQ(g_engines.gone.size(), 3u);
  EXPECT_EQ(m_diagnostics.str(), "");
}

TEST_F(Win32BackendTest, the_engine_hides_when_its_window_is_minimised_and_shows_when_it_is_restored) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  FakeEngine& engine = *g_engines.live.at("main");
  ShowWindow(main, SW_SHOW);
  // Showing the window may already have reported a visibility; without this the exact comparisons
  // below would include it.
  engine.followed.clear();
  const int moves = engine.moves;
  ShowWindow(main, SW_MINIMIZE);
  EXPECT_EQ(engine.followed, std::vector<EngineVisibility>{EngineVisibility::hidden});
  ShowWindow(main, SW_RESTORE);
  EXPECT_EQ(engine.followed, (std::vector<EngineVisibility>{EngineVisibility::hidden, EngineVisibility::visible}));
  // SWP_NOSIZE makes the two zeros for width and height ignored, so this is a move alone. The
  // count is compared with a baseline because showing, minimising and restoring may move the
  // window too.
  SetWindowPos(main, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_GT(engine.moves, moves);
  // Sent on the window's own thread, so the window procedure has finished when the call returns
  // and the result can be checked without running the loop.
  SendMessageW(main, WM_SETFOCUS, 0, 0);
  EXPECT_GT(engine.focus_taken, 0);

  PostMessageW(splash, WM_CLOSE, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
}

}  // namespace
}  // namespace vidloom::win32

namespace vidloom::win32 {
namespace {

TEST_F(Win32BackendTest, a_download_is_put_to_the_core_which_refuses_it_with_its_line) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  // True tells the engine that the download is refused; the core writes the reason to the
  // diagnostics before the notice returns.
  EXPECT_TRUE(g_engines.live.at("main")->notices().download_requested("https://example.com/file.zip"));
  EXPECT_EQ(m_diagnostics.str(), "download refused: https://example.com/file.zip\n");

  PostMessageW(splash, WM_CLOSE, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
}

TEST_F(Win32BackendTest, a_request_for_a_window_it_does_not_have_does_nothing) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  g_engines.scripts.clear();
  // An id neither window has. The requests that return something must give an empty value, and the
  // checks after them make sure no other window took the request by mistake.
  const WindowId unknown{999};
  m_backend->run_script(unknown, "script();");
  EXPECT_EQ(m_backend->add_start_script(unknown, "start();"), StartScriptId{});
  m_backend->remove_start_script(unknown, StartScriptId{1});
  m_backend->present(unknown);
  m_backend->hide(unknown);
  m_backend->perform(unknown, ShortcutAction::toggle_fullscreen);
  m_backend->perform(unknown, ShortcutAction::reload);
  m_backend->load(unknown, "https://example.com/");
  m_backend->show_page_text(unknown, "<p>text</p>", "https://example.com/");
  m_backend->follow_resize_border(unknown, true);
  EXPECT_EQ(m_backend->window_facts(unknown), std::nullopt);
  m_backend->destroy(unknown);
  EXPECT_TRUE(g_engines.scripts.empty());
  EXPECT_TRUE(IsWindow(main));
  EXPECT_TRUE(IsWindow(splash));
  EXPECT_EQ(g_engines.live.size(), 2u);

  PostMessageW(splash, WM_CLOSE, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
  EXPECT_EQ(m_diagnostics.str(), "");
}

// The splash is local here, so that its page hears the window's events.
TEST_F(Win32BackendTest, a_move_and_the_theme_announcement_of_every_window_reach_the_page_as_one_event_each) {
  // Has to come before start, which creates the windows from these settings. The main window keeps
  // its external address, so its page is not told of such events and the counts below are the
  // splash's alone.
  m_settings.windows[1].address = LocalAddress{"splash.html"};
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  const auto heard = [](std::string_view event) {
    const std::lock_guard lock(g_engines.lock);
    return std::ranges::count_if(g_engines.scripts,
                                 [&](const std::string& script) { return script.find(event) != std::string::npos; });
  };
  g_engines.scripts.clear();
  // The window belongs to this thread, so the move is handled before the call returns and no loop
  // is needed.
  SetWindowPos(splash, nullptr, 17, 23, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(heard("window:moved"), 1);
  // Every top-level window hears the system's change.
  for (const HWND window : {main, splash}) {
    // "ImmersiveColorSet" is the name Windows passes with this message when the light or dark
    // theme changes.
    SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  }
  // Both windows received the message, yet the splash's page must hear one event; announcing the
  // change once per window that heard it would give 2.
  EXPECT_EQ(heard("window:theme-changed"), 1);

  PostMessageW(splash, WM_CLOSE, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_core.run_loop(), 0);
}

TEST_F(Win32BackendTest, an_engine_that_cannot_be_made_again_ends_the_program_on_the_fatal_path) {
  ShellHooks hooks;
  ASSERT_TRUE(m_core.start(hooks));
  {
    const std::lock_guard lock(g_engines.lock);
    // Set after start, so the first engine of the main window is made and just its replacement
    // fails.
    g_engines.failing_label = "main";
  }
  g_engines.live.at("main")->notices().engine_ended();
  // Nothing closes the windows here: the failed replacement has to end the loop by itself, with
  // status 101 where a normal end gives 0. The factory's own error text closes the diagnostic
  // line.
  EXPECT_EQ(m_core.run_loop(), 101);
  EXPECT_EQ(m_diagnostics.str(),
            "failed to run app: cannot start the web engine again after its browser process ended: "
            "cannot create the test engine\n");
}

// A question still open when the loop ends is closed with the backend, and
// the worker that waits for it hears No.
TEST_F(Win32BackendTest, a_question_open_when_the_backend_goes_is_closed_and_answers_no) {
  // A backend of the test's own, so that it can be destroyed in mid-test while the worker still
  // waits.
  auto backend = create_native_backend();
  ShellCore core(m_settings, *backend, m_diagnostics);
  ShellHooks hooks;
  ASSERT_TRUE(core.start(hooks));
  const HWND main = window_titled(L"Test main");
  const HWND splash = window_titled(L"Test splash");
  std::optional<bool> answer;
  std::thread worker([&] { answer = core.ask_and_wait("Dropped question", "Answer?"); });
  std::thread user([&] {
    // The windows are closed once the box is up, or after about 10 seconds, so that the loop ends
    // with the question still open.
    for (int tries = 0; tries < 1000 && FindWindowW(L"#32770", L"Dropped question") == nullptr; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    PostMessageW(splash, WM_CLOSE, 0, 0);
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(core.run_loop(), 0);
  user.join();
  EXPECT_NE(FindWindowW(L"#32770", L"Dropped question"), nullptr) << "the question outlived its owners";
  EXPECT_EQ(answer, std::nullopt);
  // Must come before the join: the worker is blocked until its question is answered, and the
  // backend's end is what answers it. Joining first would wait forever.
  backend.reset();
  worker.join();
  EXPECT_EQ(answer, std::optional<bool>(false));
  EXPECT_EQ(FindWindowW(L"#32770", L"Dropped question"), nullptr);
}

}  // namespace
}  // namespace vidloom::win32
