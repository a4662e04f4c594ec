// Keys on the virtual keyboard of mutter's remote desktop session against a native Wayland GTK 3
// entry: typed keys, keys with modifier flags, and the paste keystroke pasting the clipboard
// backend's lazy offer, where mutter's own read of the offer is no paste.
#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "helper/system/keyboard_codes.h"
#include "platform/gnome/gnome_keymap.h"
#include "platform/gnome/mutter_key_synthesis.h"
#include "platform/gnome/mutter_pasteboard.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/key_synthesis_contract.h"
#include "tests/contract/pasteboard_contract.h"
#include "tests/gnome/gnome_session.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

namespace gn = helper::gnome;
namespace keyflag = helper::keyflag;

// Only the clipboard contract's helpers are used here; its suite runs in its own binary.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PasteboardContract);

class GnomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    CORVANE_REQUIRE_GNOME();
    std::signal(SIGPIPE, SIG_IGN);
  }
};
const auto* const kGnome = ::testing::AddGlobalTestEnvironment(new GnomeEnvironment);

// The backend on a session of its own, dispatched by the default context, with the keymap
// mutter types with.
class MutterKeysBackend {
 public:
  static constexpr const char* name = "mutter";
  MutterKeysBackend() : session_(gn::MutterRemoteDesktop::open(nullptr)) {
    EXPECT_TRUE(session_) << "no remote desktop session";
    auto keymap = gn::sessionKeymap(nullptr);
    EXPECT_TRUE(keymap) << "no keymap";
    if (session_ && keymap)
      keys_ = std::make_unique<gn::MutterKeySynthesis>(session_, std::move(*keymap));
  }
  helper::KeySynthesis& port() { return *keys_; }
  gn::MutterKeySynthesis& keys() { return *keys_; }
  std::shared_ptr<gn::MutterRemoteDesktop> session() { return session_; }

 private:
  std::shared_ptr<gn::MutterRemoteDesktop> session_;
  std::unique_ptr<gn::MutterKeySynthesis> keys_;
};

}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, KeySynthesisContract, corvane::testing::MutterKeysBackend,
                               corvane::testing::BackendName);
}  // namespace corvane::contract

namespace corvane::testing {
namespace {

constexpr std::uint16_t kEscape = 53;

class MutterKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gnome-shell starts in its overview, whose search would take the keys; Escape leaves it,
    // and is harmless where there is none.
    tap(kEscape, 0);
    std::string said;
    app_ = startFocused({"python3", WAYLAND_ENTRY_APP}, {"GDK_BACKEND=wayland"}, said);
    ASSERT_TRUE(app_) << said;
  }

  void tap(std::uint16_t keyCode, std::uint64_t flags) {
    auto& keys = backend_.port();
    auto source = keys.createSource();
    for (bool down : {true, false}) {
      auto event = keys.createKeyboardEvent(source, keyCode, down);
      ASSERT_TRUE(event);
      keys.setFlags(event, flags);
      keys.post(event);
    }
  }

  MutterKeysBackend backend_;
  std::unique_ptr<RunningClient> app_;
};

// Letters by their product key codes, the modifiers by the event's flags; nothing stays held.
TEST_F(MutterKeysTest, TypedKeysReachTheFocusedApplication) {
  struct Case {
    std::uint16_t keyCode;
    std::uint64_t flags;
    const char* text;  // the entry's text after the key
  };
  const Case cases[] = {
      {0, 0, "a"},                                          // a
      {11, keyflag::shift, "aB"},                           // b with Shift
      {8, keyflag::shift | 0x04 /* right Shift */, "aBC"},  // c with the right Shift
      {helper::keycode::v, 0, "aBCv"},
  };
  for (const Case& c : cases) {
    tap(c.keyCode, c.flags);
    EXPECT_TRUE(app_->waitForLine(nullptr, std::string("text:") + c.text)) << app_->said();
    EXPECT_EQ(backend_.keys().held().count(), 0u) << c.text;
    EXPECT_EQ(backend_.port().combinedSessionFlags() & keyflag::modifiers, 0u) << c.text;
  }
}

// The paste as the service makes it: the lazy offer, then the keystroke that pastes; the
// application's read is the one paste the provider sees, mutter's own read is not.
TEST_F(MutterKeysTest, ThePasteKeystrokePastesTheLazyOffer) {
  gn::MutterPasteboard pasteboard(backend_.session());
  auto provider = std::make_shared<CountingProvider>("collé ici ✓");
  ASSERT_TRUE(offer(pasteboard, provider));
  const helper::Keystroke paste = backend_.port().pasteKeystroke();
  tap(paste.keyCode, paste.flags);
  EXPECT_TRUE(app_->waitForLine(nullptr, "text:collé ici ✓")) << app_->said();
  EXPECT_EQ(provider->pastes, 1);
  EXPECT_GE(provider->otherReads, 1) << "mutter's own read";
  EXPECT_EQ(backend_.keys().held().count(), 0u);
}

}  // namespace
}  // namespace corvane::testing
