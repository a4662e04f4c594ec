// Randomized interleavings of pastes, the user's copies and other clients' reads, against
// the real X server: the paste service on a manual clock with the X11 clipboard, the user and
// the other applications as peer connections. After each interleaving has settled, the user's
// clipboard holds the user's last copy and every paste has had exactly one outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "helper/paste/paste_service.h"
#include "platform/x11/x11_clipboard_targets.h"
#include "tests/support/desktop.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_key_synthesis.h"
#include "tests/support/recording_sink.h"
#include "tests/x11/clipboard_backend.h"

namespace corvane::testing {
namespace {

namespace xtarget = helper::x11::xtarget;

constexpr int kInterleavings = 1000;
constexpr unsigned kSeed = 20261216;

class ClipboardInterleavings : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    // The focused application pastes (or not) some time after each paste keystroke.
    keys.onPost = [this](const PostedKey& key) {
      if (key.keyCode != keys.paste.keyCode || key.down) return;
      if (!chance(0.75)) return;
      loop.postAfter(uniform(0.0, 1.5), [this] { app->paste(xtarget::utf8String); });
    };
  }

  bool chance(double p) { return std::bernoulli_distribution(p)(random); }
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  }
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }

  void userCopies() {
    userText = "copie " + std::to_string(++copies) + " — é";
    ASSERT_TRUE(user->copy({textTarget(xtarget::utf8String, userText)}));
  }
  void otherClientReads() {
    switch (pick(3)) {
      case 0:
        other->targets();
        break;
      case 1:
        other->paste(xtarget::passwordHint);
        break;
      default:
        other->paste(xtarget::utf8String);
    }
  }
  int outcomesSent() {
    int count = 0;
    for (const auto& event : events.take()) count += event["type"] == "pasteOutcome";
    return count;
  }

  std::mt19937 random{kSeed};
  X11ClipboardBackend backend;
  // The user only copies: nothing of the backend runs while the user's copy is made.
  std::unique_ptr<ClipboardPeer> user = std::make_unique<ClipboardPeer>();
  std::unique_ptr<ClipboardPeer> app = backend.newPeer();
  std::unique_ptr<ClipboardPeer> other = backend.newPeer();
  ManualLoop loop;
  RecordingSink events;
  FakeAccessibility ax;
  FakeWorkspace workspace{loop};
  RecordingKeySynthesis keys{loop};
  helper::PasteService service{loop, loop, events, ax, workspace, backend.clipboard(), keys};
  std::string userText;
  int copies = 0;
};

TEST_F(ClipboardInterleavings, TheUsersClipboardIsNeverLostAndEveryPasteIsAnswered) {
  userCopies();
  for (int round = 0; round < kInterleavings; ++round) {
    SCOPED_TRACE("interleaving " + std::to_string(round));
    int pastes = 0;
    for (int steps = 1 + pick(6); steps > 0; --steps) {
      switch (pick(4)) {
        case 0:
          service.paste("transcription " + std::to_string(round), true);
          ++pastes;
          break;
        case 1:
          userCopies();
          break;
        case 2:
          otherClientReads();
          break;
        default:
          loop.advance(uniform(0.0, 1.5));
      }
      // The main loop reads the X events now and then, not before every step.
      if (chance(0.5)) backend.pump();
    }
    // The clipboard is read on a thread of the backend's: its answer comes through the loop.
    int outcomes = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (outcomes < pastes && std::chrono::steady_clock::now() < deadline) {
      if (!loop.runNext()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      backend.pump();
      outcomes += outcomesSent();
    }
    while (loop.runNext()) backend.pump();
    outcomes += outcomesSent();
    ASSERT_EQ(outcomes, pastes);
    auto now = other->paste(xtarget::utf8String);
    ASSERT_TRUE(now);
    ASSERT_EQ(std::string(now->bytes.begin(), now->bytes.end()), userText);
  }
}

}  // namespace
}  // namespace corvane::testing
