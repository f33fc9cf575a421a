/*
 * Drives a WindowRegistry through the life of its windows and records what it asks of the native
 * layer. A close request or a release turns a live window into a released one and asks for its
 * native window to be dropped; a later destroyed report makes it gone. Once no window is left, an
 * exit with status 0 is requested. Listeners belong to one window and can veto a close request.
 */
#include "host/window_registry.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vidloom {
namespace {

// Records what the registry asks of the native layer.
class RecordingNative : public NativeWindows {
 public:
  // Does not report destruction back, so a dropped window stays released until the test itself
  // calls destroyed.
  void drop_native(WindowId id) override { dropped.push_back(id); }
  void request_exit(int status) override { exits.push_back(status); }

  std::vector<WindowId> dropped;
  std::vector<int> exits;
};

class WindowRegistryTest : public ::testing::Test {
 protected:
  // Declaration order matters: the registry is built on native, and the two identifiers come from
  // the registry. GoogleTest makes a new fixture for each test, so a test starts with two live
  // windows and empty records.
  RecordingNative native;
  WindowRegistry registry{native};
  WindowId main = registry.add("main");
  WindowId splash = registry.add("splashscreen");
};

TEST_F(WindowRegistryTest, IdentifiersAreDistinctAndNonZero) {
  std::set<std::uint64_t> seen{main.value, splash.value};
  for (int i = 0; i < 100; ++i) seen.insert(registry.add("extra").value);
  // The 2 fixture windows and the 100 added here make 102, so windows sharing the label "extra"
  // still get their own identifiers.
  EXPECT_EQ(seen.size(), 102u);
  EXPECT_FALSE(seen.contains(0));
}

TEST_F(WindowRegistryTest, FindsLiveWindowsByLabel) {
  EXPECT_EQ(registry.find_live("main"), main);
  EXPECT_EQ(registry.find_live("splashscreen"), splash);
  EXPECT_EQ(registry.find_live("other"), std::nullopt);
}

TEST_F(WindowRegistryTest, CloseRequestReleasesThenDestructionRemoves) {
  registry.close_requested(splash);
  EXPECT_EQ(registry.state(splash), WindowState::released);
  EXPECT_EQ(native.dropped, std::vector<WindowId>{splash});
  // A released window is still in the registry but can no longer be found.
  EXPECT_EQ(registry.find_live("splashscreen"), std::nullopt);

  registry.destroyed(splash);
  EXPECT_EQ(registry.state(splash), WindowState::gone);
  // The hidden main window is still live, so the program goes on.
  EXPECT_TRUE(native.exits.empty());
}

TEST_F(WindowRegistryTest, ExitIsRequestedOnceWhenTheLastWindowIsDestroyed) {
  registry.release(splash);
  registry.destroyed(splash);
  registry.release(main);
  registry.destroyed(main);
  EXPECT_EQ(native.exits, std::vector<int>{0});
  EXPECT_TRUE(registry.empty());

  // Late reports about gone windows change nothing.
  registry.destroyed(main);
  registry.release(main);
  registry.close_requested(main);
  EXPECT_EQ(native.exits, std::vector<int>{0});
  // The two drops come from the first releases of splash and main; the late calls add none.
  EXPECT_EQ(native.dropped.size(), 2u);
}

TEST_F(WindowRegistryTest, ReleasingAGoneOrReleasedWindowDoesNothing) {
  registry.release(splash);
  registry.release(splash);
  registry.destroyed(splash);
  registry.release(splash);
  EXPECT_EQ(native.dropped, std::vector<WindowId>{splash});
}

TEST_F(WindowRegistryTest, DestructionWithoutCloseRequestRemovesTheWindow) {
  // A page's own window.close() destroys the native window directly.
  std::vector<WindowEvent> heard;
  registry.add_listener(main, [&](WindowNotice& notice) { heard.push_back(notice.event); });
  registry.destroyed(splash);
  registry.destroyed(main);
  // Destruction without a release sends the listener no close_requested, and there is no native
  // window left to drop. The exit still follows, because main was the last window.
  EXPECT_EQ(heard, std::vector<WindowEvent>{WindowEvent::destroyed});
  EXPECT_TRUE(native.dropped.empty());
  EXPECT_EQ(native.exits, std::vector<int>{0});
}

TEST_F(WindowRegistryTest, AListenerCanPreventTheClose) {
  bool prevent = true;
  int requests = 0;
  registry.add_listener(main, [&](WindowNotice& notice) {
    if (notice.event != WindowEvent::close_requested) return;
    ++requests;
    // The registry acts on this flag once the listener has returned. A veto leaves the window
    // live, so the next request asks the listener again.
    notice.prevent_default = prevent;
  });
  registry.close_requested(main);
  EXPECT_EQ(registry.state(main), WindowState::live);
  EXPECT_TRUE(native.dropped.empty());

  prevent = false;
  registry.close_requested(main);
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(native.dropped, std::vector<WindowId>{main});
}

TEST_F(WindowRegistryTest, ListenersHearOnlyTheirOwnWindow) {
  std::vector<std::string> heard;
  registry.add_listener(main, [&](WindowNotice& n) { heard.push_back("main:" + n.payload_json); });
  registry.add_listener(splash, [&](WindowNotice& n) { heard.push_back("splash:" + n.payload_json); });
  registry.notify(main, WindowEvent::resized, R"({"width":1,"height":2})");
  EXPECT_EQ(heard, std::vector<std::string>{R"(main:{"width":1,"height":2})"});
}

}  // namespace
}  // namespace vidloom
