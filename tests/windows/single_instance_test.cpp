// The one instance in the session: a later start hands its arguments to the
// running instance's window; a given-up instance is no longer found.
#include "host/win32/single_instance.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vidloom::win32 {
namespace {

// A name of this test run's own, so that runs side by side do not meet.
std::wstring test_identifier(const wchar_t* name) {
  // Two live processes never share a process id, which keeps runs apart; `name` does the same for
  // the tests within one run.
  return std::wstring(L"com.vidloom.test.") + name + L"." + std::to_wstring(GetCurrentProcessId());
}

TEST(SingleInstance, ALaterStartHandsItsArgumentsToTheRunningInstance) {
  const std::wstring identifier = test_identifier(L"handover");
  std::vector<std::vector<std::string>> received;
  // No message loop runs in this test, so the callback must already have been called when the
  // later `claim` returns; the size checks below depend on that.
  SingleInstance running(identifier, [&](std::vector<std::string> arguments) { received.push_back(arguments); });
  ASSERT_EQ(running.claim({"ignored"}), InstanceClaim::first);
  EXPECT_TRUE(received.empty());

  SingleInstance later(identifier, [](std::vector<std::string>) { FAIL() << "the later start got arguments"; });
  // Text outside ASCII, an empty argument and one with a space: a transfer that split at spaces or
  // dropped empty entries would not come back as these four.
  const std::vector<std::string> arguments{"https://youtu.be/abc", "é", "", "a b"};
  EXPECT_EQ(later.claim(arguments), InstanceClaim::handed_over);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], arguments);

  // A start without arguments still has to reach the running instance: the callback is called with
  // an empty list, which takes `received` from one entry to two.
  SingleInstance without_arguments(identifier, [](std::vector<std::string>) {});
  EXPECT_EQ(without_arguments.claim({}), InstanceClaim::handed_over);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(received[1].empty());
}

TEST(SingleInstance, AGivenUpInstanceLetsTheNextStartRunOnItsOwn) {
  const std::wstring identifier = test_identifier(L"given-up");
  int received = 0;
  SingleInstance old(identifier, [&](std::vector<std::string>) { ++received; });
  ASSERT_EQ(old.claim({}), InstanceClaim::first);
  old.give_up();
  // The second call checks that giving up twice does no harm.
  old.give_up();

  // `old` is still alive here, so its name must have been released by `give_up` and not by its
  // destructor.
  SingleInstance restarted(identifier, [&](std::vector<std::string>) { ++received; });
  EXPECT_EQ(restarted.claim({}), InstanceClaim::first);
  EXPECT_EQ(received, 0);
}

TEST(SingleInstance, AMessageOfAnotherShapeIsRefused) {
  const std::wstring identifier = test_identifier(L"refused");
  int received = 0;
  SingleInstance running(identifier, [&](std::vector<std::string>) { ++received; });
  ASSERT_EQ(running.claim({}), InstanceClaim::first);
  // A message-only window is not among the top-level windows, so the search has to name
  // HWND_MESSAGE as the parent.
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"VidloomInstance", identifier.c_str());
  ASSERT_NE(window, nullptr);

  char no_end[] = {'a', 'b'};
  struct Case {
    const char* name;
    ULONG_PTR kind;
    DWORD size;
    void* data;
  };
  // The last two rows share one kind and differ in their data: two bytes of which neither is NUL,
  // then a size of 4 with a null pointer.
  const Case cases[] = {
      {"another kind of block", 1, 0, nullptr},
      {"no closing NUL byte", 0x564c4131, sizeof no_end, no_end},
      {"a size without data", 0x564c4131, 4, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    COPYDATASTRUCT block{c.kind, c.size, c.data};
    // The window belongs to this thread, so SendMessageW calls its procedure directly and returns
    // that procedure's own answer.
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block)), FALSE);
  }
  EXPECT_EQ(received, 0);
}

}  // namespace
}  // namespace vidloom::win32
