/*
 * Drives the shell core through its public calls, with a recording backend in place of a toolkit,
 * and checks what the core asks of that backend. The shared fixture starts a core with three
 * windows and reports their pages loaded; a test then feeds in events or requests and reads the
 * recorded calls, scripts, dialogs and timers. Requests posted to the main thread wait until the
 * test calls drain_requests, which stands for a turn of the loop, and the fixture's time moves
 * only when a test moves it. Tests that need a fresh core for each case build their own.
 */
#include "host/shell_core.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "content/local_origin.hpp"
#include "content/local_request.hpp"
#include "content/page_bridge.hpp"
#include "host/history_navigation.hpp"
#include "host/mouse_notices.hpp"
#include "host/page_channel.hpp"
#include "tests/host_core/recording_native_backend.hpp"

namespace vidloom {
namespace {

using Json = nlohmann::json;
using testing::RecordingNativeBackend;

// The two flags decide much of what the tests look at: decorated and resizable together allow F11
// to toggle fullscreen, and undecorated but resizable gives a local window its own resize border
// and mouse notices. The defaults make an ordinary decorated window.
WindowSpec window(std::string label, WindowAddress address, bool decorations = true, bool resizable = true) {
  WindowSpec spec;
  spec.label = std::move(label);
  spec.address = std::move(address);
  spec.decorations = decorations;
  spec.resizable = resizable;
  return spec;
}

// The website's window, the splash page and a frameless, resizable local window.
ShellSettings three_windows() {
  ShellSettings settings;
  settings.windows.push_back(window("main", ExternalAddress{"https://www.example.com/"}));
  settings.windows.push_back(window("splashscreen", LocalAddress{"splashscreen.html"}, false, false));
  settings.windows.push_back(window("panel", LocalAddress{"panel.html"}, false, true));
  settings.app_name = "Vidloom";
  settings.app_version = "1.2.2";
  return settings;
}

// Builds the message a page posts to call a command. The resolve and reject numbers are the same
// in each message, so tests tell an answered command by a script having run in the window, not by
// these numbers.
std::string invoke(std::string_view module, std::string_view command, Json args = Json::object()) {
  return Json{{"kind", "invoke"}, {"module", module}, {"command", command},
              {"args", args},     {"resolve", 1},     {"reject", 2}}
      .dump();
}

// The order of the members matters. The core is given the settings, the backend and the
// diagnostics stream, and its clock reads m_now through the fixture, so m_core is declared last:
// it is built after them and destroyed before them.
class ShellCoreTest : public ::testing::Test {
 public:
  ShellCoreTest()
      : m_settings(three_windows()), m_core(m_settings, m_backend, m_diagnostics, [this] { return m_now; }) {}

  void SetUp() override {
    ShellHooks hooks;
    ASSERT_TRUE(m_core.start(hooks));
    // Every page has loaded: scripts run at once from here on.
    for (const auto& created : m_backend.created) m_core.load_changed(created.id, LoadProgress::finished);
  }

  // The window must still be known to the core, as the result is dereferenced without a check. A
  // test that needs the id after the window is destroyed takes it beforehand.
  WindowId id(std::string_view label) {
    return *m_core.find_window(label).transform([](auto h) { return h.id; });
  }
  // Asking for a label that has no entry adds an empty one, so a test that compares the whole map
  // with empty must not call this first. The reference ends with the next clear_scripts.
  std::vector<std::string>& ran(const std::string& label) { return m_backend.ran[label]; }
  void clear_scripts() { m_backend.ran.clear(); }

  ShellSettings m_settings;
  RecordingNativeBackend m_backend;
  std::ostringstream m_diagnostics;
  std::chrono::steady_clock::time_point m_now{std::chrono::hours(1)};
  ShellCore m_core;
};

// The backend records windows in the order of the settings, so the indexes 0, 1 and 2 are main,
// splashscreen and panel. The website's script list is compared as a whole: one more script of any
// kind in that window would fail the test.
TEST_F(ShellCoreTest, OnlyLocalWindowsGetTheBridgeAndTheLocalFlag) {
  ASSERT_EQ(m_backend.created.size(), 3u);
  const auto& main = m_backend.created[0];
  const auto& splash = m_backend.created[1];
  const auto& panel = m_backend.created[2];
  EXPECT_EQ(main.label, "main");
  EXPECT_FALSE(main.local);
  // The website gets the channel, back and forward, and nothing of the bridge.
  const std::string channel = page_channel_script(testing::kRecordedTransport);
  EXPECT_EQ(main.scripts, (std::vector<std::string>{channel, std::string(kHistoryNavigationScript)}));
  // Every window speaks over the channel, whose script comes first.
  for (const auto& created : m_backend.created) {
    ASSERT_FALSE(created.scripts.empty());
    EXPECT_EQ(created.scripts.front(), channel) << created.label;
  }
  EXPECT_TRUE(splash.local);
  EXPECT_EQ(splash.address, local_window_address("splashscreen.html"));
  EXPECT_FALSE(splash.scripts.empty());
  EXPECT_FALSE(m_core.may_serve_local_content(main.id));
  EXPECT_TRUE(m_core.may_serve_local_content(splash.id));
  // Mouse notices only where a frameless, resizable window acts on them.
  const auto has_notices = [](const auto& created) {
    return std::ranges::find(created.scripts, std::string(kMouseNoticeScript)) != created.scripts.end();
  };
  EXPECT_FALSE(has_notices(main));
  EXPECT_FALSE(has_notices(splash));
  EXPECT_TRUE(has_notices(panel));
}

// The window events are aimed at the website's own window and the other two at all windows, so it
// is only the window being a website that keeps the scripts out.
TEST_F(ShellCoreTest, PageEventsNeverReachTheWebsite) {
  struct Case {
    std::string name;
    std::function<void(ShellCoreTest&)> cause;
  };
  const std::vector<Case> cases = {
      {"status event to all", [](ShellCoreTest& t) { t.m_core.emit_to_all("vidloom://update-status", "{}"); }},
      {"resized",
       [](ShellCoreTest& t) {
         t.m_core.geometry_changed(t.id("main"), {{800, 600}, {0, 0}, 1});
       }},
      {"focus", [](ShellCoreTest& t) { t.m_core.focus_changed(t.id("main"), true); }},
      {"file drop", [](ShellCoreTest& t) { t.m_core.file_drop(t.id("main"), DropNotice::drop, {"/tmp/a"}); }},
      {"theme", [](ShellCoreTest& t) { t.m_core.theme_changed(Theme::dark); }},
  };
  // The scripts are cleared before each cause, so a script that does slip through is put down to
  // the case named in the trace.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_scripts();
    c.cause(*this);
    EXPECT_TRUE(ran("main").empty());
  }
  // The local windows hear what is theirs.
  clear_scripts();
  m_core.emit_to_all("vidloom://update-status", "{}");
  EXPECT_EQ(ran("splashscreen"), std::vector<std::string>{page_event_script("vidloom://update-status", "{}")});
  EXPECT_EQ(ran("panel").size(), 1u);
}

// The core remembers the last theme it reported and drops a repeat. The first step expects a
// report for dark, so a core that has just started does not yet count dark as known; the steps
// then give 1, 0, 1, 0, 1 scripts.
TEST_F(ShellCoreTest, EachThemeSwitchReachesThePagesOnce) {
  struct Step {
    Theme theme;
    std::size_t heard;
  };
  for (const auto& [theme, heard] : {Step{Theme::dark, 1}, Step{Theme::dark, 0}, Step{Theme::light, 1},
                                     Step{Theme::light, 0}, Step{Theme::dark, 1}}) {
    clear_scripts();
    m_core.theme_changed(theme);
    EXPECT_EQ(ran("splashscreen").size(), heard);
  }
}

TEST_F(ShellCoreTest, ACloseRequestIsLeftToAPageThatListensForIt) {
  // Without a listener the window is released.
  m_core.close_requested(id("panel"));
  EXPECT_EQ(m_backend.calls, std::vector<std::string>{"destroy panel"});

  // With one, the page decides; the event still reaches it.
  m_backend.calls.clear();
  const std::string address = local_window_address("splashscreen.html");
  m_core.message_posted(id("splashscreen"), invoke("event", "listen", {{"event", "window:close-requested"}}), address);
  // The answer to the listen command is itself a script in this window. Without clearing it, the
  // count of one below would not show that the close request had reached the page.
  clear_scripts();
  m_core.close_requested(id("splashscreen"));
  EXPECT_TRUE(m_backend.calls.empty());
  EXPECT_EQ(ran("splashscreen").size(), 1u);
  EXPECT_EQ(m_core.find_window("splashscreen").has_value(), true);

  // The website's window has no page listeners: it always closes.
  m_core.close_requested(id("main"));
  EXPECT_EQ(m_backend.calls, std::vector<std::string>{"destroy main"});
}

// Each report is compared with the one before it, and only the parts that differ become events, in
// the order scale, size, position. Going from 460x200 at (11, 20) with scale 1 to 920x400 at (22,
// 40) with scale 2 changes all three; the same report again gives none.
TEST_F(ShellCoreTest, GeometryChangesBecomeResizedMovedAndScaleEvents) {
  struct Step {
    WindowGeometry geometry;
    std::vector<std::string> events;
  };
  const std::vector<Step> steps = {
      {{{450, 200}, {10, 20}, 1}, {"window:resized", "window:moved"}},
      {{{450, 200}, {10, 20}, 1}, {}},
      {{{450, 200}, {11, 20}, 1}, {"window:moved"}},
      {{{460, 200}, {11, 20}, 1}, {"window:resized"}},
      {{{920, 400}, {22, 40}, 2}, {"window:scale-changed", "window:resized", "window:moved"}},
      {{{920, 400}, {22, 40}, 2}, {}},
  };
  // The steps depend on each other, since each is judged against the geometry left by the one
  // before. They cannot be reordered or run alone.
  for (std::size_t at = 0; at < steps.size(); ++at) {
    SCOPED_TRACE("step " + std::to_string(at));
    clear_scripts();
    m_core.geometry_changed(id("splashscreen"), steps[at].geometry);
    const auto& scripts = ran("splashscreen");
    ASSERT_EQ(scripts.size(), steps[at].events.size());
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      EXPECT_NE(scripts[i].find(steps[at].events[i]), std::string::npos) << scripts[i];
    }
  }
}

