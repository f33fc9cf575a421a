// The page bridge scripts, run in node with a small stand-in window
// (page_script_harness.js), and in conversation with the real page commands.
#include "content/page_bridge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/page_channel.hpp"
#include "host/page_commands.hpp"
#include "host/page_events.hpp"
#include "tests/host/recording_page_host.hpp"

namespace vidloom {
namespace {

using Json = nlohmann::json;
using testing::RecordingPageHost;

// It lies under the local_origin of splash_config(), so a page run at this address counts as one
// of the program's own and gets the whole bridge.
constexpr std::string_view kSplashAddress = "vidloom://localhost/splashscreen.html";

// Each call returns a fresh configuration, so a test can change flags or labels on its copy
// without touching another test. The flags not named here keep the defaults of PageBridgeConfig.
PageBridgeConfig splash_config() {
  return {
      .window_labels = {"main", "splashscreen"}, .own_label = "splashscreen", .local_origin = "vidloom://localhost"};
}

// The list is taken by value, so a caller's own scripts stay as they were and can be used for a
// second run. The additions go last, because they use what the bridge scripts before them have
// installed.
std::vector<std::string> with(std::vector<std::string> scripts, std::initializer_list<std::string> more) {
  scripts.insert(scripts.end(), more);
  return scripts;
}

// What one run of a page left behind. The fields are filled by position at the end of run_page(),
// so their order here matters there.
struct PageRun {
  std::vector<std::string> posted;
  // The array of values that the scripts passed to log(), in call order. It stays null when the
  // harness gave no readable result.
  Json logged;
  std::vector<std::string> errors;

  // Parsing throws on a text that is not JSON, so a malformed message fails the test that asked
  // for it. Tests whose messages may be plain text read posted instead.
  std::vector<Json> posted_json() const {
    std::vector<Json> messages;
    for (const auto& text : posted) messages.push_back(Json::parse(text));
    return messages;
  }
  // "module.command" of every command message, in posting order.
  std::vector<std::string> commands() const {
    std::vector<std::string> names;
    for (const auto& message : posted_json()) {
      // Messages of another kind, such as the page_loaded notice, are passed over. A page that
      // posts the permission query and then the notice thus yields one name,
      // "notification.is_permission_granted".
      if (message["kind"] == "invoke")
        names.push_back(message["module"].get<std::string>() + "." + message["command"].get<std::string>());
    }
    return names;
  }
};

// Runs bridge scripts in node in two ways: run_page() runs a page once with nobody answering, and
// converse() passes its messages to the real command handler and feeds the answers back.
// GoogleTest makes a new fixture for each test, so host, listeners and scripts start empty.
class PageScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp() also keeps the test body from running, so run_page() is never reached with
    // an empty program name.
    if (std::string_view(VIDLOOM_NODE).empty()) GTEST_SKIP() << "node is not installed";
  }

  // Runs the scripts in a new node process and returns what they posted, logged and threw. Nothing
  // is kept between calls, so a later state of a page is reached by running all its scripts again.
  // With has_ipc false the page starts without the message channel.
  static PageRun run_page(std::string_view href, const std::vector<std::string>& scripts, bool has_ipc = true) {
    static int counter = 0;
    // The process id keeps test processes that run side by side apart, and the counter keeps the
    // runs within one process apart: process 4711 writes vidloom-page-case-4711-1.json, then
    // vidloom-page-case-4711-2.json.
    const auto path = std::filesystem::temp_directory_path() /
                      ("vidloom-page-case-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".json");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before node opens it. Passing the scripts in a file also keeps their quotes away from the
    // shell.
    std::ofstream(path) << Json{{"href", href}, {"scripts", scripts}, {"has_ipc", has_ipc}}.dump();

    // The shell splits the command line, so each path is quoted to stay one word when it contains
    // spaces.
    const std::string command =
        "'" + std::string(VIDLOOM_NODE) + "' '" + std::string(PAGE_SCRIPT_HARNESS) + "' '" + path.string() + "'";
    std::string output;
    // If the pipe cannot be opened, the output stays empty and is reported below as a missing
    // result. The exit status is not looked at; the printed JSON alone decides.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
      ::pclose(pipe);
    }
    // pclose() has waited for node to end by now, so the file is no longer needed.
    std::filesystem::remove(path);

    // With exceptions turned off, bad JSON comes back as a discarded value, which lets the failure
    // message show what the harness printed instead.
    const auto result = Json::parse(output, nullptr, false);
    if (result.is_discarded()) {
      // GoogleTest's fatal macros need a function that returns void, so this records a plain
      // failure and hands back an empty run. The calling test goes on with that.
      ADD_FAILURE() << "the harness printed no result: " << output;
      return {};
    }
    return {result["posted"].get<std::vector<std::string>>(), result["logged"],
            result["errors"].get<std::vector<std::string>>()};
  }

