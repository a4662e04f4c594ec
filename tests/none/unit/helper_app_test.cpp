/*
 * Drives a whole HelperApp with fakes in place of the desktop and checks the events it sends and
 * the calls it makes on those fakes. A test sets the state of a fake, calls announce() or passes a
 * JSON request line through dispatch(), lets queued work run on the manual loop, then compares
 * what the sink recorded. Most start-up tests compare the complete event list, so order and
 * absence count as much as content. Reading events with take() empties the sink, which is how
 * tests drop the start events before the part they check. Time is virtual and the exit callback
 * only counts, so shutdown and loss of the parent can be followed by more checks.
 */
#include "helper/core/helper_app.h"

#include <gtest/gtest.h>

#include "helper/keyboard/keys.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_audio_system.h"
#include "tests/support/fake_event_tap.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_key_synthesis.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::FakeAccessibility;
using testing::FakeAudioSystem;
using testing::FakeEventTap;
using testing::FakePlatform;
using testing::FakeWorkspace;
using testing::ManualLoop;
using testing::RecordingSink;

// Member order matters: the pointers are read out of `fakes`, and `app` is built last from
// everything above it, so it is also destroyed first. A new fake or counter that `app` uses
// belongs above it.
class HelperAppTest : public ::testing::Test {
 protected:
  ManualLoop loop;
  RecordingSink events;
  static constexpr std::int32_t kHostPid = 4000;
  FakePlatform fakes{loop, kHostPid};
  FakeAccessibility* ax = fakes.ax;
  FakeWorkspace* workspace = fakes.workspace;
  FakeAudioSystem* audio = fakes.audio;
  FakeEventTap* tap = fakes.tap;
  int exits = 0;
  // The same loop is passed for both loop parameters, so a test that runs `loop` runs the work of
  // both.
  HelperApp app{loop, loop, events, fakes.platform, [this] { ++exits; }};

  // Unknown request types still decode and are turned down later, in dispatch(); only a line that
  // yields no value at all makes value() throw and fail the test.
  void request(const char* line) { app.dispatch(decodeRequest(line).value()); }
};

// Without trust and without a call to setMayWatchKeyboard, the tap is not started, so the probe
// says "idle" and no tapState event appears.
TEST_F(HelperAppTest, UntrustedStartWarnsThenProbesThenIsReady) {
  ax->trusted = false;
  app.announce();
  EXPECT_EQ(events.take(), (std::vector<json>{
                               {{"type", "accessibilityStatus"}, {"trusted", false}},
                               {{"type", "log"}, {"level", "warn"}, {"message", kUntrustedMessage}},
                               {{"type", "accessibilityProbe"},
                                {"declared", false},
                                {"axWorks", false},
                                {"tap", "idle"}},
                               {{"type", "ready"}, {"version", "0.1.0"}},
                           }));
  EXPECT_FALSE(app.trustedAtLaunch());
}

// The start events keep their fixed order; the log naming each port's system follows `ready`.
TEST_F(HelperAppTest, ThePortsLogComesRightAfterReady) {
  // A second platform with its own fakes, since the fixture's `app` is already built on `fakes`.
  // The fixture's platform gets no such log: its untrusted start ends at `ready`.
  FakePlatform named{loop, kHostPid};
  named.ax->trusted = false;
  // Six distinct names, so a swapped pair would show in the message: the first goes to
  // "raccourcis", the second to "frappe", and so on to "son".
  named.platform.sources = {"tap", "frappe", "presse", "fenêtres", "ax", "son"};
  HelperApp helper{loop, loop, events, named.platform, [] {}};
  helper.announce();
  EXPECT_EQ(events.take(),
            (std::vector<json>{
                {{"type", "accessibilityStatus"}, {"trusted", false}},
                {{"type", "log"}, {"level", "warn"}, {"message", kUntrustedMessage}},
                {{"type", "accessibilityProbe"},
                 {"declared", false},
                 {"axWorks", false},
                 {"tap", "idle"}},
                {{"type", "ready"}, {"version", "0.1.0"}},
                {{"type", "log"},
                 {"level", "info"},
                 {"message",
                  "Systèmes — raccourcis : tap, frappe : frappe, presse-papier : presse, "
                  "fenêtres : fenêtres, accessibilité : ax, son : son"}},
            }));
}

