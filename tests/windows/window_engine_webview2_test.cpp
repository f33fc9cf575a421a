// The WebView2 adapter (window_engine_webview2.cpp) driven through a test
// engine of our own: what it asks of the engine when it is created, what each
// engine event becomes for its window, and that it gives back every handler
// and reference when the window's engine goes.
#include "host/win32/window_engine_webview2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_engine.hpp"
#include "host/shell_settings.hpp"

namespace vidloom::win32 {
namespace {

using testing::CallLog;
using testing::FakeEnvironment;

// What the engine told the window, one line per notice.
struct Notices {
  std::vector<std::string> heard;
  // The three answers are read when a notice arrives and not when the notices are made, so a test
  // can change them after the engine has been created.
  bool act_on_keys = false;
  bool refuse_menus = false;
  bool refuse_downloads = true;

  // The callbacks hold a pointer to this object, so it must stay where it is and outlive the
  // engine they are given to. The fixture keeps it as a member, and the engine is a local of the
  // test.
  EngineNotices make() {
    return EngineNotices{
        .page_closed_window = [this] { heard.push_back("page closed window"); },
        .message_posted = [this](std::string message,
                                 std::string page) { heard.push_back("message " + message + " from " + page); },
        .focus_changed = [this](bool focused) { heard.push_back(focused ? "focus" : "blur"); },
        .load_changed =
            [this](LoadProgress progress) {
              heard.push_back(progress == LoadProgress::started     ? "started"
                              : progress == LoadProgress::committed ? "committed"
                                                                    : "finished");
            },
        .load_failed =
            [this](LoadFailure failure, std::string address) {
              // The kind of failure is written as its number; the tests build their expected lines
              // with the same cast.
              heard.push_back("failed " + std::to_string(static_cast<int>(failure)) + " " + address);
            },
        .page_process_ended = [this] { heard.push_back("page process ended"); },
        .engine_ended = [this] { heard.push_back("engine ended"); },
        .new_window_requested =
            [this](std::string address, UserGesture gesture) {
              heard.push_back("new window " + address + (gesture == UserGesture::present ? " clicked" : " unasked"));
            },
        .key_pressed =
            [this](KeyPress press) {
              heard.push_back("key " + std::to_string(static_cast<int>(press.key)) + (press.ctrl ? " ctrl" : "") +
                              (press.alt ? " alt" : ""));
              // True means that the window has acted on the key, which keeps it from the page.
              return act_on_keys;
            },
        .fullscreen_element_changed = [this](bool on) { heard.push_back(on ? "fullscreen" : "windowed"); },
        .context_menu_requested =
            [this] {
              heard.push_back("context menu");
              return refuse_menus;
            },
        .download_requested =
            [this](std::string address) {
              heard.push_back("download " + address);
              return refuse_downloads;
            },
    };
  }
};

// Holds the fake engine and the window's request. A test may change spec, request or notices
// before it calls create(); the fake engine then serves both to fire events and to look up what
// was asked of it.
class WebView2Adapter : public ::testing::Test {
 protected:
  void SetUp() override {
    spec.label = "main";
    // The request points to the fixture's spec and does not copy it, so a user agent that a test
    // sets later is still seen by create().
    request.spec = &spec;
    request.address = "https://www.youtube.com/";
    request.document_start_scripts = {"channel();", "first();", "second();"};
  }

  std::expected<std::unique_ptr<WindowEngine>, std::string> create() {
    // The fake is a member of the fixture and is shared by reference count, not handed over. The
    // window handle is null, since the fake engine needs no real window.
    return create_window_engine_in(ComPtr<ICoreWebView2Environment>::share(&engine), nullptr, request, notices.make());
  }

  // The adapter holds nothing of the engine once its window's engine is gone.
  void expect_all_given_back() {
    EXPECT_EQ(engine.view.registered_handlers(), 0u);
    EXPECT_EQ(engine.controller.registered_handlers(), 0u);
    EXPECT_EQ(engine.references(), 0);
    EXPECT_EQ(engine.view.references(), 0);
    EXPECT_EQ(engine.view.settings.references(), 0);
    EXPECT_EQ(engine.controller.references(), 0);
  }

