// The real helper in a GNOME session: mutter's remote desktop serves the clipboard and keys,
// a paste reaches a native Wayland GTK entry exactly (mutter's own read of the offer does not
// end it early) with the user's clipboard restored byte for byte, GTK 4, Qt 5, Firefox, Chromium
// and a VTE terminal get the text exactly, the gesture command of a custom shortcut reaches the
// host as a tap, and the front application is followed.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/gnome/gnome_session.h"
#include "tests/support/helper_fixture.h"
#include "tests/support/wayland/other_applications.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

using helper::PasteboardBytes;
using nlohmann::json;

constexpr double kTimeout = 10.0;
constexpr std::uint16_t kRightOption = 61;
constexpr const char* kAppId = "org.example.Entry";
constexpr const char* kUtf8 = "text/plain;charset=utf-8";

PasteboardBytes randomBytes(std::size_t size) {
  std::mt19937 random(43);
  PasteboardBytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// What another application pastes of `mime` now.
std::optional<PasteboardBytes> peerPaste(const std::string& mime) {
  auto run = runClient(nullptr, {MUTTER_CLIPBOARD_PEER, "--paste", mime});
  if (run.status != 0 || run.out.empty()) return std::nullopt;
  PasteboardBytes bytes;
  for (std::size_t i = 0; i + 1 < run.out.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(run.out.substr(i, 2), nullptr, 16)));
  return bytes;
}

class HelperOnGnome : public OtherApplicationsFixture {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_GNOME();
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(keyboard_ = outOfTheOverview());
    startHelper(HELPER_PATH);
  }
  // A native Wayland GTK entry with the focus; `env` added.
  std::unique_ptr<RunningClient> entry(std::vector<std::string> env) {
    env.push_back("GDK_BACKEND=wayland");
    std::string said;
    auto app = startFocused({"python3", WAYLAND_ENTRY_APP, kAppId, "Entrée"}, env, said);
    EXPECT_TRUE(app) << said;
    return app;
  }

  // getContext comes to name `appId` as the front application.
  void expectFrontApplication(const std::string& appId) {
    json app;
    EXPECT_TRUE(runUntil(
        nullptr,
        [&] {
          send({{"type", "getContext"}, {"requestId", 1}, {"maxChars", 10}});
          app = nextOfType("context")["app"];
          return app == appId;
        },
        kTimeout))
        << app.dump();
  }

  std::shared_ptr<helper::gnome::MutterRemoteDesktop> keyboard_;
};

// One log at start names the system serving each port; the tap is on.
TEST_F(HelperOnGnome, StartsOnTheGnomeBackends) {
  ASSERT_FALSE(start_.empty());
  EXPECT_EQ(start_[0]["type"], "log");
  EXPECT_EQ(start_[0]["message"].get<std::string>().rfind(
                "Systèmes — raccourcis : commande GNOME, frappe : mutter, presse-papier : mutter, "
                "fenêtres : AT-SPI, accessibilité : AT-SPI, ",
                0),
            0u)
      << start_[0].dump();
  EXPECT_NE(std::find(start_.begin(), start_.end(), json{{"type", "tapState"}, {"enabled", true}}),
            start_.end());
}

// A custom shortcut runs the gesture command: the host gets a tap of the shortcut.
TEST_F(HelperOnGnome, TheGestureCommandReachesTheHostAsATap) {
  send({{"type", "updateShortcuts"},
        {"shortcuts",
         {{{"id", "dictate"},
           {"keyCode", kRightOption},
           {"gestures", {"tap", "holdStart", "holdEnd"}}}}}});
  EXPECT_TRUE(runUntil(
      nullptr,
      [] {
        return runClient(nullptr, {CORVANE_GESTURE, "tap"}).status == 0;
      },
      kTimeout))
      << "the helper never took the gesture";
  EXPECT_EQ(
      quietLines(0.8),
      (std::vector<json>{
          {{"type", "gesture"}, {"shortcutId", "dictate"}, {"gesture", "tap"}, {"index", 1}}}));
}

