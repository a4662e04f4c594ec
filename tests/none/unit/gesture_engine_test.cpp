// The gesture engine alone: scenario tables of steps at given times, each a key event, a new
// list of shortcuts or a deadline the engine asked for, with the gestures that step gives.
// Step lines are "<ms> <action> [key code] [flags]"; gestures are "<name> <id> #<index>".
#include "helper/keyboard/gesture_engine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace corvane::helper {
namespace {

using Gestures = std::vector<std::string>;
const Gestures kTapHold = {"tap", "holdStart", "holdEnd"};
const Gestures kHold = {"holdStart", "holdEnd"};
const Gestures kTap = {"tap"};
const Gestures kTapDouble = {"tap", "doubleTap"};
const Gestures kDouble = {"doubleTap"};
const Gestures kAll = {"tap", "doubleTap", "holdStart", "holdEnd"};

ShortcutSpec spec(std::string id, std::int64_t keyCode, Gestures gestures) {
  return {std::move(id), keyCode, std::move(gestures)};
}

struct Step {
  Step(std::string in, std::vector<std::string> out = {})
      : input(std::move(in)), gestures(std::move(out)) {}
  std::string input;
  std::vector<std::string> gestures;
};

struct Scenario {
  const char* name;
  // Lists the steps switch between with "use <n> [holdMs]"; the first is set at 0 ms.
  std::vector<std::vector<ShortcutSpec>> lists;
  std::vector<Step> steps;
};

std::vector<std::string> lines(const GestureEngine::Gestures& gestures) {
  std::vector<std::string> out;
  for (const ev::Gesture& g : gestures)
    out.push_back(g.gesture + " " + g.shortcutId + " #" + std::to_string(g.index));
  return out;
}

std::uint64_t number(const std::string& text, std::uint64_t fallback) {
  return text.empty() ? fallback : std::stoull(text, nullptr, 0);
}

// The gestures of one step. A deadline step must be the deadline the engine asked for.
GestureEngine::Gestures perform(GestureEngine& engine, const Scenario& scenario, double atMs,
                                const std::string& action, const std::string& first,
                                const std::string& second) {
  if (action == "deadline") {
    EXPECT_EQ(engine.nextDeadline(), std::optional<double>(atMs)) << scenario.name;
    return engine.deadlineReached(atMs);
  }
  auto code = static_cast<std::int64_t>(number(first, 0));
  if (action == "use")
    return engine.configure(scenario.lists.at(static_cast<std::size_t>(code)),
                            static_cast<double>(number(second, 200)), 300);
  struct Kind {
    const char* action;
    KeyEventKind kind;
    bool autorepeat;
    bool own;
  };
  static const Kind kinds[] = {
      {"down", KeyEventKind::keyDown, false, false},
      {"repeat", KeyEventKind::keyDown, true, false},
      {"own-down", KeyEventKind::keyDown, false, true},
      {"up", KeyEventKind::keyUp, false, false},
      {"flags", KeyEventKind::modifierChanged, false, false},
      {"own-flags", KeyEventKind::modifierChanged, false, true},
  };
  for (const Kind& k : kinds)
    if (action == k.action)
      return engine.key(atMs, {k.kind, code, number(second, 0), k.autorepeat, k.own});
  ADD_FAILURE() << scenario.name << ": unknown action " << action;
  return {};
}

// Plays each scenario on a fresh engine (hold 200 ms, double tap 300 ms; the table's 0 ms is
// long after the engine's time 0, which stands for no earlier press). Before each key event no
// deadline may be due that the table does not name, and none may be left at the end.
void playAll(const std::vector<Scenario>& scenarios) {
  constexpr double kStart = 1e6;
  for (const Scenario& scenario : scenarios) {
    GestureEngine engine;
    if (!scenario.lists.empty()) engine.configure(scenario.lists[0], 200, 300);
    for (const Step& step : scenario.steps) {
      std::istringstream in(step.input);
      double atMs = 0;
      std::string action, first, second;
      in >> atMs >> action >> first >> second;
      const double now = kStart + atMs;
      if (action != "deadline" && engine.nextDeadline()) {
        EXPECT_GT(*engine.nextDeadline(), now) << scenario.name << ": a deadline before "
                                               << step.input << " is missing from the table";
      }
      EXPECT_EQ(lines(perform(engine, scenario, now, action, first, second)), step.gestures)
          << scenario.name << " at " << step.input;
    }
    EXPECT_EQ(engine.nextDeadline(), std::nullopt) << scenario.name << ": a deadline is left";
  }
}

TEST(GestureEngine, PressReleaseAndHoldTimer) {
  playAll({
      {"tap-and-hold released before the hold taps",
       {{spec("d", 0, kTapHold)}},
       {{"0 down 0"}, {"150 up 0", {"tap d #1"}}}},
      {"tap-and-hold held past 200 ms holds",
       {{spec("d", 0, kTapHold)}},
       {{"0 down 0"}, {"200 deadline", {"holdStart d #1"}}, {"250 up 0", {"holdEnd d #2"}}}},
      {"hold only, released early: nothing", {{spec("d", 0, kHold)}}, {{"0 down 0"}, {"100 up 0"}}},
      {"holdEnd alone asks for both hold events",
       {{spec("d", 0, {"holdEnd"})}},
       {{"0 down 0"}, {"200 deadline", {"holdStart d #1"}}, {"300 up 0", {"holdEnd d #2"}}}},
      {"tap only: every non-repeated key down, nothing on key up",
       {{spec("d", 0, kTap)}},
       {{"0 down 0", {"tap d #1"}},
        {"50 up 0"},
        {"60 repeat 0"},
        {"70 repeat 0"},
        {"100 down 0", {"tap d #2"}}}},
      {"no gesture it knows (names are case-sensitive): taps like tap only",
       {{spec("d", 0, {"Tap", "hold", "holdstart"})}},
       {{"0 down 0", {"tap d #1"}}, {"50 up 0"}, {"60 repeat 0"}, {"100 down 0", {"tap d #2"}}}},
      {"a second key down while held is ignored: the hold keeps its deadline",
       {{spec("d", 0, kTapHold)}},
       {{"0 down 0"},
        {"100 down 0"},
        {"200 deadline", {"holdStart d #1"}},
        {"250 up 0", {"holdEnd d #2"}}}},
      {"a key up never pressed sends nothing", {{spec("d", 0, kTapHold)}}, {{"0 up 0"}}},
  });
}

TEST(GestureEngine, DoubleTap) {
  playAll({
      {"tap then double tap; the second key up sends nothing",
       {{spec("d", 0, kTapDouble)}},
       {{"0 down 0"}, {"50 up 0", {"tap d #1"}}, {"200 down 0", {"doubleTap d #2"}}, {"250 up 0"}}},
      {"300 ms after the first key down is a new single press",
       {{spec("d", 0, kTapDouble)}},
       {{"0 down 0"}, {"50 up 0", {"tap d #1"}}, {"300 down 0"}, {"350 up 0", {"tap d #2"}}}},
      {"double tap only: the first press sends nothing",
       {{spec("d", 0, kDouble)}},
       {{"0 down 0"}, {"50 up 0"}, {"200 down 0", {"doubleTap d #1"}}, {"250 up 0"}}},
      {"a third key down within the window doubles again",
       {{spec("d", 0, kDouble)}},
       {{"0 down 0"},
        {"50 up 0"},
        {"200 down 0", {"doubleTap d #1"}},
        {"250 up 0"},
        {"450 down 0", {"doubleTap d #2"}},
        {"500 up 0"}}},
      {"with hold as well, the double-tapping press never holds",
       {{spec("d", 0, kAll)}},
       {{"0 down 0"}, {"50 up 0", {"tap d #1"}}, {"100 down 0", {"doubleTap d #2"}}, {"600 up 0"}}},
  });
}

TEST(GestureEngine, TypingCancelsHolds) {
  playAll({
      {"typing 1 s after the key down cancels the hold; key up then sends nothing",
       {{spec("d", 0, kTapHold)}},
       {{"0 down 0"},
        {"200 deadline", {"holdStart d #1"}},
        {"1000 down 1", {"holdCancel d #2"}},
        {"1050 up 1"},
        {"1500 up 0"}}},
      {"typing 2.5 s after the key down keeps the hold",
       {{spec("d", 0, kTapHold)}},
       {{"0 down 0"},
        {"200 deadline", {"holdStart d #1"}},
        {"2500 down 1"},
        {"2550 up 1"},
        {"3000 up 0", {"holdEnd d #2"}}}},
      {"the cancel window ends at exactly 2 s from the key down",
       {{spec("d", 0, kHold)}},
       {{"0 down 0"},
        {"200 deadline", {"holdStart d #1"}},
        {"2000 down 1"},
        {"2100 up 0", {"holdEnd d #2"}}}},
      {"typing before the hold starts spoils the press and the next double tap",
       {{spec("d", 0, kAll)}},
       {{"0 down 0"},
        {"100 down 1"},
        {"120 up 1"},
        {"150 up 0"},
        {"200 down 0"},
        {"250 up 0", {"tap d #1"}}}},
      {"without hold, typing during the press still lets the key up tap",
       {{spec("d", 0, kTapDouble)}},
       {{"0 down 0"}, {"50 down 1"}, {"100 up 0", {"tap d #1"}}}},
      {"another shortcut's key is not typing",
       {{spec("a", 0, kHold), spec("b", 11, kHold)}},
       {{"0 down 0"},
        {"100 down 11"},
        {"200 deadline", {"holdStart a #1"}},
        {"300 deadline", {"holdStart b #2"}},
        {"400 up 0", {"holdEnd a #3"}},
        {"500 up 11", {"holdEnd b #4"}}}},
      {"a modifier alongside is a flags change, not typing",
       {{spec("d", 0, kTapHold)}},
       {{"0 down 0"},
        {"100 flags 56 0x2"},
        {"150 flags 56 0"},
        {"200 deadline", {"holdStart d #1"}},
        {"250 up 0", {"holdEnd d #2"}}}},
      {"auto-repeat is not typing, and does not press the shortcut again",
       {{spec("d", 0, kTapHold)}},
       {{"0 down 0"},
        {"100 repeat 1"},
        {"150 repeat 0"},
        {"200 deadline", {"holdStart d #1"}},
        {"250 up 0", {"holdEnd d #2"}}}},
      {"a keystroke of this process counts as typing",
       {{spec("d", 0, kTapHold)}},
       {{"0 down 0"}, {"100 own-down 1"}, {"250 up 0"}}},
      {"typing after the hold started also forgets the press for a double tap",
       {{spec("d", 0, kAll)}},
       {{"0 down 0"},
        {"200 deadline", {"holdStart d #1"}},
        {"250 down 1", {"holdCancel d #2"}},
        {"260 up 0"},
        {"280 down 0"},
        {"480 deadline", {"holdStart d #3"}},
        {"600 up 0", {"holdEnd d #4"}}}},
  });
}

TEST(GestureEngine, TheHelpersOwnModifierChangesAreNotTheUsers) {
  playAll({
      {"a remote paste's Control down and up do not tap a left-Control shortcut",
       {{spec("ctrl", 59, kTap)}},
       {{"0 own-flags 59 0x40001"},
        {"100 own-down 9 0x40001"},
        {"160 own-flags 59 0"},
        {"500 flags 59 0x1", {"tap ctrl #1"}},
        {"600 flags 59 0"}}},
      {"the Command release after a local paste does not end a held Command shortcut",
       {{spec("cmd", 55, kHold)}},
       {{"0 flags 55 0x100008"},
        {"200 deadline", {"holdStart cmd #1"}},
        {"2500 own-down 9 0x100000"},
        {"2500 own-flags 55 0"},
        {"3000 flags 55 0", {"holdEnd cmd #2"}}}},
      {"nor release one before its hold starts",
       {{spec("cmd", 55, kTapHold)}},
       {{"0 flags 55 0x100008"},
        {"100 own-flags 55 0"},
        {"200 deadline", {"holdStart cmd #1"}},
        {"300 flags 55 0", {"holdEnd cmd #2"}}}},
  });
}

TEST(GestureEngine, ModifierKeysAndSharedKeyCodes) {
  playAll({
      {"right Option: its own bit presses, any other bit releases",
       {{spec("opt", 61, kTapHold)}},
       {{"0 flags 61 0x80040"},
        {"200 deadline", {"holdStart opt #1"}},
        {"250 flags 61 0x80000", {"holdEnd opt #2"}},
        {"1000 flags 61 0x20"},
        {"1300 flags 61 0"}}},
      {"Caps Lock never presses",
       {{spec("caps", 57, kTap)}},
       {{"0 flags 57 0x10000"}, {"100 flags 57 0"}, {"200 flags 57 0xFFFFFFFF"}}},
      {"shortcuts on one key code each run their own machine, in list order",
       {{spec("x", 61, kTapHold), spec("y", 61, kTap), spec("z", 61, kHold)}},
       {{"0 flags 61 0x40", {"tap y #1"}},
        {"200 deadline", {"holdStart x #2", "holdStart z #3"}},
        {"300 flags 61 0", {"holdEnd x #4", "holdEnd z #5"}}}},
  });
}

TEST(GestureEngine, ReplacingTheShortcuts) {
  playAll({
      {"dropping a holding shortcut ends it with the last index, not a new one",
       {{spec("d", 0, kTapHold), spec("e", 1, kTap)}, {spec("e", 1, kTap)}},
       {{"0 down 0"},
        {"200 deadline", {"holdStart d #1"}},
        {"250 use 1", {"holdEnd d #1"}},
        {"300 up 0"},
        {"400 down 1", {"tap e #2"}}}},
      {"dropping an armed shortcut cancels its hold timer",
       {{spec("d", 0, kTapHold)}, {}},
       {{"0 down 0"}, {"100 use 1"}, {"300 up 0"}}},
      {"dropping a shortcut forgets its last press",
       {{spec("d", 0, kDouble)}, {}},
       {{"0 down 0"}, {"50 up 0"}, {"100 use 1"}, {"150 use 0"}, {"200 down 0"}}},
      {"a kept id with a new key code stays held until the new key goes up",
       {{spec("d", 0, kTapHold)}, {spec("d", 11, kTapHold)}},
       {{"0 down 0"},
        {"200 deadline", {"holdStart d #1"}},
        {"250 use 1"},
        {"300 up 0"},
        {"400 down 11"},
        {"500 up 11", {"holdEnd d #2"}}}},
      {"a new hold time applies to later presses only",
       {{spec("d", 0, kHold)}},
       {{"0 down 0"},
        {"100 use 0 500"},
        {"200 deadline", {"holdStart d #1"}},
        {"300 up 0", {"holdEnd d #2"}},
        {"400 down 0"},
        {"900 deadline", {"holdStart d #3"}},
        {"950 up 0", {"holdEnd d #4"}}}},
  });
}
}  // namespace
}  // namespace corvane::helper