// Both sides must be local: the window as the settings made it, and the address the message came
// from. A local address claimed in the website's window fails on the first, and a website or an
// empty address in the splash window fails on the second.
TEST_F(ShellCoreTest, OnlyLocalPagesInLocalWindowsReachThePageCommands) {
  struct Case {
    std::string name;
    std::string window;
    std::string address;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"local page in a local window", "splashscreen", local_window_address("splashscreen.html"), true},
      {"website in the website's window", "main", "https://www.example.com/", false},
      {"local address claimed in the website's window", "main", local_window_address("index.html"), false},
      {"other site in a local window", "splashscreen", "https://www.example.com/", false},
      {"no address", "splashscreen", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_scripts();
    m_core.message_posted(id(c.window), invoke("app", "version"), c.address);
    const bool answered = !ran(c.window).empty();
    EXPECT_EQ(answered, c.answered);
  }
}

// The notices come with an empty address and are still acted on, so here the kind of window
// decides, not the sender's address. The website's window is decorated and the splash window
// cannot be resized, which leaves the panel.
TEST_F(ShellCoreTest, MouseNoticesMoveOnlyFramelessResizableWindows) {
  for (const auto* label : {"main", "splashscreen", "panel"}) {
    m_core.message_posted(id(label), kMouseMoveMessage, "");
    m_core.message_posted(id(label), kLeftMouseDownMessage, "");
  }
  EXPECT_EQ(m_backend.calls, (std::vector<std::string>{"resize move panel", "resize press panel"}));
}

TEST_F(ShellCoreTest, AMaximisedOrFullscreenWindowHasNoResizeBorder) {
  struct Case {
    WindowShowState state;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {WindowShowState::maximized, {}},
      {WindowShowState::fullscreen, {}},
      {WindowShowState::normal, {"resize move panel", "resize press panel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    // The show state arrives as part of the geometry, so the core learns of a maximised window
    // only through this event. The normal state comes last to show that the border returns after
    // fullscreen.
    m_core.geometry_changed(id("panel"), {{800, 600}, {0, 0}, 1, c.state});
    m_backend.calls.clear();
    m_core.message_posted(id("panel"), kMouseMoveMessage, "");
    m_core.message_posted(id("panel"), kLeftMouseDownMessage, "");
    EXPECT_EQ(m_backend.calls, c.calls);
  }
}

TEST_F(ShellCoreTest, EventsForAWindowThatWasNeverMadeOrIsGoneAreDropped) {
  // The panel is frameless, resizable and local: while live, most of these
  // would ask something of the backend or run a script in a page.
  const WindowId panel = id("panel");
  // This tells the core that the native window is gone, after which the id is stale. The id was
  // taken before, because the label can no longer be looked up.
  m_core.destroyed(panel);
  struct Case {
    const char* name;
    std::function<void(ShellCoreTest&, WindowId)> report;
  };
  const std::vector<Case> cases = {
      {"close requested", [](ShellCoreTest& t, WindowId w) { t.m_core.close_requested(w); }},
      {"page closed its window", [](ShellCoreTest& t, WindowId w) { t.m_core.page_closed_window(w); }},
      {"destroyed", [](ShellCoreTest& t, WindowId w) { t.m_core.destroyed(w); }},
      {"geometry",
       [](ShellCoreTest& t, WindowId w) {
         t.m_core.geometry_changed(w, {{640, 480}, {9, 9}, 2});
       }},
      {"focus", [](ShellCoreTest& t, WindowId w) { t.m_core.focus_changed(w, true); }},
      {"load started", [](ShellCoreTest& t, WindowId w) { t.m_core.load_changed(w, LoadProgress::started); }},
      {"load committed", [](ShellCoreTest& t, WindowId w) { t.m_core.load_changed(w, LoadProgress::committed); }},
      {"mouse notice", [](ShellCoreTest& t, WindowId w) { t.m_core.message_posted(w, kLeftMouseDownMessage, ""); }},
      {"back message", [](ShellCoreTest& t, WindowId w) { t.m_core.message_posted(w, kGoBackMessage, ""); }},
      {"page command",
       [](ShellCoreTest& t, WindowId w) {
         t.m_core.message_posted(w, invoke("app", "getVersion"), local_window_address("panel.html"));
       }},
      {"file drop", [](ShellCoreTest& t, WindowId w) { t.m_core.file_drop(w, DropNotice::drop, {"/tmp/a"}); }},
      {"drop cancelled", [](ShellCoreTest& t, WindowId w) { t.m_core.file_drop(w, DropNotice::cancel, {}); }},
      {"load failed",
       [](ShellCoreTest& t, WindowId w) {
         EXPECT_FALSE(t.m_core.load_failed(w, LoadFailure::no_network, "https://www.example.com/"));
       }},
      {"page process ended", [](ShellCoreTest& t, WindowId w) { t.m_core.page_process_ended(w); }},
      {"new window",
       [](ShellCoreTest& t, WindowId w) {
         t.m_core.user_input(w);
         t.m_core.new_window_requested(w, "https://example.org/", UserGesture::present);
       }},
      {"context menu",
       [](ShellCoreTest& t, WindowId w) { EXPECT_EQ(t.m_core.context_menu_requested(w), EngineRequest::refused); }},
      {"pointer lock",
       [](ShellCoreTest& t, WindowId w) { EXPECT_EQ(t.m_core.pointer_lock_requested(w), EngineRequest::refused); }},
      {"history button", [](ShellCoreTest& t, WindowId w) { t.m_core.history_button(w, HistoryButton::back); }},
      {"key", [](ShellCoreTest& t,
                 WindowId w) { EXPECT_EQ(t.m_core.key_pressed(w, KeyPress{ShortcutKey::f5}), std::nullopt); }},
      {"local content", [](ShellCoreTest& t, WindowId w) { EXPECT_FALSE(t.m_core.may_serve_local_content(w)); }},
  };
  // Each report is made for two ids, one that was never given out and one whose window has gone,
  // since the core must drop both in the same way.
  for (const auto& [kind, window] : {std::pair{"never made", WindowId{999}}, std::pair{"gone", panel}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind) + ": " + c.name);
      m_backend.calls.clear();
      m_backend.ran.clear();
      m_backend.page_texts.clear();
      // Start scripts and timers are compared with what they were before the report, not with
      // empty, so whatever start-up left there does not count against the case.
      const auto scripts = m_backend.start_scripts;
      const auto timers = m_backend.timers.size();
      c.report(*this, window);
      // Some effects are held back until the loop comes round, such as a cancelled file drop.
      // Without this drain an effect that was only postponed would look like one that was dropped.
      m_core.drain_requests();
      EXPECT_TRUE(m_backend.calls.empty());
      EXPECT_TRUE(m_backend.ran.empty());
      EXPECT_TRUE(m_backend.page_texts.empty());
      EXPECT_EQ(m_backend.start_scripts, scripts);
      EXPECT_EQ(m_backend.timers.size(), timers);
      EXPECT_EQ(m_core.exit_status(), std::nullopt);
      EXPECT_EQ(m_diagnostics.str(), "");
    }
  }
}

