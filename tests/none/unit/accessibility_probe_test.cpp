#include "helper/watchers/accessibility_probe.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_event_tap.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::FakeAccessibility;
using testing::FakeWorkspace;
using testing::ManualLoop;
using testing::RecordingSink;

json probe(bool declared, bool axWorks, const char* tap) {
  return {
      {"type", "accessibilityProbe"}, {"declared", declared}, {"axWorks", axWorks}, {"tap", tap}};
}

class AccessibilityProbeTest : public ::testing::Test {
 protected:
  ManualLoop loop;
  RecordingSink events;
  FakeAccessibility ax;
  FakeWorkspace workspace{loop};
  testing::FakeEventTap tap;
  KeyboardService keyboard{loop, loop, events, ax, tap};
  AccessibilityProbe probe_{loop, events, ax, workspace, keyboard};

  void runFinder() {
    workspace.add({100, std::string(macos::bundleid::finder), std::string("Finder"), {}});
    ax.app(100)->set(axattr::role, std::string("AXApplication"));
  }
};

TEST_F(AccessibilityProbeTest, SendsAtStartThenOnlyOnChangeAndAlwaysWhenForced) {
  runFinder();
  probe_.start();
  EXPECT_EQ(events.take(), std::vector<json>{probe(true, true, "idle")});

  loop.advance(6.0);
  EXPECT_TRUE(events.take().empty()) << "polls without change send nothing";

  probe_.emit(true);
  EXPECT_EQ(events.take(), std::vector<json>{probe(true, true, "idle")});

  // Accessibility stops working: the next poll reports it once; declared stays as launched.
  ax.trusted = false;
  loop.advance(1.9);
  EXPECT_TRUE(events.take().empty());
  loop.advance(0.1);
  EXPECT_EQ(events.take(), std::vector<json>{probe(true, false, "idle")});
  loop.advance(4.0);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(AccessibilityProbeTest, EachTapStatusChangeIsReportedOnceByTheNextPoll) {
  runFinder();
  probe_.start();
  events.take();
  struct Step {
    const char* tap;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"running", [this] { keyboard.start(); }},
      {"idle", [this] { keyboard.stop(); }},
      {"refused",
       [this] {
         tap.refuse(true);
         keyboard.start();
       }},
  };
  for (const Step& step : steps) {
    loop.advance(0.5);
    step.change();
    loop.advance(1.4);
    EXPECT_TRUE(events.ofType("accessibilityProbe").empty()) << step.tap;
    loop.advance(0.1);
    EXPECT_EQ(events.ofType("accessibilityProbe"), std::vector<json>{probe(true, true, step.tap)});
    loop.advance(4.0);
    EXPECT_EQ(events.ofType("accessibilityProbe").size(), 1u) << step.tap;
    events.take();
  }
}

TEST_F(AccessibilityProbeTest, OnlyTheDisabledCodeMeansAccessibilityIsBroken) {
  struct Case {
    std::int32_t code;
    bool works;
  };
  runFinder();
  for (Case c : {Case{axcode::apiDisabled, false}, Case{axcode::cannotComplete, true},
                 Case{axcode::invalidElement, true}, Case{axcode::success, true}}) {
    if (c.code == axcode::success)
      ax.app(100)->set(axattr::role, std::string("AXApplication"));
    else
      ax.app(100)->fail(axattr::role, c.code);
    EXPECT_EQ(probe_.axWorks(), c.works) << c.code;
  }
}

TEST_F(AccessibilityProbeTest, AsksTheDockWhenNoFinderAndTrustWhenNeither) {
  workspace.add({200, std::string(macos::bundleid::dock), std::string("Dock"), {}});
  ax.app(200)->fail(axattr::role, axcode::apiDisabled);
  EXPECT_FALSE(probe_.axWorks());
  EXPECT_EQ(ax.app(200)->reads, 1) << "the Dock is asked when there is no Finder";

  workspace.running.clear();
  ax.trusted = true;
  EXPECT_TRUE(probe_.axWorks());
  ax.trusted = false;
  EXPECT_FALSE(probe_.axWorks());
}

TEST_F(AccessibilityProbeTest, DeclaredIsTrustAsFirstReadAndASecondStartDoesNothing) {
  ax.trusted = false;
  probe_.start();
  ax.trusted = true;
  probe_.start();
  loop.advance(2.0);
  EXPECT_EQ(events.take(),
            (std::vector<json>{probe(false, false, "idle"), probe(false, true, "idle")}));
}

TEST_F(AccessibilityProbeTest, AnEmitBeforeStartIsSent) {
  probe_.emit(false);
  EXPECT_EQ(events.take().size(), 1u);
}

}  // namespace
}  // namespace corvane::helper
