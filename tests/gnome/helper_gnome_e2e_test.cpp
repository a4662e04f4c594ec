// The real helper in a GNOME session, where mutter's remote desktop serves the clipboard and
// keys: the Wayland helper contract, then the gesture command of a custom shortcut reaching the
// host as a tap, a hung application that does not hold the pastes up, keys in the user's
// layout, mutter's own read of an offer that is no paste, and the front application followed.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/contract/backend_name.h"
#include "tests/contract/helper_wayland_contract.h"
#include "tests/gnome/gnome_session.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

using helper::PasteboardBytes;
using nlohmann::json;

constexpr double kTimeout = 10.0;
constexpr std::uint16_t kRightOption = 61;
constexpr const char* kAppId = "org.example.Entry";

// What another application pastes of `mime` now.
std::optional<PasteboardBytes> peerPaste(const std::string& mime) {
  auto run = runClient(nullptr, {MUTTER_CLIPBOARD_PEER, "--paste", mime});
  if (run.status != 0 || run.out.empty()) return std::nullopt;
  PasteboardBytes bytes;
  for (std::size_t i = 0; i + 1 < run.out.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(run.out.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The GNOME desktop, with the user's keyboard: a remote desktop session's.
class GnomeDesktop {
 public:
  static constexpr const char* name = "gnome";
  static std::string systems() {
    return "Systèmes — raccourcis : commande GNOME, frappe : mutter, presse-papier : mutter, "
           "fenêtres : AT-SPI, accessibilité : AT-SPI, ";
  }
  static std::optional<PasteboardBytes> paste(const std::string& mime) { return peerPaste(mime); }
  const char* clipboardPeer() { return MUTTER_CLIPBOARD_PEER; }
  // GNOME names the front application from the accessibility bus, so the terminal is known
  // there with its accessibility on.
  std::vector<std::string> terminalEnv() { return {"GDK_BACKEND=wayland"}; }
  void setUp() {
    CORVANE_REQUIRE_GNOME();
    ASSERT_TRUE(keyboard_ = outOfTheOverview());
  }

  std::shared_ptr<helper::gnome::MutterRemoteDesktop> keyboard_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, HelperOnWaylandContract, GnomeDesktop, BackendName);

class HelperOnGnome : public HelperOnWaylandContract<GnomeDesktop> {
 protected:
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
};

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

// A stopped application on the accessibility bus (its window still active as far as the bus
// knows) answers nothing: it is left out once it did not answer in time, so pastes into the
// application in front go on (they waited for it every time, past the host's patience).
TEST_F(HelperOnGnome, AHungApplicationDoesNotHoldThePastesUp) {
  std::string said;
  auto hung = startFocused({"python3", WAYLAND_ENTRY_APP, "org.example.Hung", "Figée"},
                           {"GDK_BACKEND=wayland"}, said);
  ASSERT_TRUE(hung) << said;
  ASSERT_EQ(::kill(hung->pid(), SIGSTOP), 0);
  auto app = entry();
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

// Keys type in the layout the session's user chose: the key at US V's place types "v" on the
// default US layout, and what CORVANE_GNOME_V_PLACE_TYPES says where a session was given
// another, whose paste tests then show the paste keys follow it.
TEST_F(HelperOnGnome, KeysTypeInTheUsersLayout) {
  const char* expected = std::getenv("CORVANE_GNOME_V_PLACE_TYPES");
  auto probe = entry({});
  ASSERT_TRUE(probe);
  constexpr unsigned kVPlace = 47;
  traits_.keyboard_->notifyKeycode(kVPlace, true);
  traits_.keyboard_->notifyKeycode(kVPlace, false);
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
