/*
 * Drives two polling watchers with a hand-advanced clock and fake desktop data, and reads what
 * they send from a recording sink. One reports whether the frontmost window is full screen, the
 * other the frame of the system settings window. Both send their current value as soon as they are
 * switched on, then only a value that differs at a later poll. Taking events empties the sink, so
 * each expectation covers what was sent since the previous take.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "helper/watchers/screen_service.h"
#include "helper/watchers/settings_window_service.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::FakeAccessibility;
using testing::FakeElement;
using testing::FakeWorkspace;
using testing::ManualLoop;
using testing::RecordingSink;

json anchor(bool bottomFree) {
  return {{"type", "screenAnchor"}, {"bottomFree", bottomFree}};
}
json frame(int x, int y, int width, int height) {
  return {{"type", "settingsWindow"},
          {"frame", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}}};
}
const json kNoWindow = {{"type", "settingsWindow"}, {"frame", nullptr}};

// Members are public because the table of setup functions reaches them through a WatchersTest
// reference, which protected access would not allow from a derived test class.
class WatchersTest : public ::testing::Test {
 public:
  static constexpr std::int32_t kEditor = 300;
  static constexpr std::int32_t kSettings = 600;

  // Order matters: members are constructed from top to bottom, so the loop, sink and fakes exist
  // before the services that receive them, and are destroyed after them.
  ManualLoop loop;
  RecordingSink events;
  FakeAccessibility ax;
  FakeWorkspace workspace{loop, &ax};  // full screen read from the window's accessibility
  ScreenService screen{loop, events, workspace};
  SettingsWindowService settings{loop, events, workspace};
  std::shared_ptr<FakeElement> window = FakeAccessibility::makeElement("editor window");

  // A frontmost editor whose focused window is or is not full screen.
  void frontEditor(bool fullScreen) {
    workspace.add({kEditor, std::string("com.example.editor"), std::string("Editor"), {}});
    workspace.frontmostPid = kEditor;
    ax.app(kEditor)->set(axattr::focusedWindow, AXElement(window));
    window->set(axattr::fullScreen, fullScreen);
  }
  void runSettings() {
    workspace.add(
        {kSettings, std::string(macos::bundleid::systemSettings), std::string("Settings"), {}});
  }
  // By default the window passes every filter except size, since it has the settings pid and layer
  // 0; callers then spoil one property at a time.
  static WindowInfo settingsWindow(Rect bounds, std::int32_t pid = kSettings) {
    return {pid, 0, true, bounds};
  }
};

TEST_F(WatchersTest, ScreenWatcherSendsAtOnceThenOnlyChanges) {
  frontEditor(false);
  screen.setWatching(true);
  EXPECT_EQ(events.take(), std::vector<json>{anchor(false)});
  loop.advance(4.0);
  EXPECT_TRUE(events.take().empty()) << "unchanged polls send nothing";

  window->set(axattr::fullScreen, true);
  // Polls come every two seconds. The advance to 4.0 ended on one, so the change is not noticed at
  // 5.9 but is at 6.0.
  loop.advance(1.9);
  EXPECT_TRUE(events.take().empty());
  loop.advance(0.1);
  EXPECT_EQ(events.take(), std::vector<json>{anchor(true)});
  loop.advance(6.0);
  EXPECT_TRUE(events.take().empty());

  screen.setWatching(false);
  screen.setWatching(false);
  window->set(axattr::fullScreen, false);
  loop.advance(6.0);
  EXPECT_TRUE(events.take().empty()) << "off sends nothing and stops polling";

  // True was also the last value sent before the switch-off, so an event here shows that switching
  // on does not compare with the past.
  window->set(axattr::fullScreen, true);
  screen.setWatching(true);
  EXPECT_EQ(events.take(), std::vector<json>{anchor(true)})
      << "switching on sends even the value sent before the switch-off";
}

// The first timer would have fired at 2.0 seconds. Switching on again at 1.5 moves the next poll
// to 3.5, so the change made in between stays unseen at 2.0.
TEST_F(WatchersTest, SwitchingOnWhileOnResendsAndRestartsThePoll) {
  frontEditor(false);
  screen.setWatching(true);
  loop.advance(1.5);
  screen.setWatching(true);
  EXPECT_EQ(events.take(), (std::vector<json>{anchor(false), anchor(false)}));
  window->set(axattr::fullScreen, true);
  loop.advance(0.5);
  EXPECT_TRUE(events.take().empty()) << "the first timer was dropped";
  loop.advance(1.5);
  EXPECT_EQ(events.take(), std::vector<json>{anchor(true)});
}

TEST_F(WatchersTest, FullScreenReadsAsFalseWheneverSomethingIsMissing) {
  struct Case {
    const char* name;
    std::function<void(WatchersTest&)> setUp;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"full screen", [](WatchersTest&) {}, true},
      {"untrusted", [](WatchersTest& t) { t.ax.trusted = false; }, false},
      {"no frontmost application", [](WatchersTest& t) { t.workspace.frontmostPid.reset(); },
       false},
      {"no focused window",
       [](WatchersTest& t) { t.ax.app(kEditor)->fail(axattr::focusedWindow, axcode::noValue); },
       false},
      {"focused window not an element",
       [](WatchersTest& t) { t.ax.app(kEditor)->set(axattr::focusedWindow, std::string("w")); },
       false},
      {"unreadable attribute",
       [](WatchersTest& t) { t.window->fail(axattr::fullScreen, axcode::attributeUnsupported); },
       false},
      {"attribute not a boolean", [](WatchersTest& t) { t.window->set(axattr::fullScreen, 1.0); },
       false},
      {"window slower than the timeout", [](WatchersTest& t) { t.window->responseDelay = 0.3; },
       false},
      {"window answers within the timeout", [](WatchersTest& t) { t.window->responseDelay = 0.2; },
       true},
  };
  for (const Case& c : cases) {
    // Each row starts from fresh fakes. Assigning to ax keeps its address, so the pointer the
    // workspace was given still refers to it.
    ax = FakeAccessibility();
    workspace.running.clear();
    window = FakeAccessibility::makeElement();
    // The starting state reads as true, so a false result can only come from the one thing the
    // row's setup changes.
    frontEditor(true);
    c.setUp(*this);
    EXPECT_EQ(screen.frontmostIsFullscreen(), c.expected) << c.name;
  }
  // These read the elements left by the last row. The 0.25 second limit applies to both the
  // application and its window, which is why a delay of 0.3 reads as false and 0.2 does not.
  EXPECT_EQ(ax.app(kEditor)->lastCallTimeout, 0.25);
  EXPECT_EQ(window->lastCallTimeout, 0.25);
}

// The null frame goes out on switching on, and later polls find the same answer and stay silent.
// The unset scope proves that the window list was never requested.
TEST_F(WatchersTest, SettingsNotRunningGivesNullOnceWithoutReadingWindows) {
  settings.setWatching(true);
  loop.advance(3.0);
  EXPECT_EQ(events.take(), std::vector<json>{kNoWindow});
  EXPECT_FALSE(workspace.lastWindowScope) << "no settings process, no window list";
}

TEST_F(WatchersTest, SettingsFrameIsMadeIntegral) {
  runSettings();
  workspace.windows = {{settingsWindow({100.4, 50.6, 800.2, 600.0})}};
  settings.setWatching(true);
  // The edges are rounded outward, not the size: x runs from 100.4 to 900.6, hence 100 to 901 and
  // a width of 801, and y from 50.6 to 650.6, hence 50 to 651 and a height of 601.
  EXPECT_EQ(events.take(), std::vector<json>{frame(100, 50, 801, 601)});
  EXPECT_EQ(workspace.lastWindowScope, WindowListScope::onScreenExcludeDesktopElements);
}

TEST_F(WatchersTest, OnlyALargeSettingsWindowOnTheNormalLayerCounts) {
  runSettings();
  workspace.add({601, std::string(macos::bundleid::systemSettings), std::string("Settings"), {}});
  const Rect big{10, 20, 800, 600};
  WindowInfo noOwner = settingsWindow(big);
  noOwner.ownerPid.reset();
  WindowInfo noLayer = settingsWindow(big);
  noLayer.layer.reset();
  WindowInfo floating = settingsWindow(big);
  floating.layer = 3;
  WindowInfo noBounds = settingsWindow(big);
  noBounds.bounds.reset();
  // The list is searched in order and the first match wins, so the larger window at the end is not
  // chosen. The minimum is 300 in both directions, inclusive: 299.9 high or 299 wide fails, 300 by
  // 300 passes. Windows of either settings process count.
  workspace.windows = {{
      settingsWindow(big, kEditor),  // another application's window in front
      noOwner,
      noLayer,
      floating,
      noBounds,
      settingsWindow({0, 0, 500, 299.9}),     // a sheet
      settingsWindow({0, 0, 299, 500}),       // a narrow panel
      settingsWindow({0, 0, INFINITY, 500}),  // not a rectangle the host can be given
      settingsWindow({5, 6, 300, 300}, 601),  // the second settings process: the first to pass
      settingsWindow({1, 2, 900, 700}),
  }};
  EXPECT_EQ(settings.currentFrame(), (Rect{5, 6, 300, 300}));

  workspace.windows = {{settingsWindow({0, 0, 500, 200})}};
  settings.setWatching(true);
  EXPECT_EQ(events.take(), std::vector<json>{kNoWindow}) << "a lone sheet is no window";

  // A list that cannot be obtained differs from an empty one, yet both give no frame.
  workspace.windows.reset();
  EXPECT_EQ(settings.currentFrame(), std::nullopt) << "window list unavailable";
}

TEST_F(WatchersTest, SettingsWindowMovesAreSentOncePerChangedPoll) {
  runSettings();
  workspace.windows = {{settingsWindow({100, 100, 800, 600})}};
  settings.setWatching(true);
  EXPECT_EQ(events.take(), std::vector<json>{frame(100, 100, 800, 600)});

  // The window now spans 100.2 to 899.8, which still rounds outward to 100 and 900. Comparison
  // happens after rounding, so nothing is sent.
  workspace.windows = {{settingsWindow({100.2, 100, 799.6, 600})}};  // same integral rectangle
  loop.advance(0.25);
  EXPECT_TRUE(events.take().empty());

  workspace.windows = {{settingsWindow({140, 100, 800, 600})}};
  // Polls fall on multiples of 0.25 seconds. The clock goes from 0.25 to 0.35, then reaches 0.5,
  // where the move to 140 is sent, and 0.75, where 180 follows.
  loop.advance(0.1);
  EXPECT_TRUE(events.take().empty()) << "nothing before the next poll";
  loop.advance(0.15);
  workspace.windows = {{settingsWindow({180, 100, 800, 600})}};
  loop.advance(0.25);
  EXPECT_EQ(events.take(),
            (std::vector<json>{frame(140, 100, 800, 600), frame(180, 100, 800, 600)}));

  workspace.windows = std::vector<WindowInfo>{};
  loop.advance(0.25);
  workspace.windows = {{settingsWindow({180, 100, 800, 600})}};
  // Two polls pass here but the returned window is sent once. Its frame equals the last one before
  // it vanished, and it still goes out because null was sent in between.
  loop.advance(0.5);
  EXPECT_EQ(events.take(), (std::vector<json>{kNoWindow, frame(180, 100, 800, 600)}));

  settings.setWatching(false);
  workspace.windows = std::vector<WindowInfo>{};
  loop.advance(1.0);
  EXPECT_TRUE(events.take().empty());
}

TEST(IntegralRectTest, GivesTheSmallestIntegerRectangleContainingIt) {
  struct Case {
    Rect in;
    Rect out;
  };
  for (const Case& c : {
           Case{{100.4, 50.6, 800.2, 600.0}, {100, 50, 801, 601}},
           Case{{10, 20, 300, 400}, {10, 20, 300, 400}},
           Case{{-0.5, -10.25, 1.0, 0.5}, {-1, -11, 2, 2}},
           Case{{0.1, 0.1, 0.8, 0.8}, {0, 0, 1, 1}},
           Case{{110, 60, -10.5, -10}, {99, 50, 11, 10}},  // negative size: origin at far corner
       }) {
    EXPECT_EQ(integralRect(c.in), c.out) << c.in.x << "," << c.in.y;
  }
}

}  // namespace
}  // namespace corvane::helper