// The transcript reaches the entry exactly, and the user's clipboard (text, or an image of
// random bytes) comes back byte for byte.
TEST_F(HelperOnGnome, APasteReachesTheEntryAndTheClipboardComesBackExactly) {
  auto app = entry({"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(app);
  CopyingPeers peers(MUTTER_CLIPBOARD_PEER);
  const std::vector<std::vector<std::pair<std::string, PasteboardBytes>>> clipboards = {
      {{kUtf8, PasteboardBytes{'d', 0xC3, 0xA9, 'j', 0xC3, 0xA0}},
       {"text/html", PasteboardBytes{'<', 'b', '>', 'x', '<', '/', 'b', '>'}}},
      {{"image/png", randomBytes(3000)}},
  };
  std::string typed;
  for (const auto& clipboard : clipboards) {
    ASSERT_TRUE(peers.copy(nullptr, clipboard));
    send({{"type", "pasteText"}, {"text", "collé ✓ "}, {"restoreClipboard", true}});
    json outcome = nextOfType("pasteOutcome");
    EXPECT_EQ(outcome["requested"], true) << outcome.dump();
    EXPECT_EQ(outcome["reason"], nullptr) << outcome.dump();
    typed += "collé ✓ ";
    EXPECT_TRUE(app->waitForLine(nullptr, "text:" + typed)) << app->said();
    for (const auto& [type, bytes] : clipboard)
      EXPECT_TRUE(runUntil(
          nullptr, [&] { return peerPaste(type) == bytes; }, kTimeout))
          << type;
  }
}

// Native Wayland applications of other toolkits and the browsers: the text arrives exact and
// the user's clipboard comes back.
TEST_F(HelperOnGnome, OtherApplicationsGetTheTextExactly) {
  CopyingPeers peers(MUTTER_CLIPBOARD_PEER);
  expectOtherApplicationsGetTheText(peers, peerPaste);
}

TEST_F(HelperOnGnome, AStoppedClipboardOwnerLosesNothing) {
  auto app = entry({"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(app);
  CopyingPeers peers(MUTTER_CLIPBOARD_PEER);
  expectAStoppedOwnersClipboardIsKept(peers, peerPaste, *app);
}

// A stopped application on the accessibility bus (its window still active as far as the bus
// knows) answers nothing: it is left out once it did not answer in time, so pastes into the
// application in front go on (they waited for it every time, past the host's patience).
TEST_F(HelperOnGnome, AHungApplicationDoesNotHoldThePastesUp) {
  std::string said;
  auto hung = startFocused({"python3", WAYLAND_ENTRY_APP, "org.example.Hung", "Figée"},
                           {"GDK_BACKEND=wayland"}, said);
  ASSERT_TRUE(hung) << said;
  ASSERT_EQ(::kill(hung->pid(), SIGSTOP), 0);
  auto app = entry({"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(app);
  std::string typed;
  for (const char* text : {"un ", "deux "}) {
    send({{"type", "pasteText"}, {"text", text}, {"restoreClipboard", true}});
    json outcome = nextOfType("pasteOutcome");
    EXPECT_EQ(outcome["requested"], true) << text << outcome.dump();
    typed += text;
    EXPECT_TRUE(app->waitForLine(nullptr, "text:" + typed)) << app->said();
  }
  // An application on the bus that takes the focus is the front one, though the stopped one's
  // window still counts as active on the bus.
  auto front = startFocused({"python3", WAYLAND_ENTRY_APP, "org.example.Front", "Devant"},
                            {"GDK_BACKEND=wayland"}, said);
  ASSERT_TRUE(front) << said;
  expectFrontApplication("org.example.Front");
  ::kill(hung->pid(), SIGCONT);
}

// A VTE terminal pastes with Control+Shift+V: GNOME names the front application from the
// accessibility bus, so the terminal is known there; Control+V would have sent it 0x16.
TEST_F(HelperOnGnome, ATerminalGetsItsOwnPasteKeystroke) {
  expectTheTerminalGetsItsPasteKeystroke({"GDK_BACKEND=wayland"});
}

// Keys type in the layout the session's user chose: the key at US V's place types "v" on the
// default US layout, and what CORVANE_GNOME_V_PLACE_TYPES says where a session was given
// another, whose paste tests then show the paste keys follow it.
TEST_F(HelperOnGnome, KeysTypeInTheUsersLayout) {
  const char* expected = std::getenv("CORVANE_GNOME_V_PLACE_TYPES");
  auto probe = entry({});
  ASSERT_TRUE(probe);
  constexpr unsigned kVPlace = 47;
  keyboard_->notifyKeycode(kVPlace, true);
  keyboard_->notifyKeycode(kVPlace, false);
  EXPECT_TRUE(probe->waitForLine(nullptr, std::string("text:") + (expected ? expected : "v")))
      << probe->said();
}

// mutter reads every new owner's text at once: had that read been taken for a paste, an offer
// no application pastes would be reported as pasted, a few milliseconds after it was made.
TEST_F(HelperOnGnome, AnOfferNoApplicationPastesIsNotReportedAsPasted) {
  send({{"type", "pasteText"}, {"text", "personne"}, {"restoreClipboard", true}});
  json outcome = nextOfType("pasteOutcome");
  EXPECT_EQ(outcome["requested"], false) << outcome.dump();
}

// The front application as getContext names it: the entry's program name, from the
// accessibility bus.
TEST_F(HelperOnGnome, TheFrontApplicationIsFollowed) {
  auto app = entry({});
  ASSERT_TRUE(app);
  expectFrontApplication(kAppId);
}

}  // namespace
}  // namespace corvane::testing
