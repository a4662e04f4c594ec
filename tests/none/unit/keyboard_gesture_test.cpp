// The gestures as the service sends them, recording mode and paste watch, driven by scripted
// key events at given virtual times. Each script line is "<ms> <action> [key code] [flags]"; the
// expected lines are every event sent, stamped with the virtual time it was sent at.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/keyboard/keyboard_service.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_event_tap.h"
#include "tests/support/manual_loop.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::FakeAccessibility;
using testing::FakeEventTap;
using testing::ManualLoop;

// Every event as one short line: "<ms> <gesture> <id> #<index>", "<ms> keyCaptured <code>",
// "<ms> userPaste", or "<ms> <json>" for anything else.
class StampedSink final : public EventSink {
 public:
  explicit StampedSink(ManualLoop& loop) : loop_(loop) {}
  void send(const HelperEvent& event) override {
    json e = json::parse(encodeEvent(event));
    std::string line = std::to_string(std::llround(loop_.elapsed() * 1000)) + " ";
    if (e["type"] == "gesture" && e.size() == 4)
      line += e["gesture"].get<std::string>() + " " + e["shortcutId"].get<std::string>() + " #" +
              std::to_string(e["index"].get<std::int64_t>());
    else if (e["type"] == "keyCaptured" && e.size() == 2)
      line += "keyCaptured " + std::to_string(e["keyCode"].get<std::int64_t>());
    else if (e == json{{"type", "userPaste"}})
      line += "userPaste";
    else
      line += e.dump();
    lines_.push_back(line);
  }
  std::vector<std::string> take() { return std::exchange(lines_, {}); }

 private:
  ManualLoop& loop_;
  std::vector<std::string> lines_;
};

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

struct Scenario {
  const char* name;
  // Lists the script switches between with "use <n> [holdMs]"; the first is set at 0 ms.
  std::vector<std::vector<ShortcutSpec>> lists;
  std::vector<std::string> script;
  std::vector<std::string> expected;
};

// A fresh service at virtual time 0 that plays one scenario.
class ScriptPlayer {
 public:
  // Plays the script, then lets 5 s pass for pending timers; returns every event sent.
  std::vector<std::string> play(const Scenario& scenario) {
    if (!scenario.lists.empty()) keyboard.updateShortcuts(scenario.lists[0], 200, 300);
    for (const std::string& line : scenario.script) {
      std::istringstream in(line);
      double atMs = 0;
      std::string action, first, second;
      in >> atMs >> action >> first >> second;
      loop.advance(atMs / 1000.0 - loop.elapsed());
      perform(scenario, action, first, second);
      loop.runUntilIdle();
    }
    loop.advance(5.0);
    return events.take();
  }

  ManualLoop loop;
  StampedSink events{loop};
  FakeAccessibility ax;
  FakeEventTap tap;
  KeyboardService keyboard{loop, loop, events, ax, tap};

 private:
  static std::uint64_t number(const std::string& text, std::uint64_t fallback) {
    return text.empty() ? fallback : std::stoull(text, nullptr, 0);
  }

  void perform(const Scenario& scenario, const std::string& action, const std::string& first,
               const std::string& second) {
    if (action == "capture" || action == "paste") {
      bool on = first == "on";
      if (action == "capture")
        keyboard.setCapture(on);
      else
        keyboard.setPasteWatch(on);
      return;
    }
    auto code = static_cast<std::int64_t>(number(first, 0));
    std::uint64_t flags = number(second, 0);
    if (action == "down")
      keyboard.handleKeyEvent({KeyEventKind::keyDown, code, flags, false, false});
    else if (action == "repeat")
      keyboard.handleKeyEvent({KeyEventKind::keyDown, code, flags, true, false});
    else if (action == "own-down")
      keyboard.handleKeyEvent({KeyEventKind::keyDown, code, flags, false, true});
    else if (action == "up")
      keyboard.handleKeyEvent({KeyEventKind::keyUp, code, flags, false, false});
    else if (action == "flags")
      keyboard.handleKeyEvent({KeyEventKind::modifierChanged, code, flags, false, false});
    else if (action == "own-flags")
      keyboard.handleKeyEvent({KeyEventKind::modifierChanged, code, flags, false, true});
    else if (action == "use")
      keyboard.updateShortcuts(scenario.lists.at(static_cast<std::size_t>(code)),
                               static_cast<double>(number(second, 200)), 300);
    else
      ADD_FAILURE() << scenario.name << ": unknown action " << action;
  }
};