  // Runs the splash page with the driver script and lets the host answer what
  // it posts. The page is replayed from the start with the answers so far
  // added, until it posts nothing new: callback ids are handed out in call
  // order, so each replay posts the same messages as the one before.
  PageRun converse(const std::string& driver) {
    // Starts the list afresh. The host's answers are appended behind the driver as they come, so
    // after the call m_scripts holds the whole conversation and a test can run it again with more
    // scripts added.
    m_scripts = with(page_bridge_scripts(splash_config()), {driver});
    PageRun run;
    // Counts the messages the host has already dealt with. If the first run posts three and the
    // replay posts those three and a fourth, the host is handed just the fourth; otherwise it
    // would carry out the same command again in each round.
    std::size_t handled = 0;
    // The limit ends a conversation in which each answer leads to another message. Normally the
    // break below ends it, after a replay that already contains the last answers.
    for (int round = 0; round < 8; ++round) {
      run = run_page(kSplashAddress, m_scripts);
      if (run.posted.size() == handled) break;
      for (; handled < run.posted.size(); ++handled) {
        // The host's record grows through the whole conversation, so the scripts caused by this
        // one message are those from this index on.
        const auto before = m_host.evaluated.size();
        handle_page_message(run.posted[handled], m_context, m_host, m_listeners);
        for (auto i = before; i < m_host.evaluated.size(); ++i) {
          // A script meant for another window stays in the host's record but is not run, since the
          // page played here is the splash screen.
          if (m_host.evaluated[i].label == "splashscreen") m_scripts.push_back(m_host.evaluated[i].script);
        }
      }
    }
    return run;
  }

  std::regex m_pattern{"^https?://"};
  PageCommandContext m_context{
      .window_label = "splashscreen", .app_name = "Vidloom", .app_version = "1.2.2", .open_url_pattern = &m_pattern};
  RecordingPageHost m_host;
  // Kept across the rounds of converse(). As a replayed message is not handled twice, a listener
  // is not registered again with each replay.
  PageEventListeners m_listeners;
  std::vector<std::string> m_scripts;  // what the last conversation ran
};

// typeof gives "undefined" for a name that does not exist, where reading the name would throw. The
// same report can therefore run in pages with and without the bridge.
constexpr std::string_view kReportGlobals = R"js(log({
  post: typeof __vidloom_post_message,
  metadata: typeof __vidloom_metadata === "object" ? __vidloom_metadata : null,
  marker: typeof __vidloom_pattern === "object" ? [__vidloom_pattern.pattern, Object.isFrozen(__vidloom_pattern)] : null,
  send: typeof __vidloom_send_command,
  api: typeof __VIDLOOM__,
  listen: typeof __vidloom_listen,
  invoke: typeof __vidloom_invoke,
  callback: typeof __vidloom_callback,
  dispatch: typeof __vidloom_dispatch_event,
  prototype_frozen: Object.isFrozen(Object.prototype)
});)js";

// Shared by the tests for local and for other origins, since both kinds of page are expected to
// see the same metadata.
const Json kMetadata = {{"windows", {{{"label", "main"}}, {{"label", "splashscreen"}}}},
                        {"current", {{"label", "splashscreen"}}}};

// The engine's transport stands in as `window.engine`; the page tries to
// take the channel over, and then to swap the transport under it.
TEST_F(PageScriptsTest, TheChannelPostsTextsOverTheTransportItFoundAndCannotBeReplaced) {
  const std::string engine = R"js(window.engine = { postMessage: function (text) { log(['engine', text]); } };)js";
  const std::string page = R"js(
    window.ipc.postMessage(42);
    window.ipc = { postMessage: function () { log('taken'); } };
    try { Object.defineProperty(window, 'ipc', { value: null }); } catch (e) { log('redefine refused'); }
    try { window.ipc.postMessage = function () { log('replaced'); }; } catch (e) {}
    window.engine = { postMessage: function () { log('swapped'); } };
    window.ipc.postMessage('after');
    const descriptor = Object.getOwnPropertyDescriptor(window, 'ipc');
    log([descriptor.writable, descriptor.configurable, descriptor.enumerable, Object.isFrozen(window.ipc)]);
  )js";
  // The page starts without a channel, so the one under test is the one that page_channel_script()
  // builds on window.engine.
  const auto run =
      run_page("https://www.example.com/", {engine, page_channel_script("window.engine"), page}, /*has_ipc=*/false);
  // The text after << is evaluated just when the check fails, so front() is not called on an empty
  // list. The same form is used in the tests below.
  ASSERT_TRUE(run.errors.empty()) << run.errors.front();
  // The number 42 arrives as the text "42". Neither "taken" nor "replaced" nor "swapped" appears:
  // the assignments have no effect, and "after" still goes through the first transport, which the
  // channel kept for itself.
  const Json expected = Json::array({Json::array({"engine", "42"}), "redefine refused",
                                     Json::array({"engine", "after"}), Json::array({false, false, false, true})});
  EXPECT_EQ(run.logged, expected);
}