// FakeAccessibility is trusted unless a test says otherwise, so this is the plain start: nothing
// is set up first.
TEST_F(HelperAppTest, TrustedStartHasNoWarning) {
  app.announce();
  auto sent = events.take();
  // An ASSERT, because the indexing below would read past the end of a shorter list.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], (json{{"type", "accessibilityStatus"}, {"trusted", true}}));
  EXPECT_EQ(sent[1], (json{{"type", "tapState"}, {"enabled", true}}));
  EXPECT_EQ(sent[2]["type"], "accessibilityProbe");
  EXPECT_EQ(sent[2]["declared"], true);
  EXPECT_EQ(sent[2]["tap"], "running");
  EXPECT_EQ(sent[3]["type"], "ready");
}

// A refused tap changes the reported status from true to false, yet the probe goes on saying
// declared true and axWorks true: it reports accessibility itself, and the refusal only in its
// "tap" field.
TEST_F(HelperAppTest, ARefusedTapIsReportedBeforeTheProbeStarts) {
  tap->refuse(true);
  app.announce();
  json probe = {
      {"type", "accessibilityProbe"}, {"declared", true}, {"axWorks", true}, {"tap", "refused"}};
  EXPECT_EQ(events.take(),
            (std::vector<json>{
                {{"type", "accessibilityStatus"}, {"trusted", true}},
                {{"type", "log"}, {"level", "error"}, {"message", kTapRefusedMessage}},
                {{"type", "accessibilityStatus"}, {"trusted", false}},
                probe,  // the keyboard's unforced report
                probe,  // the probe's own first event
                {{"type", "ready"}, {"version", "0.1.0"}},
            }));
}

TEST_F(HelperAppTest, KeyboardRequestsReachTheKeyboard) {
  app.announce();
  events.take();
  request(
      R"({"type":"updateShortcuts","shortcuts":[{"id":"cmd","keyCode":54,"gestures":["tap"]}]})");
  request(R"({"type":"watchPaste","enabled":true})");
  // The paste watch takes effect through the loop, after work already queued, so it has to run
  // before the keys are delivered.
  loop.runUntilIdle();
  // 0x10 is the bit that marks key 54 as down. With "tap" as the only gesture the press is enough:
  // no release is delivered here, and the gesture event is still expected.
  EXPECT_EQ(tap->deliver(KeyEventKind::modifierChanged, 54, 0x10), TapVerdict::swallow);
  // The paste watch only observes. The keystroke passes on to the application and is reported as
  // userPaste, while the shortcut's key above is swallowed.
  EXPECT_EQ(tap->deliver(KeyEventKind::keyDown, keycode::v, keyflag::command), TapVerdict::pass);
  loop.runUntilIdle();
  request(R"({"type":"captureKey","enabled":true})");
  // 54 comes from the shortcut; 63 is the fn key.
  EXPECT_EQ(app.keyboard().suppressedKeyCodes(), (std::set<std::int64_t>{54, 63}));
  EXPECT_EQ(events.take(),
            (std::vector<json>{
                {{"type", "gesture"}, {"shortcutId", "cmd"}, {"gesture", "tap"}, {"index", 1}},
                {{"type", "userPaste"}},
            }));
}

// The exit callback returns here, so the same app can start its keyboard again and go through the
// second way out.
TEST_F(HelperAppTest, ShutdownAndParentGoneStopTheTap) {
  app.announce();
  // Without a running tap first, the "idle" expected after the request would prove nothing.
  ASSERT_EQ(app.keyboard().tapStatus(), "running");
  request(R"({"type":"shutdown"})");
  EXPECT_EQ(app.keyboard().tapStatus(), "idle");
  EXPECT_TRUE(tap->threadEnded());
  EXPECT_TRUE(tap->tapStopped());

  app.keyboard().start();
  ASSERT_EQ(app.keyboard().tapStatus(), "running");
  ASSERT_FALSE(tap->threadEnded());
  app.parentGone();
  EXPECT_EQ(app.keyboard().tapStatus(), "idle");
  EXPECT_TRUE(tap->threadEnded());
  EXPECT_EQ(exits, 2);
}

