// The production main queue: GLib's main loop with tasks posted from several threads, delayed
// tasks and repeating timers.
#include "common/glib_main_loop.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// Runs `loop` until a task quits it, or fails the test after a generous time.
class GLibMainLoopTest : public ::testing::Test {
 protected:
  GLibMainLoop loop;

  void runLoop() {
    bool timedOut = false;
    TaskHandle guard = loop.postAfter(20.0, [&] {
      timedOut = true;
      loop.quit();
    });
    loop.run();
    guard.cancel();  // the source outlives this loop object; it must not run later
    EXPECT_FALSE(timedOut) << "the loop was never quit";
  }
};

TEST_F(GLibMainLoopTest, RunsEveryPostedTaskInPostOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::pair<int, int>> ran;  // touched on the loop thread only
  auto record = [&](int thread, int i) {
    ran.emplace_back(thread, i);
    if (ran.size() == kThreads * kEach + 1) loop.quit();
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) loop.post([&record, t, i] { record(t, i); });
    });
  loop.post([&] { record(kThreads, 0); });  // from the loop's own thread as well
  runLoop();
  for (auto& poster : posters) poster.join();

  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kEach + 1));
  std::map<int, int> next;
  for (auto [thread, i] : ran) EXPECT_EQ(i, next[thread]++) << "thread " << thread;
}

TEST_F(GLibMainLoopTest, ACancelledDelayedTaskNeverRunsAndAnotherOneRunsOnce) {
  int cancelledRuns = 0;
  int keptRuns = 0;
  TaskHandle cancelled = loop.postAfter(0.02, [&] { ++cancelledRuns; });
  TaskHandle kept = loop.postAfter(0.02, [&] { ++keptRuns; });
  EXPECT_TRUE(cancelled.pending());
  cancelled.cancel();
  EXPECT_FALSE(cancelled.pending());
  loop.postAfter(0.2, [&] { loop.quit(); });
  runLoop();
  EXPECT_EQ(cancelledRuns, 0);
  EXPECT_EQ(keptRuns, 1);
  EXPECT_FALSE(kept.pending()) << "a one-shot task is finished once it ran";
}

TEST_F(GLibMainLoopTest, ARepeatingTimerTicksUntilCancelledThenNeverAgain) {
  int ticks = 0;
  TaskHandle timer;
  timer = loop.repeat(0.01, [&] {
    if (++ticks == 5) {
      timer.cancel();
      // Several more intervals with the timer cancelled.
      loop.postAfter(0.1, [&] { loop.quit(); });
    }
  });
  runLoop();
  EXPECT_EQ(ticks, 5);
  EXPECT_FALSE(timer.pending());
}

}  // namespace
}  // namespace corvane
