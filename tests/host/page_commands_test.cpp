/*
 * Passes page messages to handle_page_message() and compares what the recording host was asked to
 * do with what is expected. A message names a module and a command and carries two callback ids;
 * the handler replies by having the host evaluate a script that calls one of them in the asking
 * window. Replies pile up in m_host.evaluated, so a test that sends several messages clears it
 * before it asks for the only reply. The listeners also last from one message to the next, which
 * the listen and unlisten tests depend on.
 */
#include "host/page_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "content/page_bridge.hpp"
#include "tests/host/recording_page_host.hpp"

namespace vidloom {
namespace {

using Json = nlohmann::json;
using testing::RecordingPageHost;

// The two ids differ, so comparing a reply also shows whether the command was answered or refused.
constexpr std::uint64_t kResolve = 7;
constexpr std::uint64_t kReject = 8;

// Builds a well-formed message. Tests that need missing, wrong or unusual callback ids write the
// JSON out by hand.
std::string invoke(std::string_view module, std::string_view command, Json args = Json::object()) {
  return Json{{"kind", "invoke"}, {"module", module},    {"command", command},
              {"args", args},     {"resolve", kResolve}, {"reject", kReject}}
      .dump();
}

// Uses page_callback_script() for the expected text, so the tests compare callback id and value
// and do not depend on how the script is worded.
std::string answered(const Json& value) {
  return page_callback_script(kResolve, value.dump());
}
// The error is encoded as a JSON text, so quotes and backquotes in it need no care here.
std::string refused(std::string_view text) {
  return page_callback_script(kReject, Json(text).dump());
}

class PageCommandsTest : public ::testing::Test {
 protected:
  // Makes a new context for each message so that the asking window can change, while the host and
  // the listeners stay the same.
  void handle(std::string_view message, std::string_view from = "splashscreen") {
    PageCommandContext context{.window_label = std::string(from),
                               .app_name = "Vidloom",
                               .app_version = "1.2.2",
                               .open_url_pattern = &m_pattern};
    handle_page_message(message, context, m_host, m_listeners);
  }

  // The one script the last message made the host evaluate in the page.
  std::string only_reply() {
    EXPECT_EQ(m_host.evaluated.size(), 1u);
    // The EXPECT above does not stop the function, and back() on an empty vector is undefined, so
    // a missing reply returns an empty text.
    if (m_host.evaluated.empty()) return {};
    EXPECT_EQ(m_host.evaluated.back().label, "splashscreen");
    return m_host.evaluated.back().script;
  }

