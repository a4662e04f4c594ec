// The real helper in the X session pastes through the clipboard: the text reaches a GTK
// application exactly, and the user's clipboard comes back exactly as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/clipboard_peer.h"
#include "tests/desktop/fixture_app.h"
#include "tests/desktop/x11_peer.h"
#include "tests/support/desktop.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using tools::HostProcess;

constexpr double kTimeout = 10.0;

// A text of `size` bytes or a little more, in lines, with accents and emoji throughout.
std::string longText(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += "Ligne " + std::to_string(line) + " : déjà vu, ça coûte 5 € 🎉 — fin.\n";
  return text;
}

class ClipboardPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    ASSERT_TRUE(user.connected());
    helper.emplace(HELPER_PATH);
    ASSERT_TRUE(helper->running());
    for (json event = next(); event["type"] != "ready"; event = next())
      ASSERT_NE(event, nullptr) << "no ready line";
  }

  json next(double timeout = kTimeout) {
    auto line = helper->nextLine(timeout);
    return line ? json::parse(*line) : json(nullptr);
  }
  // The paste's one outcome; every other line before it is a log.
  json pasteOutcome() {
    for (json event = next(); event != nullptr; event = next()) {
      if (event["type"] == "pasteOutcome") return event;
      EXPECT_EQ(event["type"], "log") << event.dump();
    }
    return nullptr;
  }
  void pasteText(const std::string& text) {
    helper->write(json{{"type", "pasteText"}, {"text", text}}.dump() + "\n");
  }
  // Waits until the helper has taken the clipboard from `previous`.
  bool helperTookClipboard(Window previous) {
    return waitUntil([&] {
      Window owner = user.owner();
      return owner != None && owner != previous;
    });
  }

  ClipboardPeer user;  // the user's other applications
  std::optional<HostProcess> helper;
};

// Ctrl+V in a GTK application. Its accessibility bridge is off (in its own environment only)
// so that the helper finds no focused element to write to and takes the clipboard path
// whatever accessibility backend it has.
TEST_F(ClipboardPaste, TextArrivesExactlyAndTheClipboardComesBack) {
  FixtureApp app("Collage", {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(app.ready()) << app.error();
  const std::vector<PeerTarget> several = {textTarget("UTF8_STRING", "ce que l'utilisateur avait"),
                                           {"image/png", "image/png", 8, pngLike(50000)}};
  struct Case {
    const char* name;
    std::string text;
    const char* widget;              // an entry holds at most 65535 characters
    std::vector<PeerTarget> before;  // empty: nobody owns the clipboard
    bool ownerExits;                 // once the helper took the clipboard
  };
  const std::vector<Case> cases = {
      {"ASCII, several targets", "Hello, world: 42 (ok)", "entry", several, false},
      {"accents and emoji, empty clipboard",
       "Élève à l'œuvre — ça marche 👍🏽 🇫🇷",
       "entry",
       {},
       false},
      {"100 KB, owner gone", longText(100 * 1024), "view", several, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(app.set(c.widget, ""));
    ASSERT_TRUE(app.focus(c.widget));
    if (c.before.empty()) {
      ASSERT_TRUE(user.copy({}));
      user.exitApplication();
    } else {
      ASSERT_TRUE(user.copy(c.before));
    }
    const Window previous = user.owner();
    pasteText(c.text);
    if (c.ownerExits) {
      ASSERT_TRUE(helperTookClipboard(previous));
      user.exitApplication();
    }
    json outcome = pasteOutcome();
    EXPECT_EQ(outcome["requested"], true) << outcome.dump();
    EXPECT_EQ(outcome["reason"], nullptr) << outcome.dump();
    auto texts = app.texts();
    ASSERT_TRUE(texts);
    EXPECT_EQ(std::string(c.widget) == "entry" ? texts->entry : texts->view, c.text);
    if (c.before.empty()) {
      EXPECT_EQ(clipboardNow(), std::nullopt);
    } else {
      EXPECT_EQ(clipboardNow(), c.before);
    }
  }
}

// A window that never reads the clipboard: the paste is reported unclaimed and the clipboard
// comes back; when the user copies meanwhile, the user's copy stays.
TEST_F(ClipboardPaste, AnUnclaimedPasteRestoresUnlessTheUserCopied) {
  X11Peer window;
  ASSERT_TRUE(window.showFocusedWindow());
  ASSERT_TRUE(window.becameActive());
  const std::vector<PeerTarget> before = {textTarget("UTF8_STRING", "avant")};
  const std::vector<PeerTarget> copied = {textTarget("UTF8_STRING", "copié entre-temps")};
  const json unclaimed = {{"type", "pasteOutcome"},
                          {"requested", false},
                          {"elapsedMs", 1200},
                          {"reason", "contenu jamais réclamé"}};
  for (bool userCopies : {false, true}) {
    SCOPED_TRACE(userCopies ? "the user copies" : "nobody copies");
    ASSERT_TRUE(user.copy(before));
    const Window previous = user.owner();
    pasteText("jamais collé");
    if (userCopies) {
      ASSERT_TRUE(helperTookClipboard(previous));
      ASSERT_TRUE(user.copy(copied));
    }
    EXPECT_EQ(pasteOutcome(), unclaimed);
    EXPECT_EQ(clipboardNow(), userCopies ? copied : before);
    EXPECT_EQ(user.ownsClipboard(), userCopies);
  }
}

// The helper holds the user's clipboard once the application that copied it has exited; at
// either exit it hands it to the clipboard manager, which serves it from then on.
TEST_F(ClipboardPaste, AtExitTheClipboardGoesToTheClipboardManager) {
  X11Peer window;
  ASSERT_TRUE(window.showFocusedWindow());
  ClipboardPeer manager;
  ASSERT_TRUE(manager.becomeManager());
  const std::vector<PeerTarget> before = {textTarget("UTF8_STRING", "à garder"),
                                          {"image/png", "image/png", 8, pngLike(1000)}};
  for (const char* exit : {"shutdown", "end of input"}) {
    SCOPED_TRACE(exit);
    if (!helper->running()) {
      helper.emplace(HELPER_PATH);
      for (json event = next(); event["type"] != "ready"; event = next())
        ASSERT_NE(event, nullptr) << "no ready line";
    }
    ASSERT_TRUE(user.copy(before));
    const Window previous = user.owner();
    pasteText("jamais collé");
    ASSERT_TRUE(helperTookClipboard(previous));
    user.exitApplication();
    EXPECT_EQ(pasteOutcome()["reason"], "contenu jamais réclamé");
    const int saves = manager.saves();
    if (std::string(exit) == "shutdown") {
      helper->write(json{{"type", "shutdown"}}.dump() + "\n");
    } else {
      helper->closeInput();
    }
    EXPECT_EQ(helper->wait(kTimeout), 0);
    EXPECT_EQ(manager.saves(), saves + 1);
    EXPECT_TRUE(manager.ownsClipboard());
    EXPECT_EQ(clipboardNow(), before);
  }
}

}  // namespace
}  // namespace corvane::testing