TEST_F(PageScriptsTest, LocalPageGetsTheWholeBridgeAndAnnouncesItself) {
  // A different path and even a port still count as local, although the configured origin names
  // neither.
  for (std::string href :
       {"vidloom://localhost/splashscreen.html", "vidloom://localhost/", "vidloom://localhost:9/x"}) {
    SCOPED_TRACE(href);
    const auto run = run_page(href, with(page_bridge_scripts(splash_config()), {std::string(kReportGlobals)}));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    const Json expected = {{"post", "function"},       {"metadata", kMetadata},  {"marker", {"direct", true}},
                           {"send", "function"},       {"api", "object"},        {"listen", "function"},
                           {"invoke", "function"},     {"callback", "function"}, {"dispatch", "function"},
                           {"prototype_frozen", false}};
    EXPECT_EQ(run.logged, Json::array({expected}));

    // The notification-permission query, then the page-loaded notice.
    const auto posted = run.posted_json();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(run.commands(), std::vector<std::string>{"notification.is_permission_granted"});
    EXPECT_EQ(posted[1], (Json{{"kind", "page_loaded"}, {"url", href}}));
  }
}

// The first and third addresses begin with the local origin's text but continue the host name, so
// a plain prefix comparison would wrongly accept them. The others have the wrong scheme or the
// wrong host.
TEST_F(PageScriptsTest, OtherOriginsGetOnlyThePostFunctionAndTheMetadata) {
  for (std::string href : {"https://www.youtube.com/", "vidloom://localhost.example.com/", "vidloom://localhostx/",
                           "http://localhost/", "vidloom://other/"}) {
    SCOPED_TRACE(href);
    const auto run = run_page(href, with(page_bridge_scripts(splash_config()), {std::string(kReportGlobals)}));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    const Json expected = {{"post", "function"},       {"metadata", kMetadata},   {"marker", nullptr},
                           {"send", "undefined"},      {"api", "undefined"},      {"listen", "undefined"},
                           {"invoke", "undefined"},    {"callback", "undefined"}, {"dispatch", "undefined"},
                           {"prototype_frozen", false}};
    EXPECT_EQ(run.logged, Json::array({expected}));
    // Not even the page-loaded notice is posted from such a page, although it does have the post
    // function.
    EXPECT_TRUE(run.posted.empty());
  }
}

TEST_F(PageScriptsTest, ConfigurationFlagsChooseThePrototypeFreezeAndTheInterfaceObject) {
  struct Case {
    bool freeze;
    bool api;
  };
  // The fourth combination, no freeze but with the interface object, is what the default
  // configuration gives and is covered by the local page test above.
  for (auto c : {Case{true, true}, Case{false, false}, Case{true, false}}) {
    SCOPED_TRACE(::testing::Message() << "freeze " << c.freeze << ", api " << c.api);
    auto config = splash_config();
    config.freeze_object_prototype = c.freeze;
    config.global_page_api = c.api;
    const auto run = run_page(kSplashAddress, with(page_bridge_scripts(config), {std::string(kReportGlobals)}));
    ASSERT_EQ(run.logged.size(), 1u);
    EXPECT_EQ(run.logged[0]["prototype_frozen"], c.freeze);
    EXPECT_EQ(run.logged[0]["api"], c.api ? "object" : "undefined");
    // Turning the interface object off removes __VIDLOOM__ alone; the functions beneath it and the
    // permission query at load remain.
    EXPECT_EQ(run.logged[0]["invoke"], "function");
    EXPECT_EQ(run.commands(), std::vector<std::string>{"notification.is_permission_granted"});
  }
}