  std::regex m_pattern{"^https?://"};
  RecordingPageHost m_host;
  PageEventListeners m_listeners;
};

struct AnsweredCase {
  std::string name;
  std::string message;
  Json value;
  // Only the case with the largest callback id sets this; the others use the id that invoke()
  // writes.
  std::uint64_t resolve = kResolve;
};

// An app name question whose arguments hold `arrays` nested arrays: with the
// message and its arguments, the innermost array is `arrays + 1` levels deep.
std::string nested_message(std::size_t arrays) {
  // The ids 7 and 8 are kResolve and kReject written out. With arrays = 2 the arguments read
  // {"x":[[]]}.
  return R"({"kind":"invoke","module":"app","command":"name","resolve":7,"reject":8,"args":{"x":)" +
         std::string(arrays, '[') + std::string(arrays, ']') + "}}";
}

// The largest callback id a page number holds exactly.
constexpr std::uint64_t kLargestCallbackId = (std::uint64_t{1} << 53) - 1;

// Without a label a window query is about the asking window; with one it is about the window
// named, as the two different sizes show.
TEST_F(PageCommandsTest, EnabledQueriesAnswerWithTheirValue) {
  // The case with 63 nested arrays is the deepest that is still answered; with 64 the message is
  // dropped, as a later test shows. The largest id is 2^53 - 1 = 9007199254740991.
  const std::vector<AnsweredCase> cases{
      {"app name", invoke("app", "name"), "Vidloom"},
      {"app version", invoke("app", "version"), "1.2.2"},
      {"live window labels", invoke("window", "labels"), Json{"main", "splashscreen"}},
      {"own title", invoke("window", "title"), "Vidloom"},
      {"own size", invoke("window", "size"), Json{{"width", 600}, {"height", 400}}},
      {"other window's size", invoke("window", "size", {{"label", "main"}}), Json{{"width", 1600}, {"height", 900}}},
      {"other window's position", invoke("window", "position", {{"label", "main"}}), Json{{"x", 160}, {"y", 90}}},
      {"scale factor", invoke("window", "scale_factor", {{"label", "main"}}), 2.0},
      {"visible", invoke("window", "is_visible"), true},
      {"hidden main window", invoke("window", "is_visible", {{"label", "main"}}), false},
      {"focused", invoke("window", "is_focused"), true},
      {"maximized", invoke("window", "is_maximized"), false},
      {"minimized", invoke("window", "is_minimized"), false},
      {"fullscreen", invoke("window", "is_fullscreen"), false},
      {"decorated", invoke("window", "is_decorated", {{"label", "main"}}), true},
      {"resizable", invoke("window", "is_resizable"), false},
      {"null args count as none", invoke("app", "name", nullptr), "Vidloom"},
      {"notification permission query", invoke("notification", "is_permission_granted"), false},
      {"nested as deep as is kept", nested_message(63), "Vidloom"},
      {"largest exact callback id",
       R"({"kind":"invoke","module":"app","command":"name","resolve":9007199254740991,"reject":8})", "Vidloom",
       kLargestCallbackId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // only_reply() expects exactly one script, so the reply to the previous case has to go first.
    m_host.evaluated.clear();
    handle(c.message);
    EXPECT_EQ(only_reply(), page_callback_script(c.resolve, c.value.dump()));
  }
}

// These messages are well formed enough to be answered, so the page's promise is rejected with a
// text that names the command and the argument at fault.
TEST_F(PageCommandsTest, RefusedCommandsAnswerWithTheirError) {
  struct Case {
    std::string name;
    std::string message;
    std::string error;
  };
  // The plug-in case is built by hand because it carries `plugin` in place of `module`. An unknown
  // plug-in gets an answer, while an unknown module is dropped in silence.
  const std::vector<Case> cases{
      {"window of another name", invoke("window", "title", {{"label", "nowhere"}}), "window nowhere not found"},
      {"plug-in command",
       Json{
           {"kind", "invoke"}, {"plugin", "clipboard"}, {"command", "read"}, {"resolve", kResolve}, {"reject", kReject}}
           .dump(),
       "plugin clipboard not found"},
      {"arguments not an object", invoke("window", "title", "main"),
       "invalid arguments for window > title: the arguments must be an object"},
      {"label not a text", invoke("window", "title", {{"label", 3}}),
       "invalid arguments for window > title: `label` must be a text"},
      {"question without a message", invoke("dialog", "ask"),
       "invalid arguments for dialog > ask: `message` is required"},
      {"listen without an event", invoke("event", "listen"),
       "invalid arguments for event > listen: `event` is required"},
      {"listen to the empty event", invoke("event", "listen", {{"event", ""}}),
       "invalid arguments for event > listen: `event` must not be empty"},
      {"unlisten without an id", invoke("event", "unlisten", {{"event", "x"}}),
       "invalid arguments for event > unlisten: `id` must be a listener id"},
      {"emit to a non-text target", invoke("event", "emit", {{"event", "x"}, {"target", true}}),
       "invalid arguments for event > emit: `target` must be a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_host.evaluated.clear();
    handle(c.message);
    EXPECT_EQ(only_reply(), refused(c.error));
  }
}

// The refusal has to come before the arguments are looked at: otherwise the second argument value
// would give an "invalid arguments" error instead.
TEST_F(PageCommandsTest, DisabledCommandsAreNotAllowedWhateverTheirArguments) {
  const std::vector<std::pair<std::string, std::string>> disabled{
      {"window", "create"},
      {"window", "show"},
      {"window", "hide"},
      {"window", "close"},
      {"window", "center"},
      {"window", "set_position"},
      {"window", "set_size"},
      {"window", "set_title"},
      {"window", "maximize"},
      {"window", "minimize"},
      {"window", "set_decorations"},
      {"window", "print"},
      {"window", "set_icon"},
      {"window", "set_skip_taskbar"},
      {"window", "set_cursor_icon"},
      {"window", "start_dragging"},
      {"dialog", "open"},
      {"dialog", "save"},
      {"dialog", "message"},
      {"dialog", "confirm"},
      {"notification", "notify"},
      {"notification", "request_permission"},
      {"shell", "execute"},
      {"shell", "spawn"},
  };
  for (const auto& [module, command] : disabled) {
    SCOPED_TRACE(module + " > " + command);
    // The first value is a proper but empty object, the second the wrong type; both must lead to
    // the same text.
    for (const Json& args : {Json::object(), Json("not an object")}) {
      m_host.evaluated.clear();
      handle(invoke(module, command, args));
      EXPECT_EQ(only_reply(), refused(module + " > " + command + " not allowed"));
    }
  }
  // A refused command must also have no effect, so no dialog was asked and no address opened.
  EXPECT_TRUE(m_host.questions.empty());
  EXPECT_TRUE(m_host.opened.empty());
}

// Without two usable callback ids there is nobody to answer. Unknown kinds, modules and commands
// are dropped too, even when their ids are valid.
TEST_F(PageCommandsTest, MalformedAndUnknownMessagesAreDroppedUnanswered) {
  // 100000 levels would exhaust the stack of code that calls itself once per level, so the depth
  // has to be limited during parsing.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // 9007199254740992 is 2^53, one above kLargestCallbackId. From there on a page number can no
  // longer tell neighbours apart: 2^53 + 1 is stored as 2^53. The limit holds for both callbacks,
  // so each has its own case.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"not JSON", "{\"kind\":"},
      {"empty", ""},
      {"invalid UTF-8", "{\"kind\":\"invoke\",\"module\":\"app\",\"command\":\"\xff\",\"resolve\":1,\"reject\":2}"},
      {"an array", "[1,2]"},
      {"no kind", R"({"module":"app","command":"name","resolve":1,"reject":2})"},
      {"unknown kind", R"({"kind":"shout","module":"app","command":"name","resolve":1,"reject":2})"},
      {"no callbacks", R"({"kind":"invoke","module":"app","command":"name"})"},
      {"negative callback", R"({"kind":"invoke","module":"app","command":"name","resolve":-1,"reject":2})"},
      {"callback beyond exact page numbers",
       R"({"kind":"invoke","module":"app","command":"name","resolve":9007199254740992,"reject":2})"},
      {"text callback", R"({"kind":"invoke","module":"app","command":"name","resolve":"1","reject":2})"},
      {"module not a text", R"({"kind":"invoke","module":1,"command":"name","resolve":1,"reject":2})"},
      {"unknown module", invoke("clipboard", "read")},
      {"unknown command", invoke("window", "set_fullscreen")},
      {"plug-in name not a text", R"({"kind":"invoke","plugin":5,"command":"x","resolve":1,"reject":2})"},
      {"nested too deep",
       R"({"kind":"invoke","module":"app","command":"name","resolve":1,"reject":2,"args":)" + deep + "}"},
      {"nested one level deeper than is kept", nested_message(64)},
      {"reject callback beyond exact page numbers",
       R"({"kind":"invoke","module":"app","command":"name","resolve":1,"reject":9007199254740992})"},
      {"internal mouse notice", "__WEBVIEW_MOUSE_MOVE__"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    handle(message);
  }
  // Nothing is cleared between the cases, so one check at the end covers them all.
  EXPECT_TRUE(m_host.evaluated.empty());
}

TEST_F(PageCommandsTest, OpensOnlyAddressesMatchingThePattern) {
  struct Case {
    std::string address;
    bool opens;
  };
  // The pattern is anchored at the start, so a leading space is enough to refuse an otherwise good
  // address.
  const std::vector<Case> cases{
      {"https://www.youtube.com/watch?v=1", true},
      {"http://example.com/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {" https://example.com/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    m_host.evaluated.clear();
    m_host.opened.clear();
    handle(invoke("shell", "open", {{"path", c.address}}));
    if (c.opens) {
      EXPECT_EQ(m_host.opened, std::vector<std::string>{c.address});
      // A command without a result is answered with null, so the page still learns that it has
      // finished.
      EXPECT_EQ(only_reply(), answered(nullptr));
    } else {
      // Refusing has two sides: the host is never asked to open the address, and the page is told
      // why.
      EXPECT_TRUE(m_host.opened.empty());
      EXPECT_EQ(only_reply(), refused(kAddressNotAllowed));
    }
  }
}

// The context is built here because handle() always sets a pattern. Without one even a plain web
// address is refused, so leaving the setting out closes the command instead of opening it to
// everything.
TEST_F(PageCommandsTest, WithoutAPatternNoAddressOpens) {
  PageCommandContext context{.window_label = "splashscreen", .app_name = "Vidloom", .app_version = "1.2.2"};
  handle_page_message(invoke("shell", "open", {{"path", "https://example.com/"}}), context, m_host, m_listeners);
  EXPECT_TRUE(m_host.opened.empty());
  EXPECT_EQ(only_reply(), refused(kAddressNotAllowed));
}

// The reply is held back until the host calls the question's answer function, so several questions
// can be open at once.
TEST_F(PageCommandsTest, YesNoQuestionIsAnsweredWhenTheUserAnswers) {
  handle(invoke("dialog", "ask", {{"message", "Update now?"}}));
  handle(invoke("dialog", "ask", {{"message", "Sure?"}, {"title", "Vidloom update"}}));
  ASSERT_EQ(m_host.questions.size(), 2u);
  // Asking alone must not reply, or the page would go on before the user has chosen.
  EXPECT_TRUE(m_host.evaluated.empty());
  EXPECT_EQ(m_host.questions[0].owner_label, "splashscreen");
  // The first message gave no title, so the question carries "Vidloom"; the second keeps its own.
  EXPECT_EQ(m_host.questions[0].title, "Vidloom");
  EXPECT_EQ(m_host.questions[0].message, "Update now?");
  EXPECT_EQ(m_host.questions[1].title, "Vidloom update");

  // Answered in reverse order, so the replies follow the user and not the order of asking. Both
  // messages carry the same callback ids, and only the values false and true tell the replies
  // apart.
  m_host.questions[1].answer(false);
  m_host.questions[0].answer(true);
  ASSERT_EQ(m_host.evaluated.size(), 2u);
  EXPECT_EQ(m_host.evaluated[0].script, answered(false));
  EXPECT_EQ(m_host.evaluated[1].script, answered(true));
}

TEST_F(PageCommandsTest, EmitWithoutTargetReachesEveryLiveWindow) {
  handle(invoke("event", "emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}));
  // The order counts: every window gets the event first, the asking window included, and the
  // answer to emit comes last.
  const std::vector<RecordingPageHost::Evaluated> expected{
      {"main", page_event_script("ping", R"({"n":1})")},
      {"splashscreen", page_event_script("ping", R"({"n":1})")},
      {"splashscreen", answered(nullptr)},
  };
  EXPECT_EQ(m_host.evaluated, expected);
  // The program's own subscribers hear it too.
  EXPECT_EQ(m_host.emitted, std::vector<std::string>{R"(ping||{"n":1})"});
}

// A message without a payload delivers null. A target that is not a live window is no error: the
// second emit reaches nobody and is still answered.
TEST_F(PageCommandsTest, EmitToATargetReachesOnlyThatWindow) {
  handle(invoke("event", "emit", {{"event", "ping"}, {"target", "main"}}));
  handle(invoke("event", "emit", {{"event", "ping"}, {"target", "gone"}}));
  const std::vector<RecordingPageHost::Evaluated> expected{
      {"main", page_event_script("ping", "null", "main")},
      {"splashscreen", answered(nullptr)},
      {"splashscreen", answered(nullptr)},
  };
  EXPECT_EQ(m_host.evaluated, expected);
}

TEST_F(PageCommandsTest, CloseRequestedListenerIsSeenUntilRemoved) {
  const auto close_requested = std::string(page_event_name(WindowEvent::close_requested));
  handle(invoke("event", "listen", {{"event", close_requested}}));
  const auto reply = only_reply();
  EXPECT_TRUE(m_listeners.window_listens("splashscreen", close_requested));
  // The listener belongs to the window that asked, so the same event in the main window has none.
  EXPECT_FALSE(m_listeners.window_listens("main", close_requested));

  // The reply carries the listener id the page hands back to unlisten.
  std::uint64_t id = 0;
  // The id is known only from the reply script, so the expected reply is built for 1 to 9 and
  // compared. An id of 0 at the end means that none matched.
  for (std::uint64_t candidate = 1; candidate < 10; ++candidate) {
    if (reply == answered(candidate)) id = candidate;
  }
  ASSERT_NE(id, 0u);
  // The event and the id are right but the message comes from the main window, so the listener has
  // to stay.
  handle(invoke("event", "unlisten", {{"event", close_requested}, {"id", id}}), "main");
  EXPECT_TRUE(m_listeners.window_listens("splashscreen", close_requested)) << "another window cannot remove it";
  handle(invoke("event", "unlisten", {{"event", close_requested}, {"id", id}}));
  EXPECT_FALSE(m_listeners.window_listens("splashscreen", close_requested));
}

// A page that loads anew has lost its callbacks, so listeners kept from the old document would
// stand for functions that are gone.
TEST_F(PageCommandsTest, NewDocumentDropsTheListenersOfTheOldOne) {
  handle(invoke("event", "listen", {{"event", "window:close-requested"}}));
  ASSERT_TRUE(m_listeners.window_listens("splashscreen", "window:close-requested"));
  // Removes the reply to listen, so the last check sees only what the page-loaded notice caused,
  // which is nothing: a notice carries no callbacks.
  m_host.evaluated.clear();
  handle(R"({"kind":"page_loaded","url":"vidloom://localhost/splashscreen.html"})");
  EXPECT_FALSE(m_listeners.window_listens("splashscreen", "window:close-requested"));
  EXPECT_TRUE(m_host.evaluated.empty());
}

}  // namespace
}  // namespace vidloom