TEST_F(HelperAppTest, StatusRequestsReadTrustAfresh) {
  ax->trusted = false;
  app.announce();
  events.take();
  // The fake grants trust only when prompted, so the first status below is still false and both
  // later ones are true.
  ax->trustAfterPrompt = true;
  request(R"({"type":"getAccessibilityStatus"})");
  request(R"({"type":"requestAccessibilityPermission"})");
  request(R"({"type":"getAccessibilityStatus"})");
  // Of the three requests only the permission one prompts; reading the status never does.
  EXPECT_EQ(ax->trustPrompts, 1);
  EXPECT_EQ(events.take(), (std::vector<json>{
                               {{"type", "accessibilityStatus"}, {"trusted", false}},
                               {{"type", "accessibilityStatus"}, {"trusted", true}},
                               {{"type", "accessibilityStatus"}, {"trusted", true}},
                           }));
}

TEST_F(HelperAppTest, PasteTextReachesThePasteServiceWithItsDefaults) {
  request(R"({"type":"pasteText"})");
  // A missing text counts as empty: the outcome is sent at once, with no time passed and no paste
  // requested.
  EXPECT_EQ(events.take(), (std::vector<json>{{{"type", "pasteOutcome"},
                                               {"requested", false},
                                               {"elapsedMs", 0},
                                               {"reason", "texte vide"}}}));
  // Nothing reads the offered text on this desktop; the clipboard is restored (default true).
  auto& pasteboard = *fakes.pasteboard;
  // Something to restore: after the failed paste the clipboard must hold "avant" again, not
  // "bonjour".
  pasteboard.userCopies({{{"public.utf8-plain-text", "avant"}}});
  request(R"({"type":"pasteText","text":"bonjour"})");
  loop.advance(1.2);
  auto sent = events.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()["reason"], "contenu jamais réclamé");
  EXPECT_EQ(pasteboard.contents(),
            (testing::FakePasteboard::Contents{{{"public.utf8-plain-text", "avant"}}}));
}

// Nothing changes between the two requests, so two events show that a request reports even an
// unchanged state.
TEST_F(HelperAppTest, ProbeRequestForcesAnEvent) {
  app.announce();
  events.take();
  request(R"({"type":"probeAccessibility"})");
  request(R"({"type":"probeAccessibility"})");
  EXPECT_EQ(events.ofType("accessibilityProbe").size(), 2u);
}

// Types match by exact case: "Shutdown" is not "shutdown", so it is warned about and `exits` stays
// 0.
TEST_F(HelperAppTest, UnknownTypesAreWarnedAboutAndTheProcessGoesOn) {
  request(R"({"type":"Shutdown"})");
  request(R"({"type":"frobnicate"})");
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(events.take(),
            (std::vector<json>{
                {{"type", "log"}, {"level", "warn"}, {"message", "Requête inconnue : Shutdown"}},
                {{"type", "log"}, {"level", "warn"}, {"message", "Requête inconnue : frobnicate"}},
            }));
}

// No announce() here: both ways out must also work on an app that never started its services.
TEST_F(HelperAppTest, ShutdownAndParentGoneEndTheProcess) {
  request(R"({"type":"shutdown"})");
  EXPECT_EQ(exits, 1);
  app.parentGone();
  EXPECT_EQ(exits, 2);
}

// Where the clipboard's content lives in its owner's process, it must outlive the helper:
// both exits hand it over, before the process ends.
TEST_F(HelperAppTest, BothExitsHandTheClipboardOverBeforeEnding) {
  // Holds the hand-off count seen at each exit. {1, 2} means each hand-off came before its exit;
  // handing over afterwards would give {0, 1}.
  std::vector<int> handOffsAtExit;
  HelperApp exiting{loop, loop, events, fakes.platform,
                    [&] { handOffsAtExit.push_back(fakes.pasteboard->handOffs); }};
  exiting.dispatch(decodeRequest(R"({"type":"shutdown"})").value());
  exiting.parentGone();
  EXPECT_EQ(handOffsAtExit, (std::vector<int>{1, 2}));
}

