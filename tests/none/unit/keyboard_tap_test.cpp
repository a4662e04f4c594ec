// The event tap's lifecycle, its callback, the watchdog and key suppression, with the fake
// tap running on the service's own tap thread.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/keyboard/keyboard_service.h"
#include "helper/keyboard/keys.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_event_tap.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::FakeAccessibility;
using testing::FakeEventTap;
using testing::ManualLoop;
using testing::RecordingSink;
using Codes = std::set<std::int64_t>;

// Checks the keyboard service from the outside, by comparing the exact JSON events it sends and
// the pass or swallow verdicts its tap returns. A test sets shortcuts, starts the service, feeds
// key events through the fake tap and advances a manual clock. The fake also holds what the
// hardware, session and secure input report, and the watchdog compares that with the keys the
// service believes are held. Taking events empties the sink, so a later comparison sees only what
// came since, and order and gesture indexes count. Ticks fall on multiples of two seconds after a
// start, so the times in the tests are chosen around them.
json gestureEvent(const char* id, const char* name, std::int64_t index) {
  return {{"type", "gesture"}, {"shortcutId", id}, {"gesture", name}, {"index", index}};
}
json warn(const std::string& message) {
  return {{"type", "log"}, {"level", "warn"}, {"message", message}};
}
// Expected after a start and again after a re-enabling that worked, so a second one in a list
// means the tap was repaired.
const json kTapState = {{"type", "tapState"}, {"enabled", true}};
json staleKey(const char* id) {
  return {{"type", "staleKey"}, {"shortcutId", id}};
}
// The nullptr becomes a JSON null, and the comparison is exact: an event that left ownerName out
// would not match.
json secureInput(bool blocked) {
  return {{"type", "secureInput"}, {"blocked", blocked}, {"ownerName", nullptr}};
}

class KeyboardTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts the calls to this hook; a refused start makes one and a successful start none.
    keyboard.reportToProbe = [this] { ++probeReports; };
  }

  // The system hands one key event to the tap; then the main queue runs what it received.
  std::optional<TapVerdict> key(KeyEventKind type, std::int64_t keyCode, std::uint64_t flags = 0,
                                bool autorepeat = false,
                                FakeEventTap::Poster poster = FakeEventTap::Poster::other) {
    // The verdict comes back before the main loop has run, so swallowing cannot depend on work
    // queued there. Gestures do need the loop, hence the run before returning. With no tap
    // installed the result is nullopt, which differs from pass.
    auto verdict = tap.deliver(type, keyCode, flags, autorepeat, poster);
    loop.runUntilIdle();
    return verdict;
  }
  // The first number is the hold delay in milliseconds: a key pressed at 0 has sent holdStart by
  // 0.25 s. Tests that want a tap from a key that also has hold gestures must release it before
  // 0.2 s.
  void use(std::vector<ShortcutSpec> shortcuts) { keyboard.updateShortcuts(shortcuts, 200, 300); }
  // Starts and forgets the start's own event.
  void startQuietly() {
    // The comparison also fails if anything was sent before the start and not taken. A failed
    // ASSERT here returns from this helper only, and the calling test goes on.
    keyboard.start();
    ASSERT_EQ(events.take(), std::vector<json>{kTapState});
  }
  // Presses a key in the hardware and through the tap.
  void holdKey(std::int64_t keyCode, std::uint64_t downFlags = 0) {
    // The hardware state is set as well because the watchdog reads it: a key delivered through the
    // tap alone looks released at the next tick. Nonzero flags choose a modifier change, and zero
    // an ordinary key-down.
    tap.setKeyDown(KeyStateSource::hardware, static_cast<std::uint16_t>(keyCode), true);
    if (downFlags)
      key(KeyEventKind::modifierChanged, keyCode, downFlags);
    else
      key(KeyEventKind::keyDown, keyCode);
  }
  // The key goes up in the hardware, but the tap never sees it.
  void loseKeyUp(std::int64_t keyCode) {
    tap.setKeyDown(KeyStateSource::hardware, static_cast<std::uint16_t>(keyCode), false);
  }
  // Moves virtual time to `seconds` after the start.
  void at(double seconds) { loop.advance(seconds - loop.elapsed()); }

  ManualLoop loop;
  RecordingSink events;
  FakeAccessibility ax;
  FakeEventTap tap;
  // Must stay below the objects it is built from: members are constructed in declaration order and
  // destroyed in reverse, so the service comes last and goes first. One loop fills both loop
  // parameters, which puts queued work and timers on the same virtual clock.
  KeyboardService keyboard{loop, loop, events, ax, tap};
  int probeReports = 0;
};