// A script meant for a document still loading is added as a start script with a line in front that
// posts a message carrying a token. The core removes it when that token comes back, not when the
// load is committed or finished, because the document may not have run it by then.
TEST_F(ShellCoreTest, AScriptIssuedDuringALoadRunsInTheDocumentBeingLoadedUntilItSaysItRan) {
  const WindowId main = id("main");
  m_core.load_changed(main, LoadProgress::started);
  ASSERT_TRUE(m_core.evaluate_script(*m_core.find_window("main"), "guard()"));
  EXPECT_TRUE(ran("main").empty());
  ASSERT_EQ(m_backend.start_scripts["main"].size(), 1u);
  // A copy, because the entry it is read from is removed later in the test while the text is still
  // needed for the token.
  const std::string added = m_backend.start_scripts["main"].begin()->second;
  EXPECT_TRUE(added.ends_with("guard()"));

  // The commit comes before the document's first element: the script stays.
  m_core.load_changed(main, LoadProgress::committed);
  m_core.load_changed(main, LoadProgress::finished);
  EXPECT_EQ(m_backend.start_scripts["main"].size(), 1u);

  // A stranger's token changes nothing; the script's own removes it.
  m_core.message_posted(main, std::string(kScriptRanMessage) + "12345", "https://www.example.com/");
  EXPECT_EQ(m_backend.start_scripts["main"].size(), 1u);
  // The token is what stands between the message's name and the next single quote. If the script
  // holds the name followed by 42 and a quote, token_at points at the 4 and the token is 42.
  const auto token_at = added.find(kScriptRanMessage) + kScriptRanMessage.size();
  const std::string token = added.substr(token_at, added.find('\'', token_at) - token_at);
  m_core.message_posted(main, std::string(kScriptRanMessage) + token, "https://www.example.com/");
  EXPECT_TRUE(m_backend.start_scripts["main"].empty());

  // With no load pending a script runs at once in the current document.
  ASSERT_TRUE(m_core.evaluate_script(*m_core.find_window("main"), "later()"));
  EXPECT_EQ(ran("main"), std::vector<std::string>{"later()"});
}

TEST_F(ShellCoreTest, ALeaveRightBeforeADropIsNoCancel) {
  const auto events_of = [this] {
    std::vector<std::string> events;
    for (const auto& script : ran("splashscreen")) {
      // The plain drop is looked up with its closing quote, because its name is also the beginning
      // of the other two. Without the quote a cancelled drop or a hover would be counted as a drop
      // as well.
      for (const auto* name : {"window:file-drop-cancelled", "window:file-drop\"", "window:file-drop-hover"}) {
        if (script.find(name) != std::string::npos) events.emplace_back(name);
      }
    }
    return events;
  };
  const WindowId splash = id("splashscreen");
  // What GTK reports for a drop: the leave comes first, in the same turn of the loop.
  m_core.file_drop(splash, DropNotice::cancel, {});
  m_core.file_drop(splash, DropNotice::drop, {"/tmp/a.txt"});
  // Draining after the drop shows that the cancel was withdrawn and not merely still waiting.
  m_core.drain_requests();
  EXPECT_EQ(events_of(), std::vector<std::string>{"window:file-drop\""});

  // A drag that really left is cancelled once the loop comes round.
  clear_scripts();
  // The same leave with no drop after it. Nothing is sent in this turn, since a drop could still
  // follow; the drain ends the turn and lets the cancel out.
  m_core.file_drop(splash, DropNotice::cancel, {});
  EXPECT_TRUE(events_of().empty());
  m_core.drain_requests();
  EXPECT_EQ(events_of(), std::vector<std::string>{"window:file-drop-cancelled"});
}

// The page has asked to decide about close requests, yet closing its own window is already its
// decision. The window is therefore destroyed at once, where a close request would have been left
// to the listener.
TEST_F(ShellCoreTest, ThePageClosingItsWindowDestroysItWithoutACloseRequest) {
  const std::string address = local_window_address("splashscreen.html");
  m_core.message_posted(id("splashscreen"), invoke("event", "listen", {{"event", "window:close-requested"}}), address);
  m_core.page_closed_window(id("splashscreen"));
  EXPECT_EQ(m_backend.calls, std::vector<std::string>{"destroy splashscreen"});
}

TEST_F(ShellCoreTest, TheProgramEndsWhenTheLastWindowIsGone) {
  // The function runs inside run_loop, so the windows go while the loop counts as running. All
  // three ids are fetched first because a label is no longer found once its window is destroyed.
  m_backend.during_loop = [this] {
    const WindowId main = id("main"), splash = id("splashscreen"), panel = id("panel");
    m_core.destroyed(splash);
    // The gone window's label leaves the other local pages' metadata.
    EXPECT_NE(std::ranges::find(ran("panel"), window_removed_script("splashscreen")), ran("panel").end());
    m_core.destroyed(panel);
    // Two of the three windows are gone at this point and the program must go on. Only the third
    // destroyed report may ask for the quit, whichever window it is for.
    EXPECT_TRUE(std::ranges::find(m_backend.calls, "quit") == m_backend.calls.end());
    m_core.destroyed(main);
  };
  EXPECT_EQ(m_core.run_loop(), 0);
  EXPECT_EQ(std::ranges::count(m_backend.calls, "quit"), 1);
  // Posting after the loop has ended fails instead of losing the request.
  EXPECT_EQ(m_core.close_window(WindowHandle{}).error(), ShellError::event_loop_gone);
}

TEST_F(ShellCoreTest, AFailingHandlerEndsTheProgramWithTheFatalStatus) {
  // The exception is caught by guarded and does not leave run_loop. It is turned into one
  // diagnostic line, one quit and the status 101, which run_loop then returns.
  m_backend.during_loop = [this] { m_core.guarded([] { throw std::runtime_error("the engine went away"); }); };
  EXPECT_EQ(m_core.run_loop(), 101);
  EXPECT_EQ(m_diagnostics.str(), "failed to run app: the engine went away\n");
  EXPECT_EQ(std::ranges::count(m_backend.calls, "quit"), 1);
}