TEST_F(PageScriptsTest, WithoutTheChannelThePageLoadedNoticeWaitsForTheContent) {
  const auto scripts = page_bridge_scripts(splash_config());
  const auto before = run_page(kSplashAddress, scripts, false);
  EXPECT_TRUE(before.posted.empty());
  EXPECT_TRUE(before.errors.empty()) << before.errors.front();

  const auto after =
      run_page(kSplashAddress, with(scripts, {"installIpc(); fireDocumentEvent('DOMContentLoaded', {});"}), false);
  // Just the notice arrives. The permission query that the page makes at load found no channel,
  // and it is not sent later.
  ASSERT_EQ(after.posted.size(), 1u);
  EXPECT_EQ(Json::parse(after.posted[0]), (Json{{"kind", "page_loaded"}, {"url", kSplashAddress}}));
}

// Covers an answer, a refusal and a command the host does not know, then an event that the page
// sends to itself. The third promise settles neither way, so neither of its two texts is in the
// expected log.
TEST_F(PageScriptsTest, CommandsGoToTheHostAndItsAnswersComeBack) {
  const auto run = converse(R"js(
    __VIDLOOM__.app.name().then(function (name) { log(["name", name]); });
    __VIDLOOM__.window.close().catch(function (error) { log(["close", error.message]); });
    __VIDLOOM__.invoke("clipboard", "read").then(function () { log("unknown answered"); },
                                                 function () { log("unknown refused"); });
    __VIDLOOM__.event.listen("ping", function (event) { log(["ping", event.payload]); })
      .then(function () { return __VIDLOOM__.event.emit("ping", { n: 1 }); })
      .then(function () { log("emitted"); });
  )js");
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_EQ(run.logged, Json::parse(R"([["name", "Vidloom"], ["close", "window > close not allowed"],
                                        ["ping", {"n": 1}], "emitted"])"));
  // The emitted event also went to the main window, whose website has no
  // dispatcher to receive it.
  EXPECT_TRUE(std::ranges::any_of(m_host.evaluated, [](auto& e) { return e.label == "main"; }));
}

// click() returns whether the bridge called preventDefault(), that is, whether it took the link
// over. The target is compared without regard to case, as "_BLANK" shows, and "_self" or an
// address outside the web is left to the page.
TEST_F(PageScriptsTest, NewWindowLinksWithAWebAddressOpenInTheDefaultBrowser) {
  const auto run = converse(R"js(
    function click(href, target) {
      var event = {
        defaultPrevented: false, button: 0, prevented: false,
        target: { closest: function () { return { href: href, target: target }; } },
        preventDefault: function () { this.prevented = true; }
      };
      fireDocumentEvent("click", event);
      return event.prevented;
    }
    log([click("https://www.youtube.com/about", "_blank"), click("http://example.com/", "_BLANK"),
         click("https://example.com/", "_self"), click("mailto:me@example.com", "_blank"),
         click("javascript:void 0", "_blank")]);
  )js");
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_EQ(run.logged, Json::parse("[[true, true, false, false, false]]"));
  // Exactly the two links that were taken over reach the host, in click order.
  EXPECT_EQ(m_host.opened, (std::vector<std::string>{"https://www.youtube.com/about", "http://example.com/"}));
}

TEST_F(PageScriptsTest, DragRegionsNotificationsAlertAndConfirmGoThroughRefusedCommands) {
  const auto run = converse(R"js(
    function mousedown(isRegion) {
      fireDocumentEvent("mousedown", {
        buttons: 1,
        target: { hasAttribute: function (name) { return isRegion && name === "data-vidloom-drag-region"; } },
        preventDefault: function () {}
      });
    }
    mousedown(true);
    mousedown(false);
    alert("hello");
    log(["confirm", confirm("Sure?")]);
    new Notification("Title", { body: "Body" });
    Notification.requestPermission().then(function (answer) {
      log(["permission", answer, Notification.permission]);
    });
  )js");
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  // Two mouse presses give one start_dragging, because the second is not on a drag region.
  EXPECT_EQ(run.commands(),
            (std::vector<std::string>{"notification.is_permission_granted", "window.start_dragging", "dialog.message",
                                      "dialog.confirm", "notification.notify", "notification.request_permission"}));
  // confirm() returns false, and the refused permission request comes back as "denied" both from
  // the promise and in Notification.permission.
  EXPECT_EQ(run.logged, Json::parse(R"([["confirm", false], ["permission", "denied", "denied"]])"));
}

