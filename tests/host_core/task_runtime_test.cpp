#include "host/task_runtime.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "tests/base/blocked_thread.hpp"

namespace vidloom {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, TwoBlockingTasksDoNotStarveEachOther) {
  TaskRuntime runtime;
  // The first task blocks until the second has run: with a single worker the
  // second would never start.
  std::promise<void> second_ran;
  auto second_done = second_ran.get_future().share();
  std::promise<bool> first_result;
  auto first = first_result.get_future();
  runtime.spawn(
      [second_done, &first_result] { first_result.set_value(second_done.wait_for(10s) == std::future_status::ready); });
  runtime.spawn([&second_ran] { second_ran.set_value(); });
  // This limit outlasts the task's own 10s wait, so starvation shows up as false below rather than
  // as a timeout here.
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(first.get());
}

TEST(TaskRuntime, ReusesIdleWorkersAndSurvivesAFailingTask) {
  TaskRuntime runtime;
  for (int i = 0; i < 5; ++i) {
    std::promise<pid_t> done;
    auto finished = done.get_future();
    runtime.spawn([&done, i] {
      done.set_value(::gettid());
      if (i == 2) throw std::runtime_error("task failure");
    });
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    // The next task comes once the worker waits for one again.
    ASSERT_TRUE(testing::wait_until_blocked_in(finished.get(), {SYS_futex}))
        << "the worker did not go back to waiting after task " << i;
  }
  EXPECT_LE(runtime.worker_count(), 2u);
}

}  // namespace
}  // namespace vidloom
