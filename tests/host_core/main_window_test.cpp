// The main window as the one instance uses it: the arguments of the first
// and of later starts, the hand-over that shows it, and its place kept
// between runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/shell_core.hpp"
#include "tests/host_core/recording_native_backend.hpp"

namespace vidloom {
namespace {

namespace fs = std::filesystem;
using testing::RecordingNativeBackend;

// "site/..." addresses are the site's, "web/..." another site's; anything else is ignored.
std::optional<LaunchLink> test_link(std::string_view argument) {
  if (argument.starts_with("site/"))
    return LaunchLink{LaunchDestination::main_window, "https://" + std::string(argument)};
  if (argument.starts_with("web/"))
    return LaunchLink{LaunchDestination::default_browser, "https://" + std::string(argument)};
  return std::nullopt;
}

// The order matters: the tests take created.at(0) as the main window and created.at(1) as the
// splash. The main window starts hidden, so it appears only through a show request.
ShellSettings hidden_main_and_splash() {
  ShellSettings settings;
  WindowSpec main;
  main.label = "main";
  main.address = ExternalAddress{"https://site/"};
  main.visible = false;
  WindowSpec splash;
  splash.label = "splashscreen";
  splash.address = LocalAddress{"splashscreen.html"};
  splash.decorations = false;
  splash.resizable = false;
  settings.windows = {main, splash};
  settings.launch_link = test_link;
  return settings;
}

// Holds one core with its recording backend. The settings, backend and diagnostics are declared
// before the core because it is built from them and must be destroyed before them. Tests that run
// a table build a fresh backend and core for each row and share only the settings and the state
// file's path.
class MainWindowTest : public ::testing::Test {
 public:
  MainWindowTest() : m_settings(hidden_main_and_splash()), m_core(m_settings, m_backend, m_diagnostics) {}

  void TearDown() override { fs::remove_all(m_folder); }

  // The state file is named before the start, since the kept place is needed when the windows are
  // created. m_main has a usable value only after this call.
  void start(const std::vector<std::string>& arguments = {}) {
    m_core.keep_window_state_in(m_state_file);
    ASSERT_TRUE(m_core.start(ShellHooks{}, arguments));
    m_main = m_backend.created.at(0).id;
  }

  // What the splash hand-over does: a posted show request.
  void hand_over() {
    // show_window only queues the request; nothing reaches the backend until the queue is drained.
    ASSERT_TRUE(m_core.show_window(WindowHandle{.id = m_main, .label = "main"}));
    m_core.drain_requests();
  }

  // Makes the parent folder too, and writes in binary so that line feeds stay as they are.
  void write_state(std::string_view text) {
    fs::create_directories(m_state_file.parent_path());
    std::ofstream(m_state_file, std::ios::binary) << text;
  }

