/*
 * Tests a queue that carries work from posting threads to the one that drains it. `post` stores a
 * request and wakes the loop, `drain` runs what is stored in order, and `close` makes later posts
 * fail. The wake function is a counter or does nothing, so each test decides itself when to drain.
 */
#include "host/request_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vidloom {
namespace {

TEST(RequestQueue, RunsRequestsInPostingOrderAndWakesOncePerBatch) {
  std::atomic<int> wakes = 0;
  RequestQueue queue([&] { ++wakes; });
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue.post([&order, i] { order.push_back(i); }));
  // The first post since a drain wakes the loop and the other four add none; the post after the
  // drain below brings the second wake.
  EXPECT_EQ(wakes, 1);
  queue.drain();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

  ASSERT_TRUE(queue.post([&order] { order.push_back(5); }));
  EXPECT_EQ(wakes, 2);
  queue.drain();
  EXPECT_EQ(order.back(), 5);
}

TEST(RequestQueue, RequestsPostedWhileDrainingRunInTheSameDrain) {
  RequestQueue queue([] {});
  std::vector<int> order;
  ASSERT_TRUE(queue.post([&] {
    order.push_back(1);
    (void)queue.post([&] { order.push_back(3); });
    order.push_back(2);
  }));
  queue.drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RequestQueue, KeepsEachThreadsOrderUnderConcurrentPosting) {
  RequestQueue queue([] {});
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      // Posters just store closures. `seen` is written in `drain`, after the joins, so it needs no
      // lock.
      for (int i = 0; i < kPerThread; ++i) (void)queue.post([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& poster : posters) poster.join();
  queue.drain();
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(one[i], i);
  }
}

TEST(RequestQueue, FailsOnceTheLoopIsGone) {
  RequestQueue queue([] {});
  bool ran = false;
  ASSERT_TRUE(queue.post([&] { ran = true; }));
  queue.close();
  auto posted = queue.post([&] { ran = true; });
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error(), ShellError::event_loop_gone);
  // The request accepted before `close` is dropped too, not run late.
  queue.drain();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vidloom
