#include "tests/support/manual_loop.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::testing {
namespace {

TEST(ManualLoop, RunsTasksAtTheirTimeInSchedulingOrder) {
  ManualLoop loop;
  std::string trace;
  loop.postAfter(0.2, [&] { trace += "b"; });
  loop.postAfter(0.1, [&] { trace += "a"; });
  loop.postAfter(0.2, [&] { trace += "c"; });
  loop.post([&] { trace += "0"; });
  EXPECT_EQ(trace, "");
  loop.runUntilIdle();
  EXPECT_EQ(trace, "0");
  loop.advance(0.15);
  EXPECT_EQ(trace, "0a");
  loop.advance(0.05);
  EXPECT_EQ(trace, "0abc");
  EXPECT_DOUBLE_EQ(loop.elapsed(), 0.2);
}

TEST(ManualLoop, ClockFollowsVirtualTime) {
  ManualLoop loop;
  double mono = loop.monotonicSeconds();
  double wall = loop.wallMilliseconds();
  double seenAt = 0;
  loop.postAfter(1.5, [&] { seenAt = loop.monotonicSeconds() - mono; });
  loop.advance(2.0);
  EXPECT_DOUBLE_EQ(seenAt, 1.5);
  EXPECT_DOUBLE_EQ(loop.wallMilliseconds() - wall, 2000.0);
}

TEST(ManualLoop, CancelledWorkNeverRunsAndRepeatsStopWhenCancelled) {
  ManualLoop loop;
  int once = 0;
  int ticks = 0;
  TaskHandle delayed = loop.postAfter(1.0, [&] { ++once; });
  TaskHandle timer;
  timer = loop.repeat(0.5, [&] {
    if (++ticks == 3) timer.cancel();  // a timer may cancel itself
  });
  EXPECT_TRUE(delayed.pending());
  delayed.cancel();
  EXPECT_FALSE(delayed.pending());
  loop.advance(10.0);
  EXPECT_EQ(once, 0);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(loop.hasScheduled());

  TaskHandle ran = loop.postAfter(0.1, [] {});
  loop.advance(0.1);
  EXPECT_FALSE(ran.pending()) << "a one-shot task that ran is no longer pending";
}

}  // namespace
}  // namespace corvane::testing