// What the core hands a backend to call later is the core's to guard, as
// its events are: a backend calls each without a handler of its own.
TEST(ShellCoreGuards, WhatFailsInsideAnEventOrACallbackOfTheCoresEndsTheProgramOnItsFatalPath) {
  struct Case {
    const char* name;
    std::function<void(ShellCore&, RecordingNativeBackend&)> fail;
  };
  const std::vector<Case> cases = {
      {"a later start's arguments",
       [](ShellCore& core, RecordingNativeBackend&) { core.instance_started({"vidloom://watch"}); }},
      {"the answer to a question",
       [](ShellCore& core, RecordingNativeBackend& backend) {
         core.ask_yes_no("main", "Title", "Message", [](bool) { throw std::runtime_error("it failed"); });
         // An ASSERT in a lambda only leaves that lambda. If no question was recorded the case
         // goes on to the checks of the exit status below and fails there too.
         ASSERT_EQ(backend.questions.size(), 1u);
         backend.questions[0].answer(true);
       }},
      {"a cancelled progress window",
       [](ShellCore& core, RecordingNativeBackend& backend) {
         (void)core.open_progress("Downloading", {}, [] { throw std::runtime_error("it failed"); });
         ASSERT_EQ(backend.progress.size(), 1u);
         backend.progress[0].cancelled();
       }},
      {"a task for the main thread",
       [](ShellCore& core, RecordingNativeBackend&) {
         core.run_on_main_thread([] { throw std::runtime_error("it failed"); });
         core.drain_requests();
       }},
  };
  // Each case gets a core of its own, because the fatal status stays once it is set and would make
  // the next case pass without failing anything.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellSettings settings = three_windows();
    // This function is set for each case, but it is the later start with a link that runs into it;
    // in the other cases the callback handed to the core throws. The text is the same, so one
    // expected line serves them all.
    settings.launch_link = [](std::string_view) -> std::optional<LaunchLink> { throw std::runtime_error("it failed"); };
    RecordingNativeBackend backend;
    std::ostringstream diagnostics;
    ShellCore core(settings, backend, diagnostics);
    ShellHooks hooks;
    ASSERT_TRUE(core.start(hooks));
    c.fail(core, backend);
    EXPECT_EQ(core.exit_status(), std::optional<int>(101));
    EXPECT_EQ(diagnostics.str(), "failed to run app: it failed\n");
  }
}

// A request from another thread is queued and the backend is woken; the call on the backend is
// made later, by the thread that drains. The two requests are for different windows, so only the
// queue can account for their order.
TEST_F(ShellCoreTest, PostedRequestsRunInPostingOrderOnTheLoop) {
  std::thread worker([this] {
    (void)m_core.close_window(*m_core.find_window("splashscreen"));
    (void)m_core.show_window(*m_core.find_window("main"));
  });
  worker.join();
  EXPECT_TRUE(m_backend.calls.empty());
  // At least one wake is all that is needed, since a single drain runs everything that was queued
  // by then.
  EXPECT_GE(m_backend.wakes, 1);
  m_core.drain_requests();
  EXPECT_EQ(m_backend.calls, (std::vector<std::string>{"destroy splashscreen", "present main"}));
}

TEST_F(ShellCoreTest, AQuestionFromAWorkerIsOwnedByTheFirstWindowAndWaitsForItsAnswer) {
  bool answer = false;
  // ask_and_wait blocks the worker until the question is answered, so the test must drain, answer
  // and only then join. Joining earlier would wait for ever. The wake counter tells when the
  // question has been posted.
  std::thread worker([&] { answer = m_core.ask_and_wait("Title ", "Message"); });
  while (m_backend.wakes == 0) std::this_thread::yield();
  m_core.drain_requests();
  ASSERT_EQ(m_backend.questions.size(), 1u);
  EXPECT_EQ(m_backend.questions[0].title, "Title ");
  EXPECT_TRUE(m_backend.questions[0].owner.has_value());
  m_backend.questions[0].answer(true);
  worker.join();
  EXPECT_TRUE(answer);
}

TEST_F(ShellCoreTest, AQuestionOutlivesItsOwnerAndItsAnswerStillCounts) {
  bool answer = false;
  std::thread worker([&] { answer = m_core.ask_and_wait("Title ", "Message"); });
  while (m_backend.wakes == 0) std::this_thread::yield();
  m_core.drain_requests();
  ASSERT_EQ(m_backend.questions.size(), 1u);
  const WindowId owner = *m_backend.questions[0].owner;
  const std::string owner_label = m_backend.label(owner);

  // The owner goes (the splash hand-over closes the splash): the question is
  // moved to a window still there before the owner is destroyed.
  ASSERT_TRUE(m_core.close_window(*m_core.find_window(owner_label)));
  // close_window only queues the request, even from this thread. Until the drain the question
  // still belongs to its first owner.
  m_core.drain_requests();
  const auto heir = m_backend.questions[0].owner;
  ASSERT_TRUE(heir.has_value());
  EXPECT_NE(*heir, owner);
  // Looking the new owner up by its label proves that the core still knows it, and so that the
  // question was not handed to a window that has itself been closed.
  EXPECT_EQ(m_core.find_window(m_backend.label(*heir))->id, *heir);
  const auto moved = std::ranges::find(m_backend.calls, "move question to " + m_backend.label(*heir));
  const auto destroyed = std::ranges::find(m_backend.calls, "destroy " + owner_label);
  ASSERT_NE(moved, m_backend.calls.end());
  // Both iterators point into the same list of calls, so the smaller one is the earlier call. The
  // move has to come first: a question must not still belong to a window when that window is
  // destroyed.
  EXPECT_LT(moved, destroyed);

  m_backend.questions[0].answer(true);
  worker.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(m_core.open_questions(), 0u);
}

TEST_F(ShellCoreTest, AQuestionWhoseLastWindowGoesIsOwnedByNone) {
  bool answered = false;
  // Asked on the main thread, the question reaches the backend within this call, with no drain in
  // between, and nothing blocks while it is open.
  m_core.ask_yes_no("main", "Title", "Message", [&](bool) { answered = true; });
  ASSERT_EQ(m_backend.questions.size(), 1u);
  const WindowId main = id("main");
  // The windows go in different ways, the first closed by its page and the others by request. Each
  // step ends with the destroyed report, so the question has to be passed on each time until no
  // window is left.
  m_core.page_closed_window(main);
  m_core.destroyed(main);
  for (const auto* label : {"splashscreen", "panel"}) {
    const WindowId closing = id(label);
    ASSERT_TRUE(m_core.close_window(*m_core.find_window(label)));
    m_core.drain_requests();
    m_core.destroyed(closing);
  }
  EXPECT_EQ(m_backend.questions[0].owner, std::nullopt);
  EXPECT_FALSE(answered);
}

TEST_F(ShellCoreTest, AQuestionTheBackendLosesAnswersNo) {
  // A worker's question: the toolkit took the dialog down unanswered.
  std::optional<bool> worker_answer;
  std::thread worker([&] { worker_answer = m_core.ask_and_wait("Title", "Message"); });
  while (m_backend.wakes == 0) std::this_thread::yield();
  m_core.drain_requests();
  ASSERT_EQ(m_backend.questions.size(), 1u);
  // Clearing the list destroys the stored callback without calling it. The worker is blocked in
  // ask_and_wait, so it can only return because the destruction of the callback counts as a No.
  m_backend.questions.clear();
  worker.join();
  EXPECT_EQ(worker_answer, false);

  // A page's question hears No on the main thread, once.
  std::vector<bool> page_answers;
  // The same loss without a worker: the callback given here must hear false exactly once, which is
  // why the answers are collected in a list and not in a single flag.
  m_core.ask_yes_no("panel", "Title", "Message", [&](bool yes) { page_answers.push_back(yes); });
  ASSERT_EQ(m_backend.questions.size(), 1u);
  m_backend.questions.clear();
  EXPECT_EQ(page_answers, std::vector<bool>{false});
  EXPECT_EQ(m_core.open_questions(), 0u);

  // A question the queue drops unrun at the end answers No too.
  std::optional<bool> late_answer;
  // The wake counter is not reset in this test. The first worker's question raised it to one, so
  // the second wake means that this question is in the queue. The recording loop then returns
  // without draining, and the end of the loop drops the question.
  std::thread late([&] { late_answer = m_core.ask_and_wait("Title", "Message"); });
  while (m_backend.wakes < 2) std::this_thread::yield();
  (void)m_core.run_loop();
  late.join();
  EXPECT_EQ(late_answer, false);
}