void playAll(const std::vector<Scenario>& scenarios) {
  for (const Scenario& scenario : scenarios) {
    ScriptPlayer player;
    EXPECT_EQ(player.play(scenario), scenario.expected) << scenario.name;
  }
}

// The engine's deadlines are waited for on the main queue, one at a time: holds armed at
// different times, a shorter hold time armed while a longer wait runs, and waits that end
// with nothing due once their shortcut is gone.
TEST(KeyboardGestures, TheEnginesDeadlinesAreWaitedForOnTheMainQueue) {
  playAll({
      {"two holds armed 100 ms apart each start 200 ms after their press",
       {{spec("a", 0, kHold), spec("b", 11, kHold)}},
       {"0 down 0", "100 down 11", "400 up 0", "500 up 11"},
       {"200 holdStart a #1", "300 holdStart b #2", "400 holdEnd a #3", "500 holdEnd b #4"}},
      {"a shorter hold armed during a longer wait starts first",
       {{spec("a", 0, kHold), spec("b", 11, kHold)}},
       {"0 use 0 500", "0 down 0", "100 use 0 50", "100 down 11", "600 up 0", "600 up 11"},
       {"150 holdStart b #1", "500 holdStart a #2", "600 holdEnd a #3", "600 holdEnd b #4"}},
      {"a released key's wait ends with nothing; the next press waits its own time",
       {{spec("d", 0, kTapHold)}},
       {"0 down 0", "100 up 0", "150 down 0", "400 up 0"},
       {"100 tap d #1", "350 holdStart d #2", "400 holdEnd d #3"}},
      {"recording ends a wait; a dropped shortcut's wait gives nothing",
       {{spec("a", 0, kHold)}, {}},
       {"0 down 0", "50 capture on", "60 capture off", "100 down 0", "150 use 1"},
       {}},
  });
}

// The paste keystrokes' Control changes come from this process, not the user: recording is
// not fooled by them either.
TEST(KeyboardGestures, TheHelpersOwnModifierChangesAreNotTheUsers) {
  playAll({
      {"recording keeps timing the user's Control through the helper's own",
       {},
       {"0 capture on", "0 flags 59 0x1", "300 own-flags 59 0x40001", "460 own-flags 59 0"},
       {"600 keyCaptured 59"}},
  });
}

TEST(KeyboardCapture, RecordsTheKeyHeld600Ms) {
  playAll({
      {"a held key is recorded and no shortcut sees it; then events go back to shortcuts",
       {{spec("a", 0, kTap)}},
       {"0 capture on", "100 down 0", "800 up 0", "900 down 0"},
       {"700 keyCaptured 0", "900 tap a #1"}},
      {"a short press records nothing; the next key held is recorded",
       {},
       {"0 capture on", "0 down 0", "300 up 0", "400 down 11"},
       {"1000 keyCaptured 11"}},
      {"right Option by its flag bit",
       {},
       {"0 capture on", "0 flags 61 0x40"},
       {"600 keyCaptured 61"}},
      {"a later key restarts the timer; the first key's up changes nothing",
       {},
       {"0 capture on", "0 down 0", "400 down 11", "500 up 0"},
       {"1000 keyCaptured 11"}},
      {"auto-repeat does not restart the timer",
       {},
       {"0 capture on", "0 down 0", "300 repeat 0", "500 repeat 0"},
       {"600 keyCaptured 0"}},
      {"a modifier's flags change without its bit is a key up",
       {},
       {"0 capture on", "0 flags 61 0x40", "300 flags 61 0", "400 flags 57 0x10000"},
       {}},
      {"switching recording on again cancels the timer",
       {},
       {"0 capture on", "0 down 0", "300 capture on", "700 down 1"},
       {"1300 keyCaptured 1"}},
      {"switching recording off gives the keys back to the shortcuts",
       {{spec("b", 1, kTap)}},
       {"0 capture on", "0 down 0", "300 capture off", "400 down 1"},
       {"400 tap b #1"}},
      {"recording ends a holding shortcut and drops an armed one",
       {{spec("a", 0, kTapHold), spec("b", 11, kTapHold)}},
       {"0 down 0", "150 down 11", "250 capture on", "300 up 0", "300 up 11", "1500 capture off",
        "1600 down 0", "1700 up 0", "1800 up 11"},
       {"200 holdStart a #1", "250 holdEnd a #2", "1700 tap a #3"}},
  });
}