  WindowSpec spec;
  NativeWindowRequest request;
  FakeEnvironment engine;
  Notices notices;
};

// Gives the matching calls in the order they were made. An empty result is how the tests state
// that a call did not happen.
std::vector<std::string> calls_starting_with(const CallLog& log, std::string_view prefix) {
  std::vector<std::string> found;
  std::copy_if(log.begin(), log.end(), std::back_inserter(found),
               [&](const std::string& c) { return c.starts_with(prefix); });
  return found;
}

TEST_F(WebView2Adapter, AppliesTheSettingsInOrderAddsTheScriptsThenNavigatesAndShowsTheView) {
  spec.user_agent = "Agent/1";
  auto created = create();
  ASSERT_TRUE(created.has_value()) << created.error();
  const std::vector<std::string> expected_order = {"put_IsStatusBarEnabled 0", "put_AreDefaultContextMenusEnabled 1",
                                                   "put_IsZoomControlEnabled 0", "put_AreDevToolsEnabled 0",
                                                   "put_IsPinchZoomEnabled 0"};
  std::vector<std::string> settings;
  // Picks the calls by their full text, value included. A setting put to a different value is
  // therefore left out, and the comparison fails for it, just as it does for a wrong order or a
  // repeated call.
  for (const auto& call : engine.log) {
    if (std::find(expected_order.begin(), expected_order.end(), call) != expected_order.end()) settings.push_back(call);
  }
  EXPECT_EQ(settings, expected_order);
  // The engine's browser keys stay as the engine has them.
  EXPECT_TRUE(calls_starting_with(engine.log, "put_AreBrowserAcceleratorKeysEnabled").empty());

  // The place of the first call that begins with the prefix; a smaller number means an earlier
  // call.
  const auto position = [&](std::string_view prefix) {
    return std::find_if(engine.log.begin(), engine.log.end(),
                        [&](const std::string& c) { return c.starts_with(prefix); }) -
           engine.log.begin();
  };
  const auto scripts = calls_starting_with(engine.log, "AddScriptToExecuteOnDocumentCreated");
  // The window's scripts, in their order, and none of the adapter's own.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], "AddScriptToExecuteOnDocumentCreated channel();");
  EXPECT_EQ(scripts[1], "AddScriptToExecuteOnDocumentCreated first();");
  EXPECT_EQ(scripts[2], "AddScriptToExecuteOnDocumentCreated second();");
  // Pinch zoom is the last of the settings and the match on the right is the first script, so this
  // one comparison puts the settings before the scripts.
  EXPECT_LT(position("put_IsPinchZoomEnabled"), position("AddScriptToExecuteOnDocumentCreated"));
  EXPECT_LT(position("AddScriptToExecuteOnDocumentCreated second"), position("put_UserAgent"));
  EXPECT_LT(position("put_UserAgent Agent/1"), position("Navigate https://www.youtube.com/"));
  // The page is asked for before the view is shown, and the focus moves to the view only after
  // that.
  EXPECT_LT(position("Navigate "), position("put_IsVisible 1"));
  EXPECT_LT(position("put_IsVisible 1"), position("MoveFocus"));
  EXPECT_TRUE(engine.view.resource_filters.empty()) << "a website's window reads none of the program's files";
}

// Runs one creation for each step that can be refused. Whichever step it is, the error must name
// it, no page may load, and whatever was taken or registered up to that point must be given back.
TEST_F(WebView2Adapter, ARefusedSettingOrAMissingInterfaceFailsTheCreationAndGivesAllBack) {
  struct Case {
    // Holds either the name of a settings call that is to fail or the name of an interface that is
    // to be missing; the branches below tell the two apart.
    const char* refused;
    const char* error;
  };
  const Case cases[] = {
      {"put_IsStatusBarEnabled", "cannot apply the WebView2 settings"},
      {"put_AreDefaultContextMenusEnabled", "cannot apply the WebView2 settings"},
      {"put_IsZoomControlEnabled", "cannot apply the WebView2 settings"},
      {"put_AreDevToolsEnabled", "cannot apply the WebView2 settings"},
      {"put_IsPinchZoomEnabled", "cannot apply the WebView2 settings"},
      {"put_UserAgent", "cannot set the user agent"},
      {"Settings5", "cannot apply the WebView2 settings"},
      {"ICoreWebView2_4", "cannot refuse the website's downloads"},
      {"ICoreWebView2_11", "cannot watch the engine's context menus"},
  };
  // The put_UserAgent row needs a user agent in the spec, so that there is one to set and the
  // refusal is met.
  spec.user_agent = "Agent/1";
  for (const auto& [refused, error] : cases) {
    SCOPED_TRACE(refused);
    // A new engine for each row, so that neither the refusal nor the log of the row before is
    // carried over.
    FakeEnvironment fresh;
    if (std::string_view(refused) == "Settings5") {
      // A COM object says whether it supports an interface when it is asked for it, which is how a
      // runtime too old for a feature shows itself. The fake gives that answer here.
      fresh.view.settings.refuse_interface(IID_ICoreWebView2Settings5);
    } else if (std::string_view(refused) == "ICoreWebView2_4") {
      fresh.view.refuse_interface(IID_ICoreWebView2_4);
    } else if (std::string_view(refused) == "ICoreWebView2_11") {
      fresh.view.refuse_interface(IID_ICoreWebView2_11);
    } else {
      fresh.view.settings.refused = refused;
    }
    {
      // The inner block ends the life of the result before the counts below are read.
      auto created =
          create_window_engine_in(ComPtr<ICoreWebView2Environment>::share(&fresh), nullptr, request, notices.make());
      ASSERT_FALSE(created.has_value());
      // Compares only the beginning, so the message may go on with details of the failure.
      EXPECT_TRUE(created.error().starts_with(error)) << created.error();
      EXPECT_TRUE(calls_starting_with(fresh.log, "Navigate").empty()) << "nothing loads after a refusal";
    }
    EXPECT_EQ(fresh.view.registered_handlers() + fresh.controller.registered_handlers(), 0u);
    EXPECT_EQ(fresh.view.references() + fresh.controller.references() + fresh.references(), 0);
  }
}

TEST_F(WebView2Adapter, AControllerThatCannotBeCreatedFailsTheCreation) {
  // The failure comes before there is a controller or a view, so the environment is the one object
  // that can still be held.
  engine.controller_result = E_ACCESSDENIED;
  auto created = create();
  ASSERT_FALSE(created.has_value());
  EXPECT_TRUE(created.error().starts_with("cannot create the WebView2 controller")) << created.error();
  EXPECT_EQ(engine.references(), 0);
}

TEST_F(WebView2Adapter, LocalRequestsAreAnsweredFromTheStoreWithTheirContentTypes) {
  request.local = true;
  request.address = "vidloom://localhost/splashscreen.html";
  auto created = create();
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(engine.view.resource_filters, std::vector<std::string>{"https://vidloom.localhost/* all"});
  struct Case {
    const wchar_t* address;
    const char* type;
  };
  // The second address has a query. "?v=2" must be cut off before the file is looked up and before
  // its ending decides the type, or main.js would not be found.
  for (const auto& [address, type] : {Case{L"https://vidloom.localhost/splashscreen.html", "text/html"},
                                      Case{L"https://vidloom.localhost/main.js?v=2", "text/javascript"},
                                      Case{L"https://vidloom.localhost/assets/logo-text.svg", "image/svg+xml"}}) {
    testing::FakeResourceRequested asked;
    asked.request.uri = address;
    engine.view.web_resource_requested.fire(&engine.view, &asked);
    ASSERT_TRUE(asked.response) << testing::narrow(address);
    // The environment keeps the responses it made, so the last one belongs to the request just
    // fired.
    const auto& response = *engine.responses.back();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "OK");
    // The type must be the first header and end with its line break, so a longer type that merely
    // begins the same way does not pass. More headers may follow.
    EXPECT_TRUE(response.headers.starts_with(std::string("Content-Type: ") + type + "\r\n")) << response.headers;
    EXPECT_FALSE(response.body.empty());
    // Lets go of the answer as the engine would after reading it; the check of the responses at
    // the end counts on that.
    asked.response.reset();
    // The arguments of an event belong to the engine. A reference the adapter kept beyond its
    // handler would show up here.
    EXPECT_EQ(asked.references(), 0);
    EXPECT_EQ(asked.request.references(), 0);
  }
  created->reset();
  for (const auto& response : engine.responses) EXPECT_EQ(response->references(), 0);
  expect_all_given_back();
}

TEST_F(WebView2Adapter, NavigationEventsBecomeLoadProgressAndFailuresWithTheirKinds) {
  auto created = create();
  ASSERT_TRUE(created.has_value()) << created.error();
  // Plays one navigation from start to end: starting, content loading, completed. The address is
  // given to the first event alone, so the adapter has to remember it for a failure reported at
  // the last.
  const auto navigate = [&](const wchar_t* address, BOOL error_page, BOOL success,
                            COREWEBVIEW2_WEB_ERROR_STATUS status) {
    testing::FakeNavigationStarting starting;
    starting.uri = address;
    engine.view.navigation_starting.fire(&engine.view, &starting);
    testing::FakeContentLoading loading;
    loading.error_page = error_page;
    engine.view.content_loading.fire(&engine.view, &loading);
    testing::FakeNavigationCompleted completed;
    completed.success = success;
    completed.status = status;
    engine.view.navigation_completed.fire(&engine.view, &completed);
    // Read after all three events, so a reference kept from an earlier one is found as well.
    EXPECT_EQ(starting.references() + loading.references() + completed.references(), 0);
  };
  struct Case {
    BOOL error_page;
    BOOL success;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    std::vector<std::string> heard;
  };
  // A std::string and not a literal, so that the lines below can be put together with +.
  const std::string failed = "failed ";
  const auto kind = [&](LoadFailure failure) {
    return failed + std::to_string(static_cast<int>(failure)) + " https://example.com/x";
  };
  // error_page decides whether "committed" is heard, and success whether a failure is. With TRUE
  // and FALSE and a status of DISCONNECTED the window hears "started", then the failure with
  // no_network, then "finished". The last row has no error page, so its failure comes after a
  // commit. "finished" ends every row, failed or not.
  const Case cases[] = {
      {FALSE, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, {"started", "committed", "finished"}},
      // The engine's own error page is no commit: the core's wait for an answer goes on.
      {TRUE, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, {"started", kind(LoadFailure::no_network), "finished"}},
      {TRUE,
       FALSE,
       COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED,
       {"started", kind(LoadFailure::name_not_resolved), "finished"}},
      {TRUE,
       FALSE,
       COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
       {"started", kind(LoadFailure::connection_refused), "finished"}},
      {TRUE,
       FALSE,
       COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED,
       {"started", kind(LoadFailure::secure_connection), "finished"}},
      {FALSE,
       FALSE,
       COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
       {"started", "committed", kind(LoadFailure::cancelled), "finished"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // Drops what the row before left, so that the comparison covers one navigation.
    notices.heard.clear();
    navigate(L"https://example.com/x", c.error_page, c.success, c.status);
    EXPECT_EQ(notices.heard, c.heard);
  }
  // The program's own pages are named by their local address.
  notices.heard.clear();
  navigate(L"https://vidloom.localhost/index.html", FALSE, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT);
  EXPECT_EQ(notices.heard, (std::vector<std::string>{"started", "committed",
                                                     failed + std::to_string(static_cast<int>(LoadFailure::timed_out)) +
                                                         " vidloom://localhost/index.html",
                                                     "finished"}));
}

// A navigation that turns into a download ends as a failed one. The window still hears of it, but
// as cancelled, although the engine's status is an aborted connection: the refusal is what ended
// it, not the network.
TEST_F(WebView2Adapter, ADownloadTheWindowRefusesIsCancelledAndItsEndedNavigationIsNoFailure) {
  auto created = create();
  ASSERT_TRUE(created.has_value()) << created.error();
  testing::FakeNavigationStarting starting;
  starting.uri = L"https://example.com/file.zip";
  // The start must come first, because the failure line at the end names the address given here.
  // No content is loaded in between, so no "committed" is expected.
  engine.view.navigation_starting.fire(&engine.view, &starting);
  testing::FakeDownloadStarting download;
  download.download.uri = L"https://example.com/file.zip";
  engine.view.download_starting.fire(&engine.view, &download);
  // Two separate answers: cancelled stops the transfer, and handled keeps the engine from showing
  // anything for it.
  EXPECT_TRUE(download.cancelled);
  EXPECT_TRUE(download.handled) << "the engine's download interface stays closed";
  EXPECT_EQ(download.references() + download.download.references(), 0);
  testing::FakeNavigationCompleted completed;
  completed.success = FALSE;
  completed.status = COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
  engine.view.navigation_completed.fire(&engine.view, &completed);
  EXPECT_EQ(notices.heard,
            (std::vector<std::string>{
                "started", "download https://example.com/file.zip",
                "failed " + std::to_string(static_cast<int>(LoadFailure::cancelled)) + " https://example.com/file.zip",
                "finished"}));
}

TEST_F(WebView2Adapter, ADownloadTheWindowAllowsIsLeftToTheEngine) {
  // The window now answers false, and the adapter must leave both flags of the event as they were.
  // The notice is heard all the same, since the window is asked either way.
  notices.refuse_downloads = false;
  auto created = create();
  ASSERT_TRUE(created.has_value()) << created.error();
  testing::FakeDownloadStarting download;
  download.download.uri = L"https://example.com/file.zip";
  engine.view.download_starting.fire(&engine.view, &download);
  EXPECT_FALSE(download.cancelled);
  EXPECT_FALSE(download.handled);
  EXPECT_EQ(notices.heard, std::vector<std::string>{"download https://example.com/file.zip"});
}

TEST_F(WebView2Adapter, PageEventsReachTheWindow) {
  auto created = create();
  ASSERT_TRUE(created.has_value()) << created.error();
  struct Case {
    const char* what;
    std::function<void()> fire;
    std::vector<std::string> heard;
  };
  // The render failure keeps the fake's default kind, which has to count as the end of the page's
  // process.
  testing::FakeProcessFailed render, browser, gpu;
  browser.kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  gpu.kind = COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
  testing::FakeWebMessage message;
  message.message = L"hello";
  message.source = L"https://vidloom.localhost/splashscreen.html";
  // The lambdas refer to the fakes above and run only in the loop below, while those are still
  // alive. An empty list means that the event must not reach the window.
  const Case cases[] = {
      {"render process", [&] { engine.view.process_failed.fire(&engine.view, &render); }, {"page process ended"}},
      {"browser process", [&] { engine.view.process_failed.fire(&engine.view, &browser); }, {"engine ended"}},
      // The engine starts its GPU process again itself.
      {"GPU process", [&] { engine.view.process_failed.fire(&engine.view, &gpu); }, {}},
      {"close", [&] { engine.view.window_close_requested.fire(&engine.view, nullptr); }, {"page closed window"}},
      {"message",
       [&] { engine.view.web_message_received.fire(&engine.view, &message); },
       {"message hello from vidloom://localhost/splashscreen.html"}},
      {"focus", [&] { engine.controller.got_focus.fire(&engine.controller, nullptr); }, {"focus"}},
      {"blur", [&] { engine.controller.lost_focus.fire(&engine.controller, nullptr); }, {"blur"}},
      {"fullscreen",
       [&] {
         // The event brings no state of its own, so the adapter has to read the property from the
         // view. It is therefore set before each firing.
         engine.view.contains_fullscreen_element = TRUE;
         engine.view.fullscreen_element_changed.fire(&engine.view, nullptr);
         engine.view.contains_fullscreen_element = FALSE;
         engine.view.fullscreen_element_changed.fire(&engine.view, nullptr);
       },
       {"fullscreen", "windowed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    notices.heard.clear();
    c.fire();
    EXPECT_EQ(notices.heard, c.heard);
  }
  EXPECT_EQ(render.references() + browser.references() + gpu.references() + message.references(), 0);
}

// Handled must be set whether or not the user clicked, since the engine would otherwise open a
// window itself. The click is merely passed on, and the window decides what to do with the
// address.
TEST_F(WebView2Adapter, ANewWindowIsNeverTheEnginesAndTheRequestReachesTheWindow) {
  auto created = create();
  ASSERT_TRUE(created.has_value()) << created.error();
  for (const BOOL clicked : {TRUE, FALSE}) {
    testing::FakeNewWindowRequested asked;
    asked.uri = L"https://example.com/";
    asked.user_initiated = clicked;
    notices.heard.clear();
    engine.view.new_window_requested.fire(&engine.view, &asked);
    EXPECT_TRUE(asked.handled);
    EXPECT_EQ(notices.heard, std::vector<std::string>{std::string("new window https://example.com/") +
                                                      (clicked ? " clicked" : " unasked")});
    EXPECT_EQ(asked.references(), 0);
  }
}

TEST_F(WebView2Adapter, TheEnginesContextMenuIsHandledWithoutAMenuOnlyWhereTheWindowRefusesIt) {
  auto created = create();
  ASSERT_TRUE(created.has_value()) << created.error();
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "allowed");
    // Changed on an engine that already exists: the window is asked anew for each menu, so the
    // second round gets a different answer from the same adapter.
    notices.refuse_menus = refused;
    notices.heard.clear();
    testing::FakeContextMenuRequested asked;
    engine.view.context_menu_requested.fire(&engine.view, &asked);
    // Marking the event as handled without showing anything is what suppresses the menu. Left
    // unhandled, it makes the engine show its own.
    EXPECT_EQ(asked.handled, refused ? TRUE : FALSE);
    EXPECT_EQ(notices.heard, std::vector<std::string>{"context menu"});
    EXPECT_EQ(asked.references(), 0);
  }
}

TEST_F(WebView2Adapter, KeysGoToTheWindowAndOnlyTheOnesItActsOnAreKeptFromThePage) {
  auto created = create();
  ASSERT_TRUE(created.has_value()) << created.error();
  // The flag belongs to the high word of a key message's data, so it is shifted up by 16 bits to
  // the place where the adapter looks for Alt.
  constexpr INT kAltDown = KF_ALTDOWN << 16;
  struct Case {
    const char* what;
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    UINT key;
    INT data;
    // True in the rows for a released key and for back and forward too, although the window must
    // not hear of them. If one were passed on by mistake, both the notice and the handled flag
    // would give it away.
    bool window_acts;
    std::vector<std::string> heard;
    BOOL handled;
    // Separate from handled: FALSE switches off the engine's own action for the key and still lets
    // the page see it. Alt+Left expects FALSE for both, so the page's script gets the key and the
    // engine does not go back as well.
    BOOL browser_key_enabled;
  };
  const std::string f11 = "key " + std::to_string(static_cast<int>(ShortcutKey::f11));
  const std::string f5 = "key " + std::to_string(static_cast<int>(ShortcutKey::f5));
  const Case cases[] = {
      {"F11, acted on", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F11, 0, true, {f11}, TRUE, TRUE},
      {"F5, left to the page and the engine", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F5, 0, false, {f5}, FALSE, TRUE},
      {"F11 released", COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, VK_F11, 0, true, {}, FALSE, TRUE},
      // Back and forward are the page script's: the engine's own are off for their keys.
      {"Alt+Left", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_LEFT, kAltDown, true, {}, FALSE, FALSE},
      {"Alt+Right", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_RIGHT, kAltDown, true, {}, FALSE, FALSE},
      {"Back key", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_BROWSER_BACK, 0, true, {}, FALSE, FALSE},
      {"Left without Alt",
       COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
       VK_LEFT,
       0,
       false,
       {"key " + std::to_string(static_cast<int>(ShortcutKey::other))},
       FALSE,
       TRUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new event for each row, so the flags start from their defaults and show what this one key
    // changed.
    testing::FakeAcceleratorKey key;
    key.kind = c.kind;
    key.virtual_key = c.key;
    key.key_data = c.data;
    notices.act_on_keys = c.window_acts;
    notices.heard.clear();
    engine.controller.accelerator_key_pressed.fire(&engine.controller, &key);
    EXPECT_EQ(notices.heard, c.heard);
    EXPECT_EQ(key.handled, c.handled);
    EXPECT_EQ(key.browser_key_enabled, c.browser_key_enabled);
    EXPECT_EQ(key.references(), 0);
  }
}

TEST_F(WebView2Adapter, FollowsItsWindowAndGivesEverythingBackWhenItGoes) {
  auto created = create();
  ASSERT_TRUE(created.has_value()) << created.error();
  // Refers to the object that created owns and must not be used after the reset further down.
  auto& adapter = **created;
  // Forgets the calls made during creation, so the comparison covers the steps below and nothing
  // else.
  engine.log.clear();
  adapter.follow_client_area(RECT{0, 0, 800, 600}, EngineVisibility::hidden);
  adapter.follow_client_area(RECT{0, 0, 1024, 768}, EngineVisibility::visible);
  // Without a visibility the bounds alone are set, so a mere resize neither shows nor hides the
  // view. That is why "put_Bounds 640x480" has no put_IsVisible after it.
  adapter.follow_client_area(RECT{0, 0, 640, 480}, std::nullopt);
  adapter.parent_window_moved();
  adapter.take_focus();
  EXPECT_EQ(engine.log, (CallLog{"put_Bounds 800x600", "put_IsVisible 0", "put_Bounds 1024x768", "put_IsVisible 1",
                                 "put_Bounds 640x480", "NotifyParentWindowPositionChanged", "MoveFocus"}));

  engine.log.clear();
  const StartScriptId script = adapter.add_start_script("later();");
  // An id of 0 would mean that the script was not added, and there would be nothing to remove.
  ASSERT_NE(script.value, 0u);
  // Three scripts from the request and the one just added; removing it by its id must leave the
  // first three.
  EXPECT_EQ(engine.view.start_scripts.size(), 4u);
  adapter.remove_start_script(script);
  EXPECT_EQ(engine.view.start_scripts.size(), 3u);
  adapter.perform(ShortcutAction::go_back);
  adapter.perform(ShortcutAction::reload);
  adapter.navigate("vidloom://localhost/index.html");
  adapter.show_text("<p>page</p>");
  EXPECT_EQ(engine.log,
            (CallLog{"AddScriptToExecuteOnDocumentCreated later();", "RemoveScriptToExecuteOnDocumentCreated", "GoBack",
                     "Reload", "Navigate https://vidloom.localhost/index.html", "NavigateToString <p>page</p>"}));

  // Shows that there are handlers to give back; without it, the count of zero at the end could
  // also mean that none had ever been registered.
  EXPECT_GT(engine.view.registered_handlers(), 0u);
  engine.log.clear();
  created->reset();
  // Dropping references does not close a controller, so Close has to be called. It must be the
  // only call logged while the adapter goes.
  EXPECT_EQ(engine.log, CallLog{"Close"});
  expect_all_given_back();
}

}  // namespace
}  // namespace vidloom::win32
