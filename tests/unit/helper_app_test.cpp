#include "helper/core/helper_app.h"

#include <gtest/gtest.h>

#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_key_synthesis.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::FakeAccessibility;
using testing::FakeWorkspace;
using testing::ManualLoop;
using testing::RecordingSink;

class HelperAppTest : public ::testing::Test {
 protected:
  HelperPlatform makePlatform() {
    HelperPlatform made;
    auto accessibility = std::make_unique<FakeAccessibility>();
    ax = accessibility.get();
    made.accessibility = std::move(accessibility);
    made.workspace = std::make_unique<FakeWorkspace>(loop);
    made.pasteboard = std::make_unique<testing::FakePasteboard>();
    made.keySynthesis = std::make_unique<testing::RecordingKeySynthesis>(loop);
    return made;
  }

  ManualLoop loop;
  RecordingSink events;
  FakeAccessibility* ax = nullptr;
  HelperPlatform platform = makePlatform();
  int exits = 0;
  HelperApp app{loop, loop, events, platform, [this] { ++exits; }};

  void request(const char* line) { app.dispatch(decodeRequest(line).value()); }
};

TEST_F(HelperAppTest, UntrustedStartWarnsThenProbesThenIsReady) {
  ax->trusted = false;
  app.announce();
  EXPECT_EQ(events.take(),
            (std::vector<json>{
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

TEST_F(HelperAppTest, TrustedStartHasNoWarning) {
  app.announce();
  auto sent = events.take();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (json{{"type", "accessibilityStatus"}, {"trusted", true}}));
  EXPECT_EQ(sent[1]["type"], "accessibilityProbe");
  EXPECT_EQ(sent[1]["declared"], true);
  EXPECT_EQ(sent[2]["type"], "ready");
}

TEST_F(HelperAppTest, StatusRequestsReadTrustAfresh) {
  ax->trusted = false;
  app.announce();
  events.take();
  ax->trustAfterPrompt = true;
  request(R"({"type":"getAccessibilityStatus"})");
  request(R"({"type":"requestAccessibilityPermission"})");
  request(R"({"type":"getAccessibilityStatus"})");
  EXPECT_EQ(ax->trustPrompts, 1);
  EXPECT_EQ(events.take(), (std::vector<json>{
                               {{"type", "accessibilityStatus"}, {"trusted", false}},
                               {{"type", "accessibilityStatus"}, {"trusted", true}},
                               {{"type", "accessibilityStatus"}, {"trusted", true}},
                           }));
}

TEST_F(HelperAppTest, PasteTextReachesThePasteServiceWithItsDefaults) {
  request(R"({"type":"pasteText"})");
  EXPECT_EQ(events.take(), (std::vector<json>{{{"type", "pasteOutcome"},
                                               {"requested", false},
                                               {"elapsedMs", 0},
                                               {"reason", "texte vide"}}}));
  // Nothing reads the offered text on this desktop; the clipboard is restored (default true).
  auto& pasteboard = static_cast<testing::FakePasteboard&>(*platform.pasteboard);
  pasteboard.userCopies({{{"public.utf8-plain-text", "avant"}}});
  request(R"({"type":"pasteText","text":"bonjour"})");
  loop.advance(1.2);
  auto sent = events.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()["reason"], "contenu jamais réclamé");
  EXPECT_EQ(pasteboard.contents(),
            (testing::FakePasteboard::Contents{{{"public.utf8-plain-text", "avant"}}}));
}

TEST_F(HelperAppTest, ProbeRequestForcesAnEvent) {
  app.announce();
  events.take();
  request(R"({"type":"probeAccessibility"})");
  request(R"({"type":"probeAccessibility"})");
  EXPECT_EQ(events.ofType("accessibilityProbe").size(), 2u);
}

TEST_F(HelperAppTest, UnknownTypesAreWarnedAboutAndTheProcessGoesOn) {
  request(R"({"type":"Shutdown"})");
  request(R"({"type":"frobnicate"})");
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(events.take(), (std::vector<json>{
                               {{"type", "log"},
                                {"level", "warn"},
                                {"message", "Requête inconnue : Shutdown"}},
                               {{"type", "log"},
                                {"level", "warn"},
                                {"message", "Requête inconnue : frobnicate"}},
                           }));
}

TEST_F(HelperAppTest, ShutdownAndParentGoneEndTheProcess) {
  request(R"({"type":"shutdown"})");
  EXPECT_EQ(exits, 1);
  app.parentGone();
  EXPECT_EQ(exits, 2);
}

}  // namespace
}  // namespace corvane::helper