// Gives a different view for each percentage, so views can be compared by value: progress_at(60)
// has the detail "60 %" and the fraction 0.6.
ProgressView progress_at(int percent) {
  return {.heading = "Downloading", .detail = std::to_string(percent) + " %", .fraction = percent / 100.0};
}

TEST_F(ShellCoreTest, AProgressWindowFromAWorkerShowsTheNewestViewAtMostEveryInterval) {
  ProgressId progress;
  // The worker opens the window and sends fifty updates without waiting for the main thread, so
  // open_progress must give out the id before anything is shown. The join comes before the id is
  // read here.
  std::thread worker([&] {
    progress = m_core.open_progress("Updating", progress_at(0), [] {});
    for (int percent = 1; percent <= 50; ++percent) m_core.update_progress(progress, progress_at(percent));
  });
  worker.join();
  m_core.drain_requests();
  ASSERT_EQ(m_backend.progress.size(), 1u);
  auto& shown = m_backend.progress[0];
  EXPECT_EQ(shown.title, "Updating");
  EXPECT_EQ(shown.owner, m_core.find_window(m_backend.label(*shown.owner))->id);
  // Fifty updates within the interval after opening: none shown yet, one timer.
  EXPECT_EQ(shown.views, std::vector{progress_at(0)});
  // The clock stands still, so the updates all fall within the first interval. They share one
  // timer instead of setting fifty.
  ASSERT_EQ(m_backend.timers.size(), 1u);
  EXPECT_EQ(m_backend.timers[0].delay, kProgressInterval);

  // More arrive before the timer: they wait for it too, and only the newest is shown.
  m_core.update_progress(progress, progress_at(60));
  m_core.drain_requests();
  EXPECT_EQ(m_backend.timers.size(), 1u);
  // The clock is moved before the timer's task is run, as the core measures the interval by its
  // own clock. The task shows only the newest view, so the list goes from 0 straight to 60 and the
  // views for 1 to 50 are left out.
  m_now += kProgressInterval;
  m_backend.timers[0].task();
  EXPECT_EQ(shown.views, (std::vector{progress_at(0), progress_at(60)}));

  // Once the interval is over the next view is shown at once.
  m_now += kProgressInterval;
  m_core.update_progress(progress, progress_at(70));
  m_core.drain_requests();
  EXPECT_EQ(shown.views.back(), progress_at(70));
  // The count is still one because the view for 70 was shown directly. The recorded timers stay in
  // the list after they have run, so a second one would make it two.
  EXPECT_EQ(m_backend.timers.size(), 1u);

  // Closed, the window hears nothing more; closing again does nothing.
  m_core.close_progress(progress);
  m_core.update_progress(progress, progress_at(80));
  m_core.close_progress(progress);
  m_core.drain_requests();
  EXPECT_TRUE(shown.closed);
  EXPECT_EQ(shown.views.back(), progress_at(70));
  EXPECT_EQ(m_core.open_progress_windows(), 0u);
}

// The backend may report a cancel more than once, for instance for a button and then for the
// window. The first report closes the window and calls the callback; the core then no longer knows
// the id, so the second does nothing.
TEST_F(ShellCoreTest, CancelClosesTheProgressWindowAndIsReportedOnce) {
  int cancelled = 0;
  const ProgressId progress = m_core.open_progress("Updating", progress_at(0), [&] { ++cancelled; });
  ASSERT_EQ(m_backend.progress.size(), 1u);
  m_backend.progress[0].cancelled();
  m_backend.progress[0].cancelled();
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(m_backend.progress[0].closed);
  // The worker's own close afterwards finds nothing to close.
  m_backend.progress[0].closed = false;
  m_core.close_progress(progress);
  EXPECT_FALSE(m_backend.progress[0].closed);
}

TEST_F(ShellCoreTest, AProgressWindowAndAnErrorBoxOutliveTheirOwner) {
  (void)m_core.open_progress("Updating", progress_at(0), [] {});
  // An error box counts among the open questions, which is why the number is one although nobody
  // has been asked anything. Dismissing it brings the number back to zero.
  m_core.tell_error("Update Failed", "Network error: refused");
  ASSERT_EQ(m_backend.progress.size(), 1u);
  ASSERT_EQ(m_backend.notices.size(), 1u);
  EXPECT_EQ(m_backend.notices[0].title, "Update Failed");
  EXPECT_EQ(m_backend.notices[0].message, "Network error: refused");
  const WindowId owner = *m_backend.progress[0].owner;
  EXPECT_EQ(m_backend.notices[0].owner, owner);
  EXPECT_EQ(m_core.open_questions(), 1u);

  const std::string owner_label = m_backend.label(owner);
  ASSERT_TRUE(m_core.close_window(*m_core.find_window(owner_label)));
  m_core.drain_requests();
  const auto heir = m_backend.progress[0].owner;
  ASSERT_TRUE(heir.has_value());
  EXPECT_NE(*heir, owner);
  // The progress window and the error box both go to the same remaining window. For progress the
  // order is checked as well, the move being recorded before the owner's destroy call.
  const auto moved = std::ranges::find(m_backend.calls, "move progress to " + m_backend.label(*heir));
  const auto destroyed = std::ranges::find(m_backend.calls, "destroy " + owner_label);
  ASSERT_NE(moved, m_backend.calls.end());
  EXPECT_LT(moved, destroyed);
  // The error box's move is read from the call text, because the recording backend does not
  // rewrite the owner in a notice.
  EXPECT_NE(std::ranges::find(m_backend.calls, "move question to " + m_backend.label(*heir)), m_backend.calls.end());

  m_backend.notices[0].dismissed();
  EXPECT_EQ(m_core.open_questions(), 0u);
}

TEST_F(ShellCoreTest, BackAndForwardMessagesAndButtonsMoveTheirWindow) {
  using Performed = RecordingNativeBackend::Performed;
  m_core.message_posted(id("main"), kGoBackMessage, "https://www.example.com/watch");
  m_core.message_posted(id("splashscreen"), kGoForwardMessage, local_window_address("splashscreen.html"));
  // A message that is none of the known ones is dropped without a trace, even though it comes from
  // the same page as the accepted one.
  m_core.message_posted(id("main"), "__VIDLOOM_GO_SIDEWAYS__", "https://www.example.com/watch");
  EXPECT_EQ(m_backend.performed,
            (std::vector<Performed>{{"main", ShortcutAction::go_back}, {"splashscreen", ShortcutAction::go_forward}}));
  // The website's messages never reach the page commands.
  EXPECT_TRUE(ran("main").empty());
}

// The key needs both flags: the splash window has neither, and the panel is resizable but has no
// decorations. The last line shows that the panel still has its other shortcuts, so the limit is
// on F11 alone.
TEST_F(ShellCoreTest, F11TogglesFullscreenOnlyForDecoratedResizableWindows) {
  const KeyPress f11{ShortcutKey::f11};
  EXPECT_EQ(m_core.key_pressed(id("main"), f11), ShortcutAction::toggle_fullscreen);
  EXPECT_EQ(m_core.key_pressed(id("splashscreen"), f11), std::nullopt);
  EXPECT_EQ(m_core.key_pressed(id("panel"), f11), std::nullopt);
  EXPECT_EQ(m_core.key_pressed(id("panel"), KeyPress{ShortcutKey::f5}), ShortcutAction::reload);
}

