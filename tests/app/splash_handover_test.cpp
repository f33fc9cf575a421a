#include "app/splash_handover.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "tests/app/recording_window_operations.hpp"

namespace vidloom {
namespace {

using namespace std::chrono_literals;

class SplashHandoverTest : public ::testing::Test {
 protected:
  RecordingWindowOperations operations;
  WindowHandle splash{WindowId{2}, "splashscreen"};
  WindowHandle main{WindowId{1}, "main"};

  std::vector<std::string> call_names() const {
    std::vector<std::string> names;
    for (const auto& call : operations.calls) names.push_back(call.what);
    return names;
  }
};

TEST_F(SplashHandoverTest, WritesBothLinesThenClosesTheSplashBeforeShowingTheMainWindow) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  run_splash_handover(operations, splash, main, 1ms, out);
  std::rewind(out);
  char text[64] = {};
  const auto read = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text, read), "Initializing...\nDone initializing.\n");
  EXPECT_EQ(call_names(), (std::vector<std::string>{"close splashscreen", "show main"}));
}

TEST_F(SplashHandoverTest, AFailingOrMissingStandardOutputDoesNotStopTheHandover) {
  // Writes to /dev/full fail with ENOSPC; a pipe without reader fails with EPIPE.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  run_splash_handover(operations, splash, main, 1ms, full);
  std::fclose(full);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  std::FILE* broken = ::fdopen(ends[1], "w");
  ASSERT_NE(broken, nullptr);
  // Ignored for this write alone: the later cases of this process keep the default.
  const auto pipe_default = std::signal(SIGPIPE, SIG_IGN);
  run_splash_handover(operations, splash, main, 1ms, broken);
  std::fclose(broken);
  std::signal(SIGPIPE, pipe_default);

  run_splash_handover(operations, splash, main, 1ms, nullptr);
  EXPECT_EQ(call_names(), (std::vector<std::string>{"close splashscreen", "show main", "close splashscreen",
                                                    "show main", "close splashscreen", "show main"}));
}

TEST_F(SplashHandoverTest, StopsWhenTheCloseRequestCannotBePosted) {
  operations.loop_gone = true;
  run_splash_handover(operations, splash, main, 1ms, nullptr);
  EXPECT_EQ(call_names(), std::vector<std::string>{"close splashscreen"});
}

}  // namespace
}  // namespace vidloom