TEST_F(KeyboardTapTest, StartInstallsTheTapOnItsOwnThreadOnce) {
  keyboard.start();
  EXPECT_EQ(keyboard.tapStatus(), "running");
  EXPECT_EQ(events.take(), std::vector<json>{kTapState});
  EXPECT_EQ(tap.threadName(), "com.corvane.helper.eventtap");
  EXPECT_NE(tap.tapThreadId(), std::this_thread::get_id());
  EXPECT_TRUE(tap.tapEnabled());
  EXPECT_TRUE(loop.hasScheduled()) << "the watchdog";

  // A second start while running changes nothing: no second tap, event or probe report.
  keyboard.start();
  EXPECT_EQ(tap.tapsCreated(), 1);
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(probeReports, 0);
}

TEST_F(KeyboardTapTest, ARefusedTapIsReportedOnceWithoutWatchdog) {
  tap.refuse(true);
  keyboard.start();
  EXPECT_EQ(keyboard.tapStatus(), "refused");
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(events.take(),
            (std::vector<json>{
                {{"type", "log"}, {"level", "error"}, {"message", kTapRefusedMessage}},
                {{"type", "accessibilityStatus"}, {"trusted", false}},
            }));
  EXPECT_EQ(probeReports, 1);
  EXPECT_FALSE(loop.hasScheduled()) << "no watchdog";
  // With no tap installed the key gets no verdict at all, rather than a pass.
  EXPECT_EQ(tap.deliver(KeyEventKind::keyDown, 0), std::nullopt);
}

// Trust is the accessibility port's, keyboard availability the tap's: they may differ, and
// only the latter decides whether a tap can be installed.
TEST_F(KeyboardTapTest, TrustAndKeyboardAvailabilityAreReadFromTheirOwnPorts) {
  struct Case {
    bool trusted;
    bool keys;
    const char* tapStatus;
  };
  for (const Case& c : {Case{true, true, "running"}, Case{false, true, "running"},
                        Case{true, false, "refused"}, Case{false, false, "refused"}}) {
    ManualLoop caseLoop;
    RecordingSink sent;
    FakeAccessibility caseAx;
    FakeEventTap caseTap;
    caseAx.trusted = c.trusted;
    caseTap.setMayWatchKeyboard(c.keys);
    KeyboardService service{caseLoop, caseLoop, sent, caseAx, caseTap};
    EXPECT_EQ(service.isTrusted(), c.trusted);
    EXPECT_EQ(service.mayWatchKeyboard(), c.keys);
    service.start();
    EXPECT_EQ(service.tapStatus(), c.tapStatus) << c.trusted << c.keys;
  }
}

TEST_F(KeyboardTapTest, EveryEventReachesTheEngineAndOnlySuppressedFlagsChangesAreSwallowed) {
  // These shortcuts have only a tap, so the gesture is sent at the press without waiting for the
  // release: the single key-down of key 0 below already gives index 3.
  use({{"opt", 61, {"tap"}}, {"caps", 57, {"tap"}}, {"a", 0, {"tap"}}});
  keyboard.setPasteWatch(true);
  startQuietly();
  struct Case {
    KeyEventKind type;
    std::int64_t keyCode;
    std::uint64_t flags;
    // Becomes a bool when passed to key(), so the 7 in the table counts as a repeat just as 1
    // would.
    std::int64_t autorepeat;
    FakeEventTap::Poster poster;
    TapVerdict verdict;
  };
  const auto other = FakeEventTap::Poster::other;
  const auto self = FakeEventTap::Poster::self;
  const std::vector<Case> cases = {
      {KeyEventKind::modifierChanged, 61, 0x40, 0, other, TapVerdict::swallow},  // tap "opt"
      {KeyEventKind::modifierChanged, 61, 0, 0, other, TapVerdict::swallow},
      {KeyEventKind::keyDown, 61, 0, 0, other, TapVerdict::pass},  // tap "opt"
      {KeyEventKind::keyUp, 61, 0, 0, other, TapVerdict::pass},
      {KeyEventKind::modifierChanged, 57, 0x10000, 0, other, TapVerdict::pass},  // never presses
      {KeyEventKind::modifierChanged, 56, 0x2, 0, other, TapVerdict::pass},      // not a shortcut
      {KeyEventKind::keyDown, 0, 0, 7, other, TapVerdict::pass},                 // repeat: nothing
      {KeyEventKind::keyDown, 0, 0, 0, other, TapVerdict::pass},                 // tap "a"
      {KeyEventKind::keyDown, keycode::v, keyflag::command, 0, self, TapVerdict::pass},
      {KeyEventKind::keyDown, keycode::v, keyflag::command, 0, other, TapVerdict::pass},  // paste
  };
  for (const Case& c : cases)
    EXPECT_EQ(key(c.type, c.keyCode, c.flags, c.autorepeat, c.poster), c.verdict)
        << static_cast<int>(c.type) << " " << c.keyCode;
  EXPECT_EQ(events.take(), (std::vector<json>{
                               gestureEvent("opt", "tap", 1),
                               gestureEvent("opt", "tap", 2),
                               gestureEvent("a", "tap", 3),
                               {{"type", "userPaste"}},
                           }));
}