// Only http and https addresses with a host leave the program, and the scheme is matched in any
// letter case. With no serialiser set, an address holding a space or a control character is
// refused as a whole, and an accepted one is handed over unchanged, so HTTPS stays in capitals.
TEST_F(ShellCoreTest, OnlyAUsersRequestForAWebAddressLeavesForTheDefaultBrowser) {
  struct Case {
    std::string address;
    UserGesture gesture;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://example.org/watch?v=1", UserGesture::present, true},
      {"http://example.org/", UserGesture::present, true},
      {"HTTPS://example.org/", UserGesture::present, true},
      {"https://example.org/", UserGesture::absent, false},
      {"file:///etc/passwd", UserGesture::present, false},
      {"javascript:alert(1)", UserGesture::present, false},
      {"mailto:someone@example.org", UserGesture::present, false},
      {local_window_address("index.html"), UserGesture::present, false},
      {"about:blank", UserGesture::present, false},
      {"https://", UserGesture::present, false},
      {"https:///path", UserGesture::present, false},
      {"https://example.org/a b", UserGesture::present, false},
      {std::string("https://example.org/") + '\n' + "--new-window", UserGesture::present, false},
      {"https://example.org/\x7f", UserGesture::present, false},
      {"", UserGesture::present, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    m_backend.calls.clear();
    // Each case gets a fresh input, because an opened address uses it up. A refusal below
    // therefore comes from the address or the engine's flag and not from a missing gesture.
    m_core.user_input(id("main"));
    m_core.new_window_requested(id("main"), c.address, c.gesture);
    EXPECT_EQ(m_backend.calls, c.opened ? std::vector<std::string>{"open " + c.address} : std::vector<std::string>{});
  }
}

// An input is remembered for its own window and spent by the first address that is opened. In the
// second case the steps are input 0, request 1, request 2, input 3 and request 4, so the addresses
// ending in 1 and 4 are opened and the one ending in 2 finds the gesture gone.
TEST(ShellCoreGestures, OneInputOfTheUsersLaunchesTheDefaultBrowserAtMostOnce) {
  // Each step: "input" (a press in the window), "other input" (in the
  // splash window), or a request with the gesture flag the engine set; the
  // address of step n ends in n.
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> opened;
  };
  const std::string web = "https://example.org/";
  const std::vector<Case> cases = {
      {"a thousand requests of one click", {"input", "request", "request", "request"}, {web + "1"}},
      {"each click its own launch", {"input", "request", "request", "input", "request"}, {web + "1", web + "4"}},
      {"a request before any input", {"request", "input", "request"}, {web + "2"}},
      {"an input elsewhere lends no gesture", {"other input", "request"}, {}},
      {"a refused address does not use up the gesture", {"input", "bad request", "request"}, {web + "2"}},
      {"a request without the engine's gesture flag", {"input", "no gesture", "request"}, {web + "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShellSettings settings = three_windows();
    RecordingNativeBackend backend;
    std::ostringstream diagnostics;
    ShellCore core(settings, backend, diagnostics);
    ASSERT_TRUE(core.start(ShellHooks{}));
    const WindowId main = core.find_window("main")->id;
    const WindowId splash = core.find_window("splashscreen")->id;
    int n = 0;
    for (const auto& step : c.steps) {
      // The number goes up with each step, inputs included, so the address tells exactly which
      // request was let through.
      const std::string address = web + std::to_string(n++);
      if (step == "input") core.user_input(main);
      if (step == "other input") core.user_input(splash);
      if (step == "request") core.new_window_requested(main, address, UserGesture::present);
      // The scheme is refused before the gesture is spent, so the good request that follows can
      // still use it.
      if (step == "bad request") core.new_window_requested(main, "file:///x", UserGesture::present);
      if (step == "no gesture") core.new_window_requested(main, address, UserGesture::absent);
    }
    std::vector<std::string> expected;
    for (const auto& address : c.opened) expected.push_back("open " + address);
    EXPECT_EQ(backend.calls, expected);
  }
}

TEST_F(ShellCoreTest, TheDefaultBrowserGetsTheSerialisedAddressWhateverAskedForIt) {
  // Stands in for the program's URL parser: line feeds dropped, nothing for ftp.
  m_settings.serialise_web_address = [](std::string_view address) -> std::optional<std::string> {
    if (address.starts_with("ftp:")) return std::nullopt;
    std::string serialised;
    for (const char c : address) {
      if (c != '\n') serialised += c;
    }
    return serialised;
  };
  // The pattern lets ftp through on purpose of this case: the ftp address is then stopped by the
  // serialiser giving nothing back. The core already runs, so these changes work only because it
  // reads the fixture's settings and not a copy.
  m_settings.open_url_pattern.emplace("^(https?|ftp)://");
  const std::string fed = std::string("https://example.org/") + '\n' + "--new-window";
  // The input is needed for the website's new window only. The splash page's own open command goes
  // through without one.
  m_core.user_input(id("main"));
  m_core.new_window_requested(id("main"), fed, UserGesture::present);
  m_core.message_posted(id("splashscreen"), invoke("shell", "open", {{"path", fed}}),
                        local_window_address("splashscreen.html"));
  m_core.message_posted(id("splashscreen"), invoke("shell", "open", {{"path", "ftp://example.org/"}}),
                        local_window_address("splashscreen.html"));
  EXPECT_EQ(m_backend.calls, (std::vector<std::string>{"open https://example.org/--new-window",
                                                       "open https://example.org/--new-window"}));
}

TEST_F(ShellCoreTest, AFailedLoadOfTheWebsiteShowsTheFailurePageWithTheEscapedTextAndHome) {
  // A case without a text is a failure the core leaves to the engine: load_failed answers false
  // and no page is shown. For an address of an unsupported kind the page stands at the home
  // address instead of the failing one.
  struct Case {
    LoadFailure failure;
    std::optional<std::string> text;
    // Where the page stands: the failing address unless said here.
    std::optional<std::string> shown_at = std::nullopt;
  };
  const std::vector<Case> cases = {
      {LoadFailure::connection_refused, "www.example.com refused the connection."},
      {LoadFailure::proxy_failed, "The proxy server could not be used, so www.example.com cannot be reached."},
      {LoadFailure::unsupported_address, "This kind of address cannot be shown here.", "https://www.example.com/"},
      {LoadFailure::name_not_resolved, "The address of www.example.com could not be found."},
      {LoadFailure::no_network, "There is no network connection, so www.example.com cannot be reached."},
      {LoadFailure::secure_connection, "A secure connection to www.example.com could not be made."},
      {LoadFailure::timed_out, "www.example.com took too long to answer."},
      {LoadFailure::other, "www.example.com could not be reached."},
      {LoadFailure::cancelled, std::nullopt},
      {LoadFailure::refused_by_engine, std::nullopt},
  };
  const std::string address = "https://www.example.com/watch?v=1&t=2";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("no page"));
    m_backend.page_texts.clear();
    EXPECT_EQ(m_core.load_failed(id("main"), c.failure, address), c.text.has_value());
    ASSERT_EQ(m_backend.page_texts.size(), c.text ? 1u : 0u);
    if (!c.text) continue;
    const auto& shown = m_backend.page_texts[0];
    EXPECT_EQ(shown.address, c.shown_at.value_or(address));
    EXPECT_NE(shown.html.find("<p id=\"what\">" + *c.text + "</p>"), std::string::npos);
    EXPECT_NE(shown.html.find("data-home=\"https://www.example.com/\""), std::string::npos);
    EXPECT_NE(shown.html.find("Retrying loads the home address again."), std::string::npos);
    // No opening braces may be left, which shows that each placeholder of the real template was
    // filled in.
    EXPECT_EQ(shown.html.find("{{"), std::string::npos);
  }
  // The program's own windows keep the engine's handling.
  EXPECT_FALSE(m_core.load_failed(id("splashscreen"), LoadFailure::other, local_window_address("splashscreen.html")));
}