// Chrome in front, its web accessibility off and switchable.
std::shared_ptr<testing::FakeElement> frontChrome(FakeWorkspace& workspace, FakeAccessibility& ax) {
  // Process 700 ties the workspace entry to the accessibility element below. The element is
  // returned so that a test can read the writes made to it.
  workspace.add({700, std::string("com.google.Chrome"), std::string("Chrome"), {}});
  workspace.frontmostPid = 700;
  auto chrome = ax.app(700);
  chrome->set("AXEnhancedUserInterface", false);
  chrome->settable.insert("AXEnhancedUserInterface");
  return chrome;
}

TEST_F(HelperAppTest, TrustedStartOpensWebAccessBeforeTheProbe) {
  frontChrome(*workspace, *ax);
  app.announce();
  auto sent = events.take();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[1], (json{{"type", "tapState"}, {"enabled", true}})) << "keyboard first";
  EXPECT_EQ(sent[2], (json{{"type", "log"},
                           {"level", "info"},
                           {"message",
                            "accessibilité web ouverte (AXEnhancedUserInterface) dans "
                            "com.google.Chrome"}}));
  EXPECT_EQ(sent[3]["type"], "accessibilityProbe");
  EXPECT_EQ(sent[4]["type"], "ready");
}

// Whether to open web access is settled at launch. Trust is granted before Chrome comes forward
// again, so lack of trust at that moment cannot explain the missing write.
TEST_F(HelperAppTest, UntrustedStartLeavesWebAccessAlone) {
  auto chrome = frontChrome(*workspace, *ax);
  ax->trusted = false;
  app.announce();
  ax->trusted = true;
  workspace->bringToFront(700);
  loop.runUntilIdle();
  EXPECT_TRUE(chrome->writes.empty());
}

// Where keys and accessibility come from different systems (a display without an
// accessibility bus, or the reverse), each starts what it allows; the status and the probe
// still report accessibility trust.
TEST_F(HelperAppTest, KeysAndAccessibilityTrustStartTheirOwnServices) {
  const json webAccessOpened = {
      {"type", "log"},
      {"level", "info"},
      {"message", "accessibilité web ouverte (AXEnhancedUserInterface) dans com.google.Chrome"}};
  struct Case {
    const char* name;
    bool trusted;
    bool keys;
    std::vector<json> expected;
  };
  const std::vector<Case> cases = {
      {"keys without trust",
       false,
       true,
       {{{"type", "accessibilityStatus"}, {"trusted", false}},
        {{"type", "tapState"}, {"enabled", true}},
        {{"type", "accessibilityProbe"},
         {"declared", false},
         {"axWorks", false},
         {"tap", "running"}},
        {{"type", "ready"}, {"version", "0.1.0"}}}},
      {"trust without keys",
       true,
       false,
       {{{"type", "accessibilityStatus"}, {"trusted", true}},
        {{"type", "log"}, {"level", "warn"}, {"message", kKeysUnwatchableMessage}},
        webAccessOpened,
        {{"type", "accessibilityProbe"}, {"declared", true}, {"axWorks", true}, {"tap", "idle"}},
        {{"type", "ready"}, {"version", "0.1.0"}}}},
  };
  // Each case gets its own loop, sink and platform, so no event, tap or browser state carries over
  // to the next.
  for (const Case& c : cases) {
    ManualLoop caseLoop;
    RecordingSink sent;
    FakePlatform platform{caseLoop, kHostPid};
    frontChrome(*platform.workspace, *platform.ax);
    platform.ax->trusted = c.trusted;
    // Set apart from trust: this decides whether a tap is created, and trust decides whether web
    // access opens.
    platform.tap->setMayWatchKeyboard(c.keys);
    HelperApp helper{caseLoop, caseLoop, sent, platform.platform, [] {}};
    helper.announce();
    EXPECT_EQ(sent.take(), c.expected) << c.name;
    EXPECT_EQ(platform.tap->tapsCreated(), c.keys ? 1 : 0) << c.name;

    // Web accessibility started with trust alone: once trust comes, a browser brought to the
    // front later is switched on only when it did.
    platform.ax->trusted = true;
    // A new process is needed, because process 700 may already have been switched on at start. It
    // has the same bundle identifier, so the switch is made per process, not once per application.
    platform.workspace->add({701, std::string("com.google.Chrome"), std::string("Chrome"), {}});
    auto later = platform.ax->app(701);
    later->set("AXEnhancedUserInterface", false);
    later->settable.insert("AXEnhancedUserInterface");
    platform.workspace->bringToFront(701);
    caseLoop.runUntilIdle();
    // With c.trusted true the list must not be empty; with it false the list must be, although
    // trust is now granted.
    EXPECT_EQ(later->writes.empty(), !c.trusted) << c.name;
  }
}

