// Keys on the virtual keyboard of mutter's remote desktop session: the key synthesis contracts
// against a native Wayland GTK entry, where mutter's own read of the clipboard's offer is no
// paste.
#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "platform/gnome/gnome_keymap.h"
#include "platform/gnome/mutter_key_synthesis.h"
#include "platform/gnome/mutter_pasteboard.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/key_synthesis_contract.h"
#include "tests/gnome/gnome_session.h"
#include "tests/support/wayland/typing_session.h"

namespace corvane::testing {
namespace {

namespace gn = helper::gnome;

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

constexpr std::uint16_t kEscape = 53;

// The backend on a session of its own, dispatched by the default context, with the keymap
// mutter types with.
class MutterKeysBackend {
 public:
  static constexpr const char* name = "mutter";
  static constexpr bool kDesktopReadsOffers = true;
  MutterKeysBackend() : session_(gn::MutterRemoteDesktop::open(nullptr)) {
    EXPECT_TRUE(session_) << "no remote desktop session";
    auto keymap = gn::sessionKeymap(nullptr);
    EXPECT_TRUE(keymap) << "no keymap";
    if (session_ && keymap)
      keys_ = std::make_unique<gn::MutterKeySynthesis>(session_, std::move(*keymap));
  }
  helper::KeySynthesis& port() { return *keys_; }
  std::size_t keysHeld() { return keys_->held().count(); }
  // gnome-shell starts in its overview, whose search would take the keys; Escape leaves it,
  // and is harmless where there is none.
  bool startEntry() {
    return keys_ && keys_->play(helper::keysteps::typed({kEscape, 0, 0})) && entry_.start();
  }
  bool entryShows(const std::string& text) { return entry_.shows(text); }
  std::string said() const { return entry_.said(); }
  std::shared_ptr<CountingProvider> offer(const std::string& text) {
    if (!pasteboard_) pasteboard_.emplace(session_);
    return offerLazily(*pasteboard_, text);
  }

 private:
  std::shared_ptr<gn::MutterRemoteDesktop> session_;
  std::unique_ptr<gn::MutterKeySynthesis> keys_;
  std::optional<gn::MutterPasteboard> pasteboard_;
  WaylandEntry entry_;
};

}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, KeySynthesisContract, corvane::testing::MutterKeysBackend,
                               corvane::testing::BackendName);
INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, KeySynthesisSessionContract,
                               corvane::testing::MutterKeysBackend, corvane::testing::BackendName);
}  // namespace corvane::contract