// The guards belong to one document. The frame script is there from the call on, stays through the
// commit of the guarded document, and is removed by the commit after that one. The context menu
// follows the same span, from the call until the next document takes over.
TEST_F(ShellCoreTest, KeptGuardsHoldInTheFramesAndRewritesOfTheGuardedDocumentOnly) {
  const WindowId main = id("main");
  m_core.load_changed(main, LoadProgress::started);
  ASSERT_TRUE(m_core.keep_input_guards(*m_core.find_window("main"), {"guard()"}));
  ASSERT_EQ(m_backend.frame_scripts["main"].size(), 1u);
  const std::string frames = m_backend.frame_scripts["main"].begin()->second;
  EXPECT_NE(frames.find("guard()"), std::string::npos);
  EXPECT_NE(frames.find("window !== window.top"), std::string::npos) << "the top document has its own";
  // The keeper waits for the document being loaded, as the guards do.
  ASSERT_EQ(m_backend.start_scripts["main"].size(), 1u);
  EXPECT_NE(m_backend.start_scripts["main"].begin()->second.find("Document.prototype[name]"), std::string::npos);
  EXPECT_EQ(m_core.context_menu_requested(main), EngineRequest::refused) << "while it loads";

  m_core.load_changed(main, LoadProgress::committed);
  EXPECT_EQ(m_core.context_menu_requested(main), EngineRequest::refused);
  EXPECT_EQ(m_backend.frame_scripts["main"].size(), 1u);
  // The local windows keep the engine's menu (their pages cancel it themselves).
  EXPECT_EQ(m_core.context_menu_requested(id("splashscreen")), EngineRequest::allowed);

  // A later document of the page's own (a reload, a link) is not guarded.
  m_core.load_changed(main, LoadProgress::started);
  // A started load has not replaced anything yet, so the guards must hold until the commit.
  // Dropping them at the start would leave the old document without them while it is still on
  // screen.
  EXPECT_EQ(m_core.context_menu_requested(main), EngineRequest::refused) << "the guarded document is still shown";
  m_core.load_changed(main, LoadProgress::committed);
  EXPECT_TRUE(m_backend.frame_scripts["main"].empty());
  EXPECT_EQ(m_core.context_menu_requested(main), EngineRequest::allowed);
}

TEST_F(ShellCoreTest, TheReloadAfterAnEndedPageProcessLoadsAGuardedDocumentAgain) {
  const WindowId main = id("main");
  ASSERT_TRUE(m_core.keep_input_guards(*m_core.find_window("main"), {"guard()"}));
  // The page had loaded, so the guards were run at once in it. Emptying the record makes sure that
  // the scripts found below were added because of the reload.
  m_backend.start_scripts.clear();
  m_core.page_process_ended(main);
  ASSERT_EQ(m_backend.performed.back(), (RecordingNativeBackend::Performed{"main", ShortcutAction::reload}));
  // The guard and its keeper wait for the reloaded document.
  std::vector<std::string> waiting;
  // The map is ordered by script id, so this lists the scripts in the order they were added: the
  // guard first, then the keeper.
  for (const auto& [key, script] : m_backend.start_scripts["main"]) waiting.push_back(script);
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_NE(waiting[0].find("guard()"), std::string::npos);
  EXPECT_NE(waiting[1].find("Document.prototype[name]"), std::string::npos);
  m_core.load_changed(main, LoadProgress::started);
  m_core.load_changed(main, LoadProgress::committed);
  // An ordinary next document would have ended the guards at its commit. This one is the reload
  // the core asked for itself, so the frame script is still there and the menu is still refused.
  EXPECT_EQ(m_backend.frame_scripts["main"].size(), 1u);
  EXPECT_EQ(m_core.context_menu_requested(main), EngineRequest::refused);
}