// The conversation is held for its side effect: it leaves in m_scripts the listeners together with
// the host's answers, and the run below adds the events to that.
TEST_F(PageScriptsTest, EventsReachTheListenersForTheirWindow) {
  (void)converse(R"js(
    __vidloom_listen("window:resized", function (event) { log(["any", event.payload]); });
    __vidloom_listen("window:resized", function (event) { log(["main only", event.payload]); }, "main");
  )js");
  const auto run = run_page(
      kSplashAddress,
      with(m_scripts, {window_event_script(WindowEvent::resized, "splashscreen", resized_payload(800, 600)),
                       page_event_script("window:resized", "{}"), page_event_script("window:resized", "not json"),
                       window_event_script(WindowEvent::moved, "splashscreen", moved_payload(1, 2))}));
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  // The first event names the splash screen, so the listener for "main" does not hear it. The
  // second names no window and reaches both with {}. The payload that is not JSON is dropped
  // without an error, and nobody listens for the move.
  EXPECT_EQ(run.logged, Json::parse(R"([["any", {"width": 800, "height": 600}], ["any", {}], ["main only", {}]])"));
}

// Removing "main" keeps the order of the other two, and a label that is not in the list changes
// nothing.
TEST_F(PageScriptsTest, ClosedWindowLeavesTheMetadata) {
  auto config = splash_config();
  config.window_labels = {"main", "splashscreen", "about"};
  const auto run =
      run_page(kSplashAddress,
               with(page_bridge_scripts(config),
                    {window_removed_script("main"), window_removed_script("nowhere"), "log(__vidloom_metadata);"}));
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_EQ(run.logged, Json::parse(R"([{"windows": [{"label": "splashscreen"}, {"label": "about"}],
                                         "current": {"label": "splashscreen"}}])"));
}

// The host may send scripts to a window that shows a website, so each must check for the bridge
// before using it. The last log shows that none of them stopped the page.
TEST_F(PageScriptsTest, HostScriptsDoNothingInAPageWithoutTheBridge) {
  const auto run = run_page("https://www.youtube.com/",
                            {page_event_script("window:focus", "null"), window_removed_script("splashscreen"),
                             page_callback_script(1, "true"), "log('still running');"});
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_EQ(run.logged, Json::array({"still running"}));
}

TEST_F(PageScriptsTest, TextsFromOutsideStayData) {
  // Pasted unescaped between quotes, this label would end the string and call log("injected"). The
  // other label holds a closing script tag and U+2028, a line separator that older JavaScript does
  // not accept inside a string.
  const std::string label = "x\"); log(\"injected\"); (\"";
  auto config = splash_config();
  config.window_labels = {label, "</script>\u2028"};
  const auto run = run_page(kSplashAddress, with(page_bridge_scripts(config),
                                                 {page_event_script(label, "null", label), window_removed_script(label),
                                                  "log(__vidloom_metadata.windows.length);"}));
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  // One of the two windows is left, so the awkward label came through unchanged and matched itself
  // on removal, and "injected" was not logged.
  EXPECT_EQ(run.logged, Json::array({1}));
}

// The guard comes before everything it protects, and the parts it installs
// come in their fixed order.
TEST(PageBridgeScripts, LocalScriptInstallsItsPartsInOrder) {
  // This test reads the script texts alone and so runs without node. The freeze is turned on
  // because it is one of the parts looked for.
  auto config = splash_config();
  config.freeze_object_prototype = true;
  const auto scripts = page_bridge_scripts(config);
  // The first two scripts serve pages of any origin; the third holds what is reserved for local
  // ones.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_NE(scripts[0].find("__vidloom_post_message"), std::string::npos);
  EXPECT_NE(scripts[1].find("__vidloom_metadata"), std::string::npos);

  const auto& local = scripts[2];
  const std::vector<std::string> parts{"\"vidloom://localhost\"",
                                       "window.location.origin",
                                       "Object.freeze(Object.prototype)",
                                       "define(\"__vidloom_pattern\"",
                                       "define(\"__vidloom_send_command\"",
                                       "define(\"__VIDLOOM__\"",
                                       "define(\"__vidloom_listen\"",
                                       "define(\"__vidloom_callback\"",
                                       "define(\"__vidloom_invoke\"",
                                       "\"click\"",
                                       "data-vidloom-drag-region",
                                       "\"Notification\"",
                                       "window.alert",
                                       "window.confirm",
                                       "define(\"__vidloom_dispatch_event\"",
                                       "kind: \"page_loaded\""};
  // Each search starts where the part before was found, so a part that stands too early is missed.
  // If window.confirm came before window.alert alone, the search from window.alert on would find
  // nothing.
  std::size_t at = 0;
  for (const auto& part : parts) {
    SCOPED_TRACE(part);
    const auto found = local.find(part, at);
    ASSERT_NE(found, std::string::npos);
    at = found;
  }
}

}  // namespace
}  // namespace vidloom
