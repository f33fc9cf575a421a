#include "app/startup_hook.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "app/input_guard_scripts.hpp"
#include "tests/app/recording_window_operations.hpp"

namespace vidloom {
namespace {

TEST(StartupHook, EvaluatesTheFourteenGuardsInOrderInTheMainWindowKeepsThemThenStartsTheHandover) {
  RecordingWindowOperations operations;
  ASSERT_TRUE(run_startup_hook(operations));
  ASSERT_EQ(operations.calls.size(), kInputGuardScripts.size() + 1);
  std::string all;
  for (std::size_t i = 0; i < kInputGuardScripts.size(); ++i) {
    EXPECT_EQ(operations.calls[i].what, "evaluate main");
    EXPECT_EQ(operations.calls[i].script, kInputGuardScripts[i]);
    all += std::string(kInputGuardScripts[i]) + "\n";
  }
  // The same texts, in the same order, are kept for frames and rewrites.
  EXPECT_EQ(operations.calls.back().what, "keep guards main");
  EXPECT_EQ(operations.calls.back().script, all);
  EXPECT_EQ(operations.tasks.size(), 1u);
}

TEST(StartupHook, TheHandoverWaitsTheGivenSplashDuration) {
  RecordingWindowOperations operations;
  const auto duration = std::chrono::milliseconds{30};
  ASSERT_TRUE(run_startup_hook(operations, duration));
  ASSERT_EQ(operations.tasks.size(), 1u);
  operations.calls.clear();
  const auto started = std::chrono::steady_clock::now();
  operations.tasks.front()();
  EXPECT_GE(std::chrono::steady_clock::now() - started, duration);
  ASSERT_EQ(operations.calls.size(), 2u);
  EXPECT_EQ(operations.calls[0].what, "close splashscreen");
  EXPECT_EQ(operations.calls[1].what, "show main");
}

TEST(StartupHook, StopsWhenAWindowIsMissing) {
  for (const char* missing : {"splashscreen", "main"}) {
    RecordingWindowOperations operations;
    std::erase_if(operations.windows, [&](const WindowHandle& w) { return w.label == missing; });
    auto result = run_startup_hook(operations);
    ASSERT_FALSE(result) << missing;
    EXPECT_NE(result.error().find(missing), std::string::npos);
    EXPECT_TRUE(operations.calls.empty());
    EXPECT_TRUE(operations.tasks.empty());
  }
}

TEST(StartupHook, StopsAtTheFirstFailedEvaluation) {
  RecordingWindowOperations operations;
  operations.fail_evaluations_after = 3;
  ASSERT_FALSE(run_startup_hook(operations));
  EXPECT_EQ(operations.calls.size(), 4u);
  EXPECT_TRUE(operations.tasks.empty());
}

}  // namespace
}  // namespace vidloom