  // A file that does not exist reads as an empty string.
  [[nodiscard]] std::string state_text() const {
    std::ifstream in(m_state_file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  ShellSettings m_settings;
  RecordingNativeBackend m_backend;
  std::ostringstream m_diagnostics;
  ShellCore m_core;
  fs::path m_folder = fs::temp_directory_path() / ("vidloom-main-window-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The fixture does not create the "data" level, so the core has to make it before it can write.
  fs::path m_state_file = m_folder / "data" / "window-state";
  WindowId m_main;
};

// A start that another instance takes over still counts as a success. Its arguments travel with
// the claim, no window or startup hook follows, and the loop returns 0.
TEST_F(MainWindowTest, AStartHandedToTheRunningInstanceCreatesNothingAndEndsWithStatusZero) {
  m_backend.claim = InstanceClaim::handed_over;
  bool hook_ran = false;
  ShellHooks hooks;
  hooks.startup = [&](AppShell&) -> std::expected<void, std::string> {
    hook_ran = true;
    return {};
  };
  ASSERT_TRUE(m_core.start(hooks, {"site/watch"}));
  EXPECT_EQ(m_backend.claimed_with, std::vector<std::string>{"site/watch"});
  EXPECT_TRUE(m_backend.created.empty());
  EXPECT_FALSE(hook_ran);
  EXPECT_EQ(m_core.run_loop(), 0);
}

TEST_F(MainWindowTest, SiteLinksWaitForTheHandOverAndOtherLinksLeaveAtOnce) {
  struct Case {
    std::string name;
    std::vector<std::string> first_start;
    std::vector<std::string> later_start;
    // The backend's calls before and at the hand-over.
    std::vector<std::string> before;
    std::vector<std::string> at_hand_over;
  };
  const std::vector<Case> cases = {
      {"no arguments", {}, {}, {}, {"present main"}},
      {"a site link at the first start", {"site/a"}, {}, {}, {"load main https://site/a", "present main"}},
      {"a later start during the splash", {}, {"site/b"}, {}, {"load main https://site/b", "present main"}},
      {"the latest site link wins", {"site/a"}, {"site/b", "site/c"}, {}, {"load main https://site/c", "present main"}},
      {"another site goes to the browser",
       {"web/x"},
       {"web/y"},
       {"open https://web/x", "open https://web/y"},
       {"present main"}},
      {"ignored arguments", {"--flag", "file.txt"}, {"x"}, {}, {"present main"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingNativeBackend backend;
    std::ostringstream diagnostics;
    ShellCore core(m_settings, backend, diagnostics);
    ASSERT_TRUE(core.start(ShellHooks{}, c.first_start));
    // An empty list here means that the row has no later start at all, not a later start without
    // arguments.
    if (!c.later_start.empty()) core.instance_started(c.later_start);
    EXPECT_EQ(backend.calls, c.before);
    // Cleared so that the second comparison sees only what the hand-over itself caused.
    backend.calls.clear();
    ASSERT_TRUE(core.show_window(WindowHandle{.id = backend.created.at(0).id, .label = "main"}));
    core.drain_requests();
    EXPECT_EQ(backend.calls, c.at_hand_over);
  }
}

// A start without arguments only raises the window. With "site/watch" and "web/other" the browser
// is opened first, although its link was given second, and then the main window loads its address
// and is presented once.
TEST_F(MainWindowTest, AfterTheHandOverALaterStartRaisesTheMainWindowAndLoadsItsSiteLink) {
  start();
  hand_over();
  m_backend.calls.clear();
  m_core.instance_started({});
  m_core.instance_started({"site/watch", "web/other"});
  EXPECT_EQ(m_backend.calls, (std::vector<std::string>{"present main", "open https://web/other",
                                                       "load main https://site/watch", "present main"}));
  // Once the main window is gone nothing is raised or loaded.
  m_core.destroyed(m_main);
  m_backend.calls.clear();
  m_core.instance_started({"site/late"});
  EXPECT_TRUE(m_backend.calls.empty());
}

// Feeds size and position changes to a shown window and reads the file written by its end. Only a
// normal geometry updates the place: after 1000 by 600 at (50, 60), a maximised 1920 by 1050 at
// (0, 30) changes nothing but the flag. Fullscreen changes neither, so a window that went there
// from maximised is still kept as maximised.
TEST_F(MainWindowTest, TheNormalPlaceAndTheMaximisedStateAreKeptAndFullscreenIsNot) {
  using enum WindowShowState;
  struct Case {
    std::string name;
    std::vector<WindowGeometry> changes;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"moved and resized",
       {{{1500, 750}, {210, 165}, 1, normal}, {{1000, 600}, {50, 60}, 1, normal}},
       "x 50\ny 60\nwidth 1000\nheight 600\nmaximized 0\n"},
      {"maximised keeps the place before",
       {{{1000, 600}, {50, 60}, 1, normal}, {{1920, 1050}, {0, 30}, 1, maximized}},
       "x 50\ny 60\nwidth 1000\nheight 600\nmaximized 1\n"},
      {"fullscreen is not remembered",
       {{{1000, 600}, {50, 60}, 1, normal}, {{1920, 1080}, {0, 0}, 1, fullscreen}},
       "x 50\ny 60\nwidth 1000\nheight 600\nmaximized 0\n"},
      {"fullscreen from maximised stays maximised",
       {{{1000, 600}, {50, 60}, 1, normal},
        {{1920, 1050}, {0, 30}, 1, maximized},
        {{1920, 1080}, {0, 0}, 1, fullscreen}},
       "x 50\ny 60\nwidth 1000\nheight 600\nmaximized 1\n"},
      {"unmaximised again",
       {{{1920, 1050}, {0, 30}, 1, maximized}, {{900, 500}, {5, 6}, 1, normal}},
       "x 5\ny 6\nwidth 900\nheight 500\nmaximized 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a row would start from the place that the row before it kept.
    fs::remove_all(m_folder);
    RecordingNativeBackend backend;
    std::ostringstream diagnostics;
    ShellCore core(m_settings, backend, diagnostics);
    core.keep_window_state_in(m_state_file);
    ASSERT_TRUE(core.start(ShellHooks{}));
    const WindowId main = backend.created.at(0).id;
    // The window has to be shown first, because a main window that never appeared writes no state.
    ASSERT_TRUE(core.show_window(WindowHandle{.id = main, .label = "main"}));
    core.drain_requests();
    for (const auto& change : c.changes) core.geometry_changed(main, change);
    core.close_requested(main);
    core.destroyed(main);
    EXPECT_EQ(state_text(), "vidloom-window-state 1\n" + c.kept);
    EXPECT_EQ(diagnostics.str(), "");
  }
}

// The geometry change alone must not cause a write. The old text is not even a valid state, so
// finding it unchanged shows that the file was left alone.
TEST_F(MainWindowTest, AMainWindowNeverShownKeepsTheStateOfTheRunBefore) {
  write_state("before");
  start();
  m_core.geometry_changed(m_main, {{1500, 750}, {210, 165}, 1});
  m_core.destroyed(m_main);
  EXPECT_EQ(state_text(), "before");
}

// Monitors are given by their left, top, right and bottom edges. The kept window spans x 100 to
// 1100 and y 50 to 650, so it fits in 1920 by 1080 and also in the 1280 by 1024 monitor of the
// second row, but not on one that begins at x = 2000. Without a fitting monitor or a complete file
// the window gets no placement.
TEST_F(MainWindowTest, AKeptPlaceIsUsedOnlyWhenItFitsOnAConnectedMonitor) {
  struct Case {
    std::string name;
    std::vector<MonitorRect> monitors;
    std::string state;
    std::optional<SavedWindowState> placement;
  };
  const std::string kept = "vidloom-window-state 1\nx 100\ny 50\nwidth 1000\nheight 600\nmaximized 1\n";
  const SavedWindowState restored{.position = {100, 50}, .client_size = {1000, 600}, .maximized = true};
  const std::vector<Case> cases = {
      {"fits", {{0, 0, 1920, 1080}}, kept, restored},
      {"on the second monitor", {{-1920, 0, 0, 1080}, {0, 0, 1280, 1024}}, kept, restored},
      {"the monitor is gone", {{2000, 0, 3920, 1080}}, kept, std::nullopt},
      {"no monitor at all", {}, kept, std::nullopt},
      {"a damaged file", {{0, 0, 1920, 1080}}, "vidloom-window-state 1\nx 100\n", std::nullopt},
      {"no file", {{0, 0, 1920, 1080}}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_folder);
    // An empty state leaves the file out altogether, which is what the "no file" row needs.
    if (!c.state.empty()) write_state(c.state);
    RecordingNativeBackend backend;
    backend.connected_monitors = c.monitors;
    std::ostringstream diagnostics;
    ShellCore core(m_settings, backend, diagnostics);
    core.keep_window_state_in(m_state_file);
    ASSERT_TRUE(core.start(ShellHooks{}));
    EXPECT_EQ(backend.created.at(0).placement, c.placement);
    // Only the main window has a place of its own.
    EXPECT_EQ(backend.created.at(1).placement, std::nullopt);
  }
}

// No normal geometry is reported during this run, so the place written at the end can only come
// from the one read at the start. Saving the 1920 by 1050 at (0, 30) instead would lose the size
// to go back to.
TEST_F(MainWindowTest, ARestoredMaximisedWindowClosedMaximisedKeepsItsNormalPlace) {
  write_state("vidloom-window-state 1\nx 100\ny 50\nwidth 1000\nheight 600\nmaximized 1\n");
  start();
  hand_over();
  m_core.geometry_changed(m_main, {{1920, 1050}, {0, 30}, 1, WindowShowState::maximized});
  m_core.destroyed(m_main);
  EXPECT_EQ(state_text(), "vidloom-window-state 1\nx 100\ny 50\nwidth 1000\nheight 600\nmaximized 1\n");
}

TEST_F(MainWindowTest, AStateThatCannotBeWrittenIsReportedAndTheProgramEndsAsUsual) {
  // A file where the folder should be.
  fs::create_directories(m_folder);
  // "data" is now a regular file, so the folder for the state file cannot be made and the write
  // fails.
  std::ofstream(m_folder / "data") << "in the way";
  start();
  hand_over();
  m_core.geometry_changed(m_main, {{1000, 600}, {50, 60}, 1});
  m_core.destroyed(m_main);
  // With the splash gone as well no window is left, and the failed write must not show in the exit
  // status.
  m_core.destroyed(m_backend.created.at(1).id);
  EXPECT_NE(m_diagnostics.str().find("the main window's place was not kept"), std::string::npos);
  EXPECT_EQ(m_core.exit_status(), 0);
}

// Called from a second thread, which is joined before the counter is read, so the check itself
// does not race with the call.
TEST_F(MainWindowTest, GivingUpTheInstanceReachesTheBackendFromAnyThread) {
  start();
  std::thread([this] { m_core.give_up_instance(); }).join();
  EXPECT_EQ(m_backend.instances_given_up, 1);
}

}  // namespace
}  // namespace vidloom