// The paste keystrokes' modifier changes must reach the target: a remote client expects the
// Control press ahead of the V.
TEST_F(KeyboardTapTest, TheHelpersOwnModifierChangesAreNeverSwallowed) {
  use({{"ctrl", 59, {"tap"}}, {"cmd", 55, {"tap"}}});
  startQuietly();
  struct Case {
    KeyEventKind type;
    std::int64_t keyCode;
    std::uint64_t flags;
    FakeEventTap::Poster poster;
    TapVerdict verdict;
  };
  const auto other = FakeEventTap::Poster::other;
  const auto self = FakeEventTap::Poster::self;
  // Key 59 with flags 0x40001 appears twice and differs only in the poster: pass from this
  // process, swallow from elsewhere. The helper's own events must also make no gestures, which is
  // why the user's Control tap gets index 1 and the Command tap index 2.
  const std::vector<Case> cases = {
      // Control+V of a remote paste.
      {KeyEventKind::modifierChanged, 59, 0x40001, self, TapVerdict::pass},
      {KeyEventKind::keyDown, keycode::v, 0x40001, self, TapVerdict::pass},
      {KeyEventKind::keyUp, keycode::v, 0x40001, self, TapVerdict::pass},
      {KeyEventKind::modifierChanged, 59, 0, self, TapVerdict::pass},
      // Command+V of a local paste and its Command release.
      {KeyEventKind::keyDown, keycode::v, keyflag::command, self, TapVerdict::pass},
      {KeyEventKind::keyUp, keycode::v, keyflag::command, self, TapVerdict::pass},
      {KeyEventKind::modifierChanged, 55, 0, self, TapVerdict::pass},
      // The user's own Control and Command taps.
      {KeyEventKind::modifierChanged, 59, 0x40001, other, TapVerdict::swallow},
      {KeyEventKind::modifierChanged, 59, 0, other, TapVerdict::swallow},
      {KeyEventKind::modifierChanged, 55, 0x100008, other, TapVerdict::swallow},
      {KeyEventKind::modifierChanged, 55, 0, other, TapVerdict::swallow},
  };
  for (const Case& c : cases)
    EXPECT_EQ(key(c.type, c.keyCode, c.flags, 0, c.poster), c.verdict)
        << static_cast<int>(c.type) << " " << c.keyCode
        << (c.poster == self ? " from this process" : "");
  EXPECT_EQ(events.take(),
            (std::vector<json>{gestureEvent("ctrl", "tap", 1), gestureEvent("cmd", "tap", 2)}));
}