TEST(KeyboardPasteWatch, ReportsTheUsersCommandV) {
  playAll({
      {"Command+V with or without other modifiers; not repeated, not ours, not without Command",
       {},
       {"0 paste on", "10 down 9 0x100000", "20 down 9 0x120000", "30 repeat 9 0x100000",
        "40 own-down 9 0x100000", "50 down 9", "60 up 9 0x100000", "70 down 8 0x100000",
        "80 flags 9 0x100000"},
       {"10 userPaste", "20 userPaste"}},
      {"off again", {}, {"0 paste on", "10 paste off", "20 down 9 0x100000"}, {}},
      {"whatever the shortcuts and recording",
       {{spec("v", 9, kTap)}},
       {"0 paste on", "10 down 9 0x100000", "100 capture on", "110 up 9", "200 down 9 0x100000"},
       {"10 userPaste", "10 tap v #1", "200 userPaste", "800 keyCaptured 9"}},
  });
}

// Whichever keystroke the platform says pastes in the focused application is the user's paste:
// a terminal's Control+Shift+V (0x60000) here; Control+V and Command+V are not then.
TEST(KeyboardPasteWatch, RecognisesTheKeystrokeThePlatformNames) {
  ScriptPlayer player;
  player.tap.setPasteKeystroke({keycode::v,
                                keyflag::control | keyflag::shift | keyflag::leftControlDevice,
                                keycode::leftControl});
  Scenario scenario = {
      "terminal paste",
      {},
      {"0 paste on", "10 down 9 0x60000", "20 down 9 0x40000", "30 down 9 0x100000",
       "40 down 9 0x160000", "50 own-down 9 0x60000", "60 repeat 9 0x60000"},
      {"10 userPaste", "40 userPaste"}};
  EXPECT_EQ(player.play(scenario), scenario.expected);
}

// Asking which keystroke pastes may cost the platform round trips: it is asked only for a key
// down of the paste key, whatever else is typed.
TEST(KeyboardPasteWatch, AsksForThePasteKeystrokeOnlyOnThePasteKey) {
  ScriptPlayer player;
  Scenario scenario = {
      "typing around one paste",
      {},
      {"0 paste on", "10 down 0 0x100000", "20 down 11", "30 down 9 0x100000", "40 down 1"},
      {"30 userPaste"}};
  EXPECT_EQ(player.play(scenario), scenario.expected);
  EXPECT_EQ(player.tap.pasteKeystrokesAsked(), 1);
}

TEST(KeyboardPasteWatch, TakesEffectAfterTheWorkAlreadyQueued) {
  ScriptPlayer player;
  auto commandV = [&] {
    player.loop.post([&] {
      player.keyboard.handleKeyEvent({KeyEventKind::keyDown, 9, 0x100000, false, false});
    });
  };
  commandV();
  player.keyboard.setPasteWatch(true);
  commandV();
  player.keyboard.setPasteWatch(false);
  commandV();
  player.loop.runUntilIdle();
  EXPECT_EQ(player.events.take(), (std::vector<std::string>{"0 userPaste"}));
}
}  // namespace
}  // namespace corvane::helper
