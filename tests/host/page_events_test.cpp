/*
 * Calls the event names, the payload builders and the listener registry directly, without a host
 * or a page. Names and payloads are plain functions whose results the page reads as text and JSON.
 * The registry keeps the listening window, the event and the target of each listener, and gives
 * out the id that later removes it.
 */
#include "host/page_events.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

namespace vidloom {
namespace {

using Json = nlohmann::json;

TEST(PageEventNames, EveryWindowEventHasItsOwnName) {
  // The list is written by hand, so a new event has to be added here to be checked.
  const WindowEvent all[] = {
      WindowEvent::resized,         WindowEvent::moved,
      WindowEvent::close_requested, WindowEvent::destroyed,
      WindowEvent::focus,           WindowEvent::blur,
      WindowEvent::scale_changed,   WindowEvent::file_drop_hover,
      WindowEvent::file_drop,       WindowEvent::file_drop_cancelled,
      WindowEvent::theme_changed,
  };
  std::set<std::string_view> names;
  for (auto event : all) names.insert(page_event_name(event));
  // A set drops duplicates, so the sizes agree only if no two events share a name.
  EXPECT_EQ(names.size(), std::size(all));
  EXPECT_FALSE(names.contains("window:unknown"));
}

TEST(PageEventPayloads, AreTheJsonThePageReads) {
  struct Case {
    std::string name;
    std::string payload;
    Json expected;
  };
  // The payloads are compared after parsing, so spacing and the order of keys do not matter.
  // Quotes in a path have to survive the way there and back.
  const std::vector<Case> cases{
      {"resized", resized_payload(1920, 1080), {{"width", 1920}, {"height", 1080}}},
      {"moved to negative coordinates", moved_payload(-8, -31), {{"x", -8}, {"y", -31}}},
      {"scale change",
       scale_changed_payload(1.5, 2400, 1350),
       {{"scale_factor", 1.5}, {"size", {{"width", 2400}, {"height", 1350}}}}},
      {"no files", file_paths_payload({}), Json::array()},
      {"files", file_paths_payload({"/home/me/a b.mp4", "/tmp/\"quoted\""}),
       Json::array({"/home/me/a b.mp4", "/tmp/\"quoted\""})},
      {"light", theme_payload(Theme::light), "light"},
      {"dark", theme_payload(Theme::dark), "dark"},
      {"none", std::string(kNoPayload), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Json::parse(c.payload), c.expected);
  }
}

TEST(PageEventPayloads, FilePathsThatAreNotUtf8StillGiveValidJson) {
  // The byte E9 followed by a full stop is not valid UTF-8. It is replaced by U+FFFD, the bytes EF
  // BF BD, where a strict dump of the path would throw.
  const auto payload = file_paths_payload({"/tmp/caf\xe9.txt"});
  ASSERT_TRUE(Json::accept(payload));
  EXPECT_EQ(Json::parse(payload), Json::array({"/tmp/caf\xef\xbf\xbd.txt"}));
}

TEST(PageEventListenersTest, AWindowListensForItselfOrForAnyWindow) {
  struct Case {
    std::string name;
    std::string listening_window;
    std::string target;
    bool splash_listens;
  };
  // An empty target means any window. What decides is both where the listener lives and whom it
  // listens for, so a listener in the main window never counts for the splash screen, even when it
  // names it.
  const std::vector<Case> cases{
      {"global listener in the window", "splashscreen", "", true},
      {"listener for the window itself", "splashscreen", "splashscreen", true},
      {"listener in the window for another window", "splashscreen", "main", false},
      {"listener in another window", "main", "", false},
      {"listener in another window for this one", "main", "splashscreen", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageEventListeners listeners;
    (void)listeners.listen(c.listening_window, "window:close-requested", c.target);
    EXPECT_EQ(listeners.window_listens("splashscreen", "window:close-requested"), c.splash_listens);
    // A listener for one event must not count for another.
    EXPECT_FALSE(listeners.window_listens("splashscreen", "window:moved"));
  }
}

TEST(PageEventListenersTest, ForgettingAWindowDropsOnlyItsListeners) {
  PageEventListeners listeners;
  // Two listeners with equal arguments stay separate entries with their own ids, so removing one
  // leaves the other.
  const auto first = listeners.listen("splashscreen", "window:close-requested", "");
  const auto second = listeners.listen("splashscreen", "window:close-requested", "");
  (void)listeners.listen("main", "window:close-requested", "");
  EXPECT_NE(first, second);

  listeners.unlisten("splashscreen", first);
  EXPECT_TRUE(listeners.window_listens("splashscreen", "window:close-requested")) << "the second still listens";
  // An id that was never given out is ignored.
  listeners.unlisten("splashscreen", 999);

  listeners.forget_window("splashscreen");
  EXPECT_FALSE(listeners.window_listens("splashscreen", "window:close-requested"));
  EXPECT_TRUE(listeners.window_listens("main", "window:close-requested"));

  // Ids are never reused, so a stale id cannot remove a newer listener.
  const auto third = listeners.listen("splashscreen", "window:close-requested", "");
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  // The id of a listener forgotten with its window has no effect on the one added since.
  listeners.unlisten("splashscreen", second);
  EXPECT_TRUE(listeners.window_listens("splashscreen", "window:close-requested"));
}

}  // namespace
}  // namespace vidloom
