#pragma once

// The real helper on a Wayland desktop, as one typed suite: the start log names the desktop's
// backends, a paste reaches a native GTK entry exactly with the user's clipboard restored byte
// for byte, a stopped clipboard owner loses nothing, a terminal gets its own paste keystroke,
// and other toolkits and the browsers get the text exactly. A desktop joins it with a traits
// class:
//
//   static constexpr const char* name;          // the instantiation's name
//   static std::string systems();               // how the start log names the backends
//   static std::optional<helper::PasteboardBytes> paste(const std::string& mime);
//                                               // what another application pastes now
//   const char* clipboardPeer();                // the copying peer of this desktop
//   std::vector<std::string> terminalEnv();     // a terminal known as one on this desktop
//   void setUp();                               // the session there, the seat with a keyboard
//
// The program is HELPER_PATH; the applications are those of tests/support/wayland.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/paste/pasteboard.h"
#include "tests/support/wayland/other_applications.h"
#include "tests/support/wayland/wayland_clients.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {

template <class Traits>
class HelperOnWaylandContract : public OtherApplicationsFixture {
 protected:
  void SetUp() override {
    traits_.setUp();
    if (HasFatalFailure() || IsSkipped()) return;
    std::signal(SIGPIPE, SIG_IGN);
    startHelper(HELPER_PATH);
  }
  // A native Wayland GTK entry with the focus; `env` added. Without its accessibility bridge
  // a paste into it takes the clipboard path.
  std::unique_ptr<RunningClient> entry(std::vector<std::string> env = {"NO_AT_BRIDGE=1"}) {
    env.push_back("GDK_BACKEND=wayland");
    std::string said;
    auto app =
        startFocused({"python3", WAYLAND_ENTRY_APP, "org.example.Entry", "Entrée"}, env, said);
    EXPECT_TRUE(app) << said;
    return app;
  }
  static helper::PasteboardBytes randomBytes(std::size_t size) {
    std::mt19937 random(28);
    helper::PasteboardBytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
  }

  Traits traits_;
};

TYPED_TEST_SUITE_P(HelperOnWaylandContract);

// The start events in their order, then one log naming the system serving each port; the
// keyboard is watched.
TYPED_TEST_P(HelperOnWaylandContract, StartsOnTheDesktopsBackends) {
  using nlohmann::json;
  const auto& start = this->start_;
  ASSERT_GE(start.size(), 3u);
  EXPECT_EQ(start.front()["type"], "accessibilityStatus");
  EXPECT_EQ(start[start.size() - 2]["type"], "ready");
  const json& log = start.back();
  EXPECT_EQ(log["type"], "log");
  EXPECT_EQ(log["level"], "info");
  EXPECT_EQ(log["message"].template get<std::string>().rfind(TypeParam::systems(), 0), 0u)
      << log.dump();
  EXPECT_NE(std::find(start.begin(), start.end(), json{{"type", "tapState"}, {"enabled", true}}),
            start.end());
}

// The transcript reaches the entry exactly, and the user's clipboard (text in two types, or
// an image of random bytes) comes back byte for byte once the entry has read the paste.
TYPED_TEST_P(HelperOnWaylandContract, APasteReachesTheEntryAndTheClipboardComesBackExactly) {
  using helper::PasteboardBytes;
  using nlohmann::json;
  auto app = this->entry();
  ASSERT_TRUE(app);
  CopyingPeers peers(this->traits_.clipboardPeer());
  const std::vector<std::vector<std::pair<std::string, PasteboardBytes>>> clipboards = {
      {{"text/plain;charset=utf-8", PasteboardBytes{'d', 0xC3, 0xA9, 'j', 0xC3, 0xA0}},
       {"text/html", PasteboardBytes{'<', 'b', '>', 'x', '<', '/', 'b', '>'}}},
      {{"image/png", this->randomBytes(3000)}},
  };
  std::string typed;
  for (const auto& clipboard : clipboards) {
    ASSERT_TRUE(peers.copy(nullptr, clipboard));
    this->send({{"type", "pasteText"}, {"text", "collé ✓ "}, {"restoreClipboard", true}});
    json outcome = this->nextOfType("pasteOutcome");
    EXPECT_EQ(outcome["requested"], true) << outcome.dump();
    EXPECT_EQ(outcome["reason"], nullptr) << outcome.dump();
    typed += "collé ✓ ";
    EXPECT_TRUE(app->waitForLine(nullptr, "text:" + typed)) << app->said();
    for (const auto& [type, bytes] : clipboard)
      EXPECT_TRUE(runUntil(
          nullptr, [&] { return TypeParam::paste(type) == bytes; }, 10.0))
          << type;
  }
}

TYPED_TEST_P(HelperOnWaylandContract, AStoppedClipboardOwnerLosesNothing) {
  auto app = this->entry();
  ASSERT_TRUE(app);
  CopyingPeers peers(this->traits_.clipboardPeer());
  this->expectAStoppedOwnersClipboardIsKept(peers, TypeParam::paste, *app);
}

// A terminal emulator pastes with Control+Shift+V.
TYPED_TEST_P(HelperOnWaylandContract, ATerminalGetsItsOwnPasteKeystroke) {
  this->expectTheTerminalGetsItsPasteKeystroke(this->traits_.terminalEnv());
}

// Native Wayland applications of other toolkits and the browsers: the text arrives exact and
// the user's clipboard comes back.
TYPED_TEST_P(HelperOnWaylandContract, OtherApplicationsGetTheTextExactly) {
  CopyingPeers peers(this->traits_.clipboardPeer());
  this->expectOtherApplicationsGetTheText(peers, TypeParam::paste);
}

REGISTER_TYPED_TEST_SUITE_P(HelperOnWaylandContract, StartsOnTheDesktopsBackends,
                            APasteReachesTheEntryAndTheClipboardComesBackExactly,
                            AStoppedClipboardOwnerLosesNothing, ATerminalGetsItsOwnPasteKeystroke,
                            OtherApplicationsGetTheTextExactly);

}  // namespace corvane::testing