TEST_F(ShellCoreTest, DownloadsAndPointerLocksAreRefusedWithOneShortLinePerDownload) {
  struct Case {
    const char* name;
    std::string address;
    std::string line;
  };
  // Together 1,048,592 characters, 16 for the prefix and 1,048,576 for the data. The line keeps
  // only the first kLoggedTextLength of them and ends in three dots.
  const std::string long_data = "data:text/plain," + std::string(1 << 20, 'a');
  // Control characters are written as a backslash, an x and two hex digits. A line break in an
  // address becomes \x0d\x0a, so one download gives one line and the address cannot start another.
  const Case cases[] = {
      {"an address", "https://example.org/report.odt", "download refused: https://example.org/report.odt\n"},
      {"a megabyte of data", long_data, "download refused: " + long_data.substr(0, kLoggedTextLength) + "...\n"},
      {"control characters", "data:,\x1b[2J\r\nforged", "download refused: data:,\\x1b[2J\\x0d\\x0aforged\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_diagnostics.str("");
    EXPECT_EQ(m_core.download_requested(id("main"), c.address), EngineRequest::refused);
    EXPECT_EQ(m_diagnostics.str(), c.line);
  }
  // A download need not belong to a window; it is refused all the same.
  EXPECT_EQ(m_core.download_requested(std::nullopt, "https://example.org/"), EngineRequest::refused);
  EXPECT_EQ(m_core.pointer_lock_requested(id("main")), EngineRequest::refused);
}

TEST(FailurePage, FillsInEscapedTextOnce) {
  // The template is gone through once. The text contains {{home}}, and this stays as it is instead
  // of being filled in from the next argument. A placeholder with an unknown name, here {{other}},
  // is left alone too.
  EXPECT_EQ(failure_page("<p>{{text}}</p><b data-x=\"{{home}}\">{{text}}{{other}}</b>", "<a href='x'>&{{home}}",
                         "https://h/?a=1&b=\"2\""),
            "<p>&lt;a href=&#39;x&#39;&gt;&amp;{{home}}</p><b data-x=\"https://h/?a=1&amp;b=&quot;2&quot;\">"
            "&lt;a href=&#39;x&#39;&gt;&amp;{{home}}{{other}}</b>");
  // The host keeps its port but loses the user part, the path, the query and the fragment. An
  // address without a host comes back whole, so there is always something to name in the text.
  const std::pair<std::string_view, std::string_view> hosts[] = {
      {"https://user:pw@example.org:8443/a?b#c", "example.org:8443"},
      // The host follows the last '@': the ones before it belong to the user part.
      {"https://a@b@h/", "h"},
      {"about:blank", "about:blank"},
  };
  for (const auto& [address, host] : hosts) EXPECT_EQ(address_host(address), host) << address;
}

TEST_F(ShellCoreTest, RetryFromTheFailurePageOrABackNetworkLoadsTheHomeAgain) {
  const WindowId main = id("main");
  // The failure page is only asked for here. It counts as shown once its own load has started and
  // been committed, which the two load reports below play; until then a returning network has
  // nothing to reload.
  ASSERT_TRUE(m_core.load_failed(main, LoadFailure::no_network, "https://www.example.com/"));
  // Before the failure page is shown, the network coming back changes nothing.
  m_core.network_changed(NetworkState::available);
  m_core.load_changed(main, LoadProgress::started);
  m_core.load_changed(main, LoadProgress::committed);
  m_backend.calls.clear();
  // Losing the network while the failure page is shown does nothing. It is the return to available
  // that loads the home address.
  m_core.network_changed(NetworkState::unavailable);
  EXPECT_TRUE(m_backend.calls.empty());
  m_core.network_changed(NetworkState::available);
  EXPECT_EQ(m_backend.calls, std::vector<std::string>{"load main https://www.example.com/"});
  // Once is enough: the page is no longer shown.
  m_core.network_changed(NetworkState::available);
  EXPECT_EQ(m_backend.calls.size(), 1u);
}

TEST(ShellCoreClosed, AWebsiteWindowThatIsGoingOrGoneGetsNoFailurePageAndNoReload) {
  struct Case {
    // False stops after the close request, when the core has asked for the window to be destroyed
    // but has not heard that it is gone. True adds that report. Both must behave alike.
    std::string name;
    bool destroyed;
  };
  const std::vector<Case> cases = {{"being destroyed", false}, {"destroyed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShellSettings settings = three_windows();
    RecordingNativeBackend backend;
    std::ostringstream diagnostics;
    ShellCore core(settings, backend, diagnostics);
    ShellHooks hooks;
    ASSERT_TRUE(core.start(hooks));
    const WindowId main = *core.find_window("main").transform([](auto h) { return h.id; });
    // The failure page is shown when the window goes.
    ASSERT_TRUE(core.load_failed(main, LoadFailure::no_network, "https://www.example.com/"));
    core.load_changed(main, LoadProgress::started);
    core.load_changed(main, LoadProgress::committed);
    core.close_requested(main);
    if (c.destroyed) core.destroyed(main);
    // This removes the destroy call made by the close, so the later check on an empty list sees
    // only what the network change causes.
    backend.calls.clear();
    backend.page_texts.clear();
    EXPECT_FALSE(core.load_failed(main, LoadFailure::connection_refused, "https://www.example.com/"));
    EXPECT_TRUE(backend.page_texts.empty());
    core.network_changed(NetworkState::available);
    EXPECT_TRUE(backend.calls.empty());
  }
}

// The failure page is a document too and runs the waiting start script. Its message counts for
// nothing, because the website's page has not had the script yet; the entry is kept until a
// document of the website reports the same token.
TEST_F(ShellCoreTest, AScriptForTheWebsiteThatRanInTheFailurePageStaysForTheNextDocument) {
  const WindowId main = id("main");
  m_core.load_changed(main, LoadProgress::started);
  ASSERT_TRUE(m_core.evaluate_script(*m_core.find_window("main"), "guard()"));
  const std::string added = m_backend.start_scripts["main"].begin()->second;
  const auto token_at = added.find(kScriptRanMessage) + kScriptRanMessage.size();
  const std::string ran_message =
      std::string(kScriptRanMessage) + added.substr(token_at, added.find('\'', token_at) - token_at);

  ASSERT_TRUE(m_core.load_failed(main, LoadFailure::connection_refused, "https://www.example.com/"));
  m_core.load_changed(main, LoadProgress::started);
  m_core.load_changed(main, LoadProgress::committed);
  // The message comes with the website's address, since the failure page stands at the address
  // that failed. The address cannot tell the two apart, so the core has to know which document is
  // shown.
  m_core.message_posted(main, ran_message, "https://www.example.com/");
  EXPECT_EQ(m_backend.start_scripts["main"].size(), 1u);

  // Retry: the website's document runs it and it is gone.
  m_core.load_changed(main, LoadProgress::started);
  m_core.load_changed(main, LoadProgress::committed);
  m_core.message_posted(main, ran_message, "https://www.example.com/");
  EXPECT_TRUE(m_backend.start_scripts["main"].empty());
}

TEST_F(ShellCoreTest, AHomePageWithoutAnAnswerSaysSoAfterTheTimeout) {
  const WindowId main = id("main");
  const auto run_timers = [this] {
    // The timers are taken out of the list before they run, because a task may ask for a new timer
    // and so grow the list that is being walked. The clear gives the moved-from vector a known,
    // empty state.
    auto timers = std::move(m_backend.timers);
    m_backend.timers.clear();
    for (auto& timer : timers) {
      EXPECT_EQ(timer.delay, kAnswerTimeout);
      timer.task();
    }
  };
  // The start-up load of the home: no commit in time.
  m_core.load_changed(main, LoadProgress::started);
  ASSERT_EQ(m_backend.timers.size(), 1u);
  run_timers();
  ASSERT_EQ(m_backend.page_texts.size(), 1u);
  EXPECT_NE(m_backend.page_texts[0].html.find("www.example.com has not answered for 30 seconds."), std::string::npos);
  EXPECT_EQ(m_backend.page_texts[0].address, "https://www.example.com/");
  m_core.load_changed(main, LoadProgress::started);  // the failure page itself
  m_core.load_changed(main, LoadProgress::committed);
  // Any timer left from before must find that the load it waited for is over. Running it again may
  // not bring up a second page.
  run_timers();
  EXPECT_EQ(m_backend.page_texts.size(), 1u);

  // Retry, answered in time: nothing more.
  m_core.load_changed(main, LoadProgress::started);
  m_core.load_changed(main, LoadProgress::committed);
  run_timers();
  EXPECT_EQ(m_backend.page_texts.size(), 1u);

  // A load that a newer one replaced is not the one waited for.
  m_core.load_changed(main, LoadProgress::started);
  // The home page has been answered by now, so a further load, such as a link followed in the
  // page, is not timed.
  EXPECT_TRUE(m_backend.timers.empty()) << "only the home page is waited for";
  // Local windows are never waited for.
  m_core.load_changed(id("splashscreen"), LoadProgress::started);
  EXPECT_TRUE(m_backend.timers.empty());
}

TEST_F(ShellCoreTest, AnEndedPageProcessReloadsOnceAndShowsTheFailurePageWhenItEndsAgainSoon) {
  using Performed = RecordingNativeBackend::Performed;
  using std::chrono::seconds;
  // The reload is given up when the page process ends again less than 60 seconds after the
  // previous end. An end at exactly 60 seconds counts as a separate one and reloads.
  struct Step {
    seconds after;
    bool reloads;
  };
  // Times since the previous end.
  const std::vector<Step> steps = {
      {seconds(0), true},  {seconds(59), false}, {seconds(60), true},
      {seconds(61), true}, {seconds(120), true}, {seconds(1), false},
  };
  const WindowId main = id("main");
  for (std::size_t at = 0; at < steps.size(); ++at) {
    SCOPED_TRACE("step " + std::to_string(at));
    m_backend.performed.clear();
    m_backend.page_texts.clear();
    // The ends fall at 0, 59, 119, 180, 300 and 301 seconds. Each is measured from the one just
    // before it, also when that one led to the failure page: the end at 119 is 60 seconds after
    // the one at 59 and reloads.
    m_now += steps[at].after;
    m_core.page_process_ended(main);
    const std::vector<Performed> reload{{"main", ShortcutAction::reload}};
    EXPECT_EQ(m_backend.performed, steps[at].reloads ? reload : std::vector<Performed>{});
    ASSERT_EQ(m_backend.page_texts.size(), steps[at].reloads ? 0u : 1u);
    if (!steps[at].reloads) {
      EXPECT_NE(m_backend.page_texts[0].html.find("The page stopped working twice within a minute."),
                std::string::npos);
    }
  }
  // A local window reloads too, and never gets the failure page.
  m_backend.page_texts.clear();
  // The clock does not move between these two ends, so the second is within the minute. For a
  // local window this means that nothing more is done: one reload in all and no page text.
  m_core.page_process_ended(id("splashscreen"));
  m_core.page_process_ended(id("splashscreen"));
  EXPECT_EQ(std::ranges::count(m_backend.performed, Performed{"splashscreen", ShortcutAction::reload}), 1);
  EXPECT_TRUE(m_backend.page_texts.empty());
}

// The backend's own error text is handed through by start unchanged. The startup hook must not
// run, as it would be given a shell without the windows it expects.
TEST(ShellCoreStart, AWindowThatCannotBeCreatedFailsTheStart) {
  const ShellSettings settings = three_windows();
  RecordingNativeBackend backend;
  backend.fail_creation = true;
  std::ostringstream diagnostics;
  ShellCore core(settings, backend, diagnostics);
  ShellHooks hooks;
  bool hook_ran = false;
  hooks.startup = [&](AppShell&) -> std::expected<void, std::string> {
    hook_ran = true;
    return {};
  };
  EXPECT_EQ(core.start(hooks).error(), "no engine");
  EXPECT_FALSE(hook_ran);
}

}  // namespace
}  // namespace vidloom