// Press and release of key 54 are both swallowed and together give one tap, index 1. The status
// still says false: being able to watch keys is not reported as trust.
TEST_F(HelperAppTest, ShortcutsWorkWithoutAccessibilityTrust) {
  ax->trusted = false;
  tap->setMayWatchKeyboard(true);
  app.announce();
  events.take();
  request(
      R"({"type":"updateShortcuts","shortcuts":[{"id":"cmd","keyCode":54,"gestures":["tap"]}]})");
  EXPECT_EQ(tap->deliver(KeyEventKind::modifierChanged, 54, 0x10), TapVerdict::swallow);
  EXPECT_EQ(tap->deliver(KeyEventKind::modifierChanged, 54, 0), TapVerdict::swallow);
  loop.runUntilIdle();
  request(R"({"type":"getAccessibilityStatus"})");
  EXPECT_EQ(events.take(),
            (std::vector<json>{
                {{"type", "gesture"}, {"shortcutId", "cmd"}, {"gesture", "tap"}, {"index", 1}},
                {{"type", "accessibilityStatus"}, {"trusted", false}},
            }));
}

TEST_F(HelperAppTest, ShutdownStopsWatchersAndRestoresAudioAndWebAccess) {
  auto chrome = frontChrome(*workspace, *ax);
  app.announce();
  request(R"({"type":"setAudioDucked","enabled":true,"level":0.25})");
  request(R"({"type":"watchScreenAnchor","enabled":true})");
  request(R"({"type":"watchSettingsWindow","enabled":true})");
  events.take();

  request(R"({"type":"shutdown"})");
  EXPECT_EQ(exits, 1);
  // The requested 0.25 first, then the return to 1.0 made by the shutdown.
  EXPECT_EQ(audio->duckCalls,
            (std::vector<FakeAudioSystem::DuckCall>{{73, 0.25f, 0.12f}, {73, 1.0f, 0.0f}}));
  // The last write turns off what the start had turned on.
  EXPECT_EQ(chrome->writes.back().second, AXValue(false));
  // Changes the two watchers would report if they were still on.
  auto window = FakeAccessibility::makeElement("window");
  window->set(axattr::fullScreen, true);
  chrome->set(axattr::focusedWindow, AXElement(window));
  workspace->add({600, std::string(macos::bundleid::systemSettings), std::string("Settings"), {}});
  workspace->windows = std::vector<WindowInfo>{{600, 0, true, Rect{0, 0, 800, 600}}};
  // Ten virtual seconds, so that a watcher still checking on a timer would have had time to report
  // the changes above.
  loop.advance(10.0);
  EXPECT_TRUE(events.ofType("screenAnchor").empty());
  EXPECT_TRUE(events.ofType("settingsWindow").empty());
}

// The request gives no level, so only the last call, the restoring one, is compared.
TEST_F(HelperAppTest, ParentGoneRestoresAudioAndWebAccess) {
  auto chrome = frontChrome(*workspace, *ax);
  app.announce();
  request(R"({"type":"setAudioDucked","enabled":true})");
  app.parentGone();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(audio->duckCalls.back(), (FakeAudioSystem::DuckCall{73, 1.0f, 0.0f}));
  EXPECT_EQ(chrome->writes.back().second, AXValue(false));
}

}  // namespace
}  // namespace corvane::helper