TEST_F(KeyboardTapTest, TheSwallowedSetFollowsTheShortcuts) {
  struct Case {
    std::vector<std::int64_t> keyCodes;
    Codes swallowed;
  };
  // Of the shortcut codes, those from 54 to 63 are swallowed except 57, so {54, 96} gives {54} and
  // {57} gives nothing. Duplicates collapse, and codes outside that range, negative or very large
  // ones included, drop out without an error.
  const std::vector<Case> cases = {
      {{54, 96}, {54}},
      {{57}, {}},
      {{54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 0}, {54, 55, 56, 58, 59, 60, 61, 62, 63}},
      {{63, 63, -1, 70000}, {63}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<ShortcutSpec> shortcuts;
    for (std::int64_t code : c.keyCodes)
      shortcuts.push_back({"k" + std::to_string(code), code, {"tap"}});
    use(shortcuts);
    EXPECT_EQ(keyboard.suppressedKeyCodes(), c.swallowed);
  }
  // The backend hears of each change, and only of changes.
  use({});
  // Six updates lead to five entries, because the last one repeats the empty set. The tap was not
  // started in this test, so the sets reach the backend before any start.
  EXPECT_EQ(tap.swallowedUpdates(),
            (std::vector<Codes>{{54}, {}, {54, 55, 56, 58, 59, 60, 61, 62, 63}, {63}, {}}));
  // Every shortcut key, swallowed or not, for a backend that hears only keys it registers.
  EXPECT_EQ(tap.shortcutKeyUpdates(),
            (std::vector<Codes>{
                {54, 96}, {57}, {0, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63}, {-1, 63, 70000}, {}}));
}

TEST_F(KeyboardTapTest, FnIsSwallowedOnlyWhileRecording) {
  use({{"cmd", 54, {"tap"}}});
  startQuietly();
  EXPECT_EQ(key(KeyEventKind::modifierChanged, 63, 0x800000), TapVerdict::pass);
  EXPECT_EQ(key(KeyEventKind::modifierChanged, 63, 0), TapVerdict::pass);
  keyboard.setCapture(true);
  EXPECT_EQ(keyboard.suppressedKeyCodes(), (Codes{54, 63}));
  EXPECT_EQ(key(KeyEventKind::modifierChanged, 63, 0x800000), TapVerdict::swallow);
  // The capture of Fn completes within this time and ends the recording, which takes 63 out of the
  // swallowed set again. The key's release therefore passes although its press was swallowed.
  loop.advance(0.6);
  EXPECT_EQ(events.take(), (std::vector<json>{{{"type", "keyCaptured"}, {"keyCode", 63}}}));
  EXPECT_EQ(key(KeyEventKind::modifierChanged, 63, 0), TapVerdict::pass);
  keyboard.stop();
  EXPECT_EQ(tap.swallowedUpdates(), (std::vector<Codes>{{54}, {54, 63}, {54}, {}}));
  // The recording's start and its end by the captured key, each told once.
  EXPECT_EQ(tap.recordingUpdates(), (std::vector<bool>{true, false}));
}

// Linux takes 15 bytes for a thread name: the label keeps the parts that say what it does.
TEST_F(KeyboardTapTest, TheTapThreadNameFitsTheSystemsLimit) {
  // Set before the start, because the thread gets its name when it starts.
  tap.setThreadNameLimit(15);
  keyboard.start();
  EXPECT_EQ(tap.threadName(), "helper.eventtap");
}

TEST(ThreadName, KeepsTheLastDottedPartsThatFit) {
  struct Case {
    std::string_view label;
    std::size_t maxBytes;
    std::string expected;
  };
  // Whole leading parts are dropped until the rest fits. The label has 27 bytes: at 26 it loses
  // "com." and 23 remain, at 15 "helper.eventtap" fits exactly, and at 14 only "eventtap" is left.
  // When the last part alone is too long, or there is no dot, its first maxBytes bytes are kept.
  const Case cases[] = {
      {"com.corvane.helper.eventtap", 63, "com.corvane.helper.eventtap"},
      {"com.corvane.helper.eventtap", 27, "com.corvane.helper.eventtap"},
      {"com.corvane.helper.eventtap", 26, "corvane.helper.eventtap"},
      {"com.corvane.helper.eventtap", 15, "helper.eventtap"},
      {"com.corvane.helper.eventtap", 14, "eventtap"},
      {"com.corvane.helper.eventtap", 5, "event"},  // even the last part is too long
      {"averyverylongthreadlabel", 15, "averyverylongth"},
      {"", 15, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitThreadName(c.label, c.maxBytes), c.expected) << c.label << " in " << c.maxBytes;
}

TEST_F(KeyboardTapTest, AKeyReleasedWhileTheSystemHadDisabledTheTapIsRepaired) {
  struct Case {
    std::vector<std::string> gestures;
    TapDisabled notification;
    std::vector<json> release;
  };
  // The gesture set decides what half a second of holding has already sent. With hold gestures,
  // holdStart goes out before the tap is disabled, so release has four entries. With doubleTap,
  // the tap waits while the key is down and appears as index 1 only after the repair, which leaves
  // three.
  const std::vector<Case> cases = {
      {{"tap", "holdStart", "holdEnd"},
       TapDisabled::byTimeout,
       {gestureEvent("opt", "holdStart", 1), staleKey("opt"), warn(staleKeyMessage(61)),
        gestureEvent("opt", "holdEnd", 2)}},
      {{"tap", "doubleTap"},
       TapDisabled::byUserInput,
       {staleKey("opt"), warn(staleKeyMessage(61)), gestureEvent("opt", "tap", 1)}},
      // A backend whose event stream ended says so the same way.
      {{"tap", "doubleTap"},
       TapDisabled::byStreamEnd,
       {staleKey("opt"), warn(staleKeyMessage(61)), gestureEvent("opt", "tap", 1)}},
  };
  for (const Case& c : cases) {
    ManualLoop caseLoop;
    RecordingSink caseEvents;
    FakeEventTap caseTap;
    KeyboardService service{caseLoop, caseLoop, caseEvents, ax, caseTap};
    service.updateShortcuts({{"opt", 61, c.gestures}}, 200, 300);
    service.start();
    caseTap.setKeyDown(KeyStateSource::hardware, 61, true);
    caseTap.deliver(KeyEventKind::modifierChanged, 61, 0x40);
    caseLoop.advance(0.5);
    // The hardware lets go without a key-up through the tap. This and the disabling together make
    // the key stale; either one alone must not release it.
    caseTap.setKeyDown(KeyStateSource::hardware, 61, false);
    EXPECT_TRUE(caseTap.disable(c.notification));
    EXPECT_TRUE(caseTap.tapEnabled()) << "enabled again at once";

    std::vector<json> expected = {kTapState};
    if (c.release.size() == 4) expected.push_back(c.release[0]);  // the hold had started
    expected.insert(expected.end(), {kTapState, warn(kTapDisabledBySystemMessage)});
    // The main loop has not run since the disabling, so the re-enabling and its two events must
    // come straight from the notification.
    EXPECT_EQ(caseEvents.take(), expected);
    // Brings the clock to 1.75 s, just short of the tick at 2 s; the next advance of 0.25 s lands
    // on it.
    caseLoop.advance(1.25);
    EXPECT_TRUE(caseEvents.take().empty()) << "repaired by the watchdog, not before";
    caseLoop.advance(0.25);
    // The last three entries are the repair itself; a holdStart in front of them was already
    // expected above.
    std::vector<json> repaired(c.release.end() - 3, c.release.end());
    EXPECT_EQ(caseEvents.take(), repaired);
    EXPECT_FALSE(service.states().at("opt").held);
  }
}

TEST_F(KeyboardTapTest, SecureInputMarksHeldKeysAndIsReportedOncePerChange) {
  use({{"d", 0, {"tap", "holdStart", "holdEnd"}}});
  startQuietly();
  holdKey(0);
  at(0.5);
  EXPECT_EQ(events.take(), std::vector<json>{gestureEvent("d", "holdStart", 1)});
  tap.setSecureInput(true);
  loseKeyUp(0);
  // One tick does all the work: secure input counts as lost events for the held key, the hardware
  // reads it as up, and so it is released. The repair is sent before the secure input change, and
  // the order is part of the comparison.
  at(2.0);
  EXPECT_EQ(events.take(), (std::vector<json>{staleKey("d"), warn(staleKeyMessage(0)),
                                              gestureEvent("d", "holdEnd", 2), secureInput(true)}));
  at(4.0);
  EXPECT_TRUE(events.take().empty());
  tap.setSecureInput(false);
  at(6.0);
  EXPECT_EQ(events.take(), std::vector<json>{secureInput(false)});
  at(8.0);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(KeyboardTapTest, SecureInputAlreadyOnAtStartIsReportedAtTheFirstTick) {
  tap.setSecureInput(true);
  use({{"d", 0, {"holdStart"}}});
  startQuietly();
  holdKey(0);
  // Just before the first tick: the start itself says nothing about secure input being on.
  at(1.99);
  EXPECT_EQ(events.take(), std::vector<json>{gestureEvent("d", "holdStart", 1)});
  at(2.0);
  EXPECT_EQ(events.take(), std::vector<json>{secureInput(true)});
  EXPECT_TRUE(keyboard.states().at("d").eventsInterrupted);
  EXPECT_TRUE(keyboard.states().at("d").held) << "the hardware still has it down";
}

TEST_F(KeyboardTapTest, AHardwareDisagreementIsLoggedOncePerPressAndReleasesNothing) {
  struct Case {
    std::int64_t keyCode;
    std::uint64_t downFlags;
    bool sessionDown;
    std::uint64_t hardwareFlags;
    std::uint64_t sessionFlags;
    std::string message;
  };
  // No events were lost here, so a hardware reading of up is only logged. The flags readings are
  // true when the key's own modifier bit is set: for key 61, both 0x40 and 0x80040 contain 0x40.
  // Key 0 is no modifier, so even with all bits set its two flags readings stay false.
  const std::vector<Case> cases = {
      {61, 0x40, true, 0, 0,
       "[clavier] Touche 61 lue relâchée mais tap intact, dictée conservée (keyState "
       "hid=false session=true, flags hid=false session=false)"},
      {61, 0x40, false, 0x40, 0x80040,
       "[clavier] Touche 61 lue relâchée mais tap intact, dictée conservée (keyState "
       "hid=false session=false, flags hid=true session=true)"},
      {0, 0, true, ~0ull, ~0ull,
       "[clavier] Touche 0 lue relâchée mais tap intact, dictée conservée (keyState "
       "hid=false session=true, flags hid=false session=false)"},
  };
  for (const Case& c : cases) {
    ManualLoop caseLoop;
    RecordingSink caseEvents;
    FakeEventTap caseTap;
    KeyboardService service{caseLoop, caseLoop, caseEvents, ax, caseTap};
    // With doubleTap alone a single press sends no gesture, so the log lines stand by themselves
    // in the comparisons.
    service.updateShortcuts({{"k", c.keyCode, {"doubleTap"}}}, 200, 300);
    service.start();
    auto code = static_cast<std::uint16_t>(c.keyCode);
    auto press = [&] {
      if (c.downFlags)
        caseTap.deliver(KeyEventKind::modifierChanged, c.keyCode, c.downFlags);
      else
        caseTap.deliver(KeyEventKind::keyDown, c.keyCode);
      caseLoop.runUntilIdle();
    };
    press();  // the hardware never shows it down
    caseTap.setKeyDown(KeyStateSource::session, code, c.sessionDown);
    caseTap.setFlagsState(KeyStateSource::hardware, c.hardwareFlags);
    caseTap.setFlagsState(KeyStateSource::session, c.sessionFlags);
    caseEvents.take();
    caseLoop.advance(2.0);
    EXPECT_EQ(caseEvents.take(), std::vector<json>{warn(c.message)}) << c.keyCode;
    // Passes two more ticks, at 4 s and 6 s, with the disagreement unchanged.
    caseLoop.advance(4.0);
    EXPECT_TRUE(caseEvents.take().empty()) << "once per press";
    EXPECT_TRUE(service.states().at("k").held);

    // Released and pressed again (after the double-tap window): a new press, logged anew.
    if (c.downFlags)
      caseTap.deliver(KeyEventKind::modifierChanged, c.keyCode, 0);
    else
      caseTap.deliver(KeyEventKind::keyUp, c.keyCode);
    press();
    caseLoop.advance(2.0);
    EXPECT_EQ(caseEvents.take(), std::vector<json>{warn(c.message)}) << c.keyCode;
  }
}

// Events lost during one press say nothing about the next one.
TEST_F(KeyboardTapTest, ANewPressForgetsThatEventsWereLost) {
  use({{"d", 0, {"tap", "holdStart", "holdEnd"}}});
  startQuietly();
  holdKey(0);
  tap.disable();
  loop.runUntilIdle();
  EXPECT_TRUE(keyboard.states().at("d").eventsInterrupted);
  events.take();
  at(0.1);
  loseKeyUp(0);
  // Released at 0.1 s, before the hold delay, so this press ends as a tap with index 1.
  key(KeyEventKind::keyUp, 0);
  at(0.3);
  key(KeyEventKind::keyDown, 0);  // the hardware never shows this press down
  at(2.0);
  // The second press must clear the mark left by the first. If it stayed, the tick at 2 s would
  // find lost events and a key that reads up, and would send staleKey and holdEnd instead of the
  // disagreement warning.
  EXPECT_EQ(events.take(),
            (std::vector<json>{gestureEvent("d", "tap", 1), gestureEvent("d", "holdStart", 2),
                               warn(disagreementMessage(0, false, false, false))}));
  EXPECT_TRUE(keyboard.states().at("d").held);
}

TEST_F(KeyboardTapTest, TheWatchdogEnablesATapFoundDisabled) {
  use({{"d", 0, {"holdStart"}}});
  startQuietly();
  holdKey(0);
  at(0.5);
  events.take();
  // Disabled without a notification, so only the tick at 2 s can find it.
  tap.disableQuietly();
  at(2.0);
  EXPECT_EQ(events.take(), (std::vector<json>{kTapState, warn(kTapFoundDisabledMessage)}));
  EXPECT_TRUE(tap.tapEnabled());
  EXPECT_TRUE(keyboard.states().at("d").held) << "the key is still down";
  loseKeyUp(0);
  at(4.0);
  // The shortcut lists only holdStart, yet its holdEnd is sent too, so whoever acted on the start
  // always learns of the end here.
  EXPECT_EQ(events.take(), (std::vector<json>{staleKey("d"), warn(staleKeyMessage(0)),
                                              gestureEvent("d", "holdEnd", 2)}));
}

// The display gone for good: enabling leaves the tap disabled. Nothing claims it was
// re-enabled; the failure is told once per outage, whichever path found it; lost key-ups are
// still repaired; and the first re-enabling that works is reported as always.
TEST_F(KeyboardTapTest, AReEnablingThatFailsIsToldOncePerOutageAndNeverReportedAsDone) {
  use({{"d", 0, {"holdStart", "holdEnd"}}});
  startQuietly();
  holdKey(0);
  at(0.5);
  events.take();
  tap.refuseEnabling(true);
  EXPECT_TRUE(tap.disable(TapDisabled::byStreamEnd));
  loop.runUntilIdle();
  // The exact list also shows that no tapState was sent: the service checks that enabling took
  // effect before it reports it.
  EXPECT_EQ(events.take(), std::vector<json>{warn(kTapReenableFailedMessage)});
  EXPECT_FALSE(tap.tapEnabled());
  loseKeyUp(0);
  at(2.0);
  EXPECT_EQ(events.take(), (std::vector<json>{staleKey("d"), warn(staleKeyMessage(0)),
                                              gestureEvent("d", "holdEnd", 2)}));
  at(6.0);
  EXPECT_TRUE(events.take().empty()) << "still failing: nothing more";
  tap.refuseEnabling(false);
  at(8.0);
  EXPECT_EQ(events.take(), (std::vector<json>{kTapState, warn(kTapFoundDisabledMessage)}));
  EXPECT_TRUE(tap.tapEnabled());

  // A second outage, found by the watchdog this time.
  tap.refuseEnabling(true);
  tap.disableQuietly();
  at(10.0);
  EXPECT_EQ(events.take(), std::vector<json>{warn(kTapReenableFailedMessage)});
  at(12.0);
  EXPECT_TRUE(events.take().empty());
  // That re-enabling completes late: the next round says so, once.
  tap.enableLate();
  at(14.0);
  // Enabling is still refused, and the tap is already on when this tick comes. The recovery is
  // reported because an outage was told and not yet closed, not because the tick's own attempt
  // worked.
  EXPECT_EQ(events.take(), (std::vector<json>{kTapState, warn(kTapFoundDisabledMessage)}));
  at(16.0);
  EXPECT_TRUE(events.take().empty());
}

// A failure told for a tap that was then stopped says nothing about the next tap.
TEST_F(KeyboardTapTest, ARestartedTapStartsWithoutAnOutage) {
  startQuietly();
  tap.refuseEnabling(true);
  tap.disableQuietly();
  at(2.0);
  EXPECT_EQ(events.take(), std::vector<json>{warn(kTapReenableFailedMessage)});
  keyboard.stop();
  tap.refuseEnabling(false);
  startQuietly();
  // The restart happens at 2 s, so this passes a tick of the new tap. Had the outage survived the
  // stop, that tick would find the tap enabled and report a recovery.
  at(6.0);
  EXPECT_TRUE(events.take().empty());
}

// Keys another application holds cannot be swallowed: the watchdog tells each once.
TEST_F(KeyboardTapTest, ASwallowedKeyAnotherApplicationHoldsIsToldOnce) {
  EXPECT_EQ(swallowRefusedMessage(61),
            "[clavier] Touche 61 déjà réservée par une autre application : elle ne sera pas "
            "avalée");
  startQuietly();
  tap.setRefusedSwallowedKeys({61});
  at(2.0);
  EXPECT_EQ(events.take(), std::vector<json>{warn(swallowRefusedMessage(61))});
  at(4.0);
  EXPECT_TRUE(events.take().empty());
  // Key 61 was told before and stays quiet: the service remembers single keys, not the whole set.
  tap.setRefusedSwallowedKeys({55, 61});
  at(6.0);
  EXPECT_EQ(events.take(), std::vector<json>{warn(swallowRefusedMessage(55))});
}

TEST_F(KeyboardTapTest, AKeyCodeBeyond16BitsIsLeftAloneByTheWatchdog) {
  // Key states are read by 16-bit code, and 70000 cut to 16 bits would be 4464, a different key.
  // The watchdog must skip such a shortcut, so it stays held while "d", in the same situation, is
  // released. The two holdStart events took indexes 1 and 2, which makes the holdEnd index 3.
  use({{"big", 70000, {"holdStart"}}, {"d", 0, {"holdStart"}}});
  startQuietly();
  key(KeyEventKind::keyDown, 70000);
  key(KeyEventKind::keyDown, 0);
  at(0.5);
  events.take();
  tap.disable();
  loop.runUntilIdle();
  at(2.0);
  EXPECT_EQ(events.take(),
            (std::vector<json>{kTapState, warn(kTapDisabledBySystemMessage), staleKey("d"),
                               warn(staleKeyMessage(0)), gestureEvent("d", "holdEnd", 3)}));
  EXPECT_TRUE(keyboard.states().at("big").held);
}

TEST_F(KeyboardTapTest, StopEndsTheTapThreadAndLeavesTheGesturesAlone) {
  use({{"d", 0, {"holdStart"}}, {"cmd", 54, {"tap"}}});
  startQuietly();
  key(KeyEventKind::keyDown, 0);
  // Stopping empties the swallowed set and ends the watchdog, but keeps the gesture state. The
  // hold timer begun by the press still fires, and "d" stays held because no key-up can arrive any
  // more.
  keyboard.stop();
  EXPECT_EQ(keyboard.tapStatus(), "idle");
  EXPECT_TRUE(events.take().empty());
  EXPECT_TRUE(tap.threadEnded());
  EXPECT_TRUE(tap.tapStopped());
  EXPECT_FALSE(tap.tapEnabled());
  EXPECT_EQ(keyboard.suppressedKeyCodes(), Codes{});
  EXPECT_EQ(tap.swallowedUpdates(), (std::vector<Codes>{{54}, {}}));
  EXPECT_EQ(tap.deliver(KeyEventKind::keyUp, 0), std::nullopt) << "key events no longer arrive";

  loop.advance(0.25);
  EXPECT_EQ(events.take(), std::vector<json>{gestureEvent("d", "holdStart", 1)})
      << "a pending hold timer still runs";
  loop.advance(10.0);
  EXPECT_TRUE(events.take().empty()) << "no watchdog";
  EXPECT_EQ(keyboard.pressIndex(), 1);
  EXPECT_TRUE(keyboard.states().at("d").held);
}

TEST_F(KeyboardTapTest, ARestartSwallowsTheShortcutKeysAgain) {
  use({{"cmd", 54, {"tap"}}});
  startQuietly();
  keyboard.stop();
  EXPECT_EQ(key(KeyEventKind::modifierChanged, 54, 0x10), std::nullopt);
  // The shortcuts are not set again: the service keeps them over a stop and rebuilds the swallowed
  // set from them at the start.
  startQuietly();
  EXPECT_EQ(keyboard.suppressedKeyCodes(), Codes{54});
  EXPECT_EQ(key(KeyEventKind::modifierChanged, 54, 0x10), TapVerdict::swallow);
}

TEST_F(KeyboardTapTest, StopEndsRecording) {
  keyboard.setCapture(true);
  // Goes straight to the service, since no tap was started. Key 5 is not reported at once but
  // leaves a timer pending, and stop must cancel it even though there is no tap to end.
  keyboard.handleKeyEvent({KeyEventKind::keyDown, 5, 0, false, false});
  keyboard.stop();
  EXPECT_FALSE(keyboard.capturing());
  loop.advance(1.0);
  EXPECT_TRUE(events.take().empty()) << "the recording timer was cancelled";
}

TEST_F(KeyboardTapTest, ADisabledNotificationWithoutATapReportsNothing) {
  // Calls the handler directly with no tap installed; it must not claim a re-enabling or warn
  // about one.
  keyboard.onDisabled(TapDisabled::byTimeout);
  loop.runUntilIdle();
  EXPECT_TRUE(events.take().empty());
}

}  // namespace
}  // namespace corvane::helper
