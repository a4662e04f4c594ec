// The wlroots clipboard backend against sway: the pasteboard contract and the Wayland clipboard
// contract with a copying peer and wl-clipboard as the other applications, then the offer seen
// from outside, wl-copy's text and the replacing writes.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/wayland_mime.h"
#include "platform/wayland/wlr_pasteboard.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/pasteboard_contract.h"
#include "tests/contract/wayland_clipboard_contract.h"
#include "tests/support/wayland/wayland_clients.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {
namespace {

namespace wl = helper::wayland;
using helper::PasteboardBytes;
using helper::PasteboardData;
using helper::PasteboardTypeTag;

class WaylandEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    CORVANE_REQUIRE_WAYLAND();
    std::signal(SIGPIPE, SIG_IGN);  // a reader that leaves early must not end the test
  }
};
const auto* const kWayland = ::testing::AddGlobalTestEnvironment(new WaylandEnvironment);

// The backend on a connection of its own, dispatched by a context the test runs.
class WlrBackend {
 public:
  WlrBackend() : context_(g_main_context_new()) {
    display_ = wl::WaylandDisplay::connect(context_);
    if (display_) pasteboard_ = wl::WlrPasteboard::create(display_);
    EXPECT_TRUE(pasteboard_) << "no data-control clipboard";
  }
  ~WlrBackend() {
    pasteboard_.reset();
    display_.reset();
    g_main_context_unref(context_);
  }
  WlrBackend(const WlrBackend&) = delete;
  WlrBackend& operator=(const WlrBackend&) = delete;

  wl::WlrPasteboard& pasteboard() { return *pasteboard_; }
  GMainContext* context() { return context_; }
  // Takes in what the compositor sent meanwhile, as the main loop would.
  void catchUp() { EXPECT_TRUE(display_->roundtrip()); }
  // Another application copies one item.
  void copy(const std::vector<std::pair<std::string, PasteboardBytes>>& types) {
    EXPECT_TRUE(peers_.copy(context_, types));
    catchUp();
  }

 private:
  GMainContext* context_;
  std::shared_ptr<wl::WaylandDisplay> display_;
  std::unique_ptr<wl::WlrPasteboard> pasteboard_;
  CopyingPeers peers_{WLR_CLIPBOARD_PEER};
};

// The clipboard as other applications see it: wl-clipboard.
class WlrClipboardTraits {
 public:
  static constexpr const char* name = "wlroots";

  helper::Pasteboard& pasteboard() { return backend_.pasteboard(); }
  void copy(const MimeBytes& types) { backend_.copy(types); }
  std::optional<PasteboardBytes> pasteOf(const std::string& mimeType) {
    return wlPaste(backend_.context(), mimeType);
  }
  std::vector<std::string> typesOffered() { return wlListTypes(backend_.context()); }

 private:
  WlrBackend backend_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, WaylandClipboardContract, WlrClipboardTraits, BackendName);
INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, PasteboardContract,
                               WaylandPasteboardTraits<WlrClipboardTraits>, BackendName);

// The offer as applications see it: plain text under every name they ask for, each read a
// paste, and the concealed marker with the value history tools look for.
TEST(WlrPasteboard, TheOfferServesPlainTextUnderEveryTextName) {
  WlrBackend backend;
  auto provider = std::make_shared<CountingProvider>("écrit");
  ASSERT_TRUE(offer(backend.pasteboard(), provider));
  const auto types = wlListTypes(backend.context());
  int pastes = 0;
  for (const auto& name : wl::textMimes()) {
    EXPECT_NE(std::find(types.begin(), types.end(), name), types.end()) << name;
    EXPECT_EQ(wlPaste(backend.context(), name), pbBytes("écrit")) << name;
    EXPECT_EQ(provider->pastes, ++pastes) << name;
  }
  EXPECT_EQ(wlPaste(backend.context(), wl::mime::passwordHint), pbBytes("secret"));
  EXPECT_EQ(provider->pastes, pastes);
  // This process reading its own offer (a capture) claims nothing.
  auto own = readAll(backend.pasteboard());
  ASSERT_TRUE(own);
  ASSERT_EQ(own->size(), 1u);
  EXPECT_EQ(own->front().at(helper::pbtype::plainText).bytes, pbBytes("écrit"));
  EXPECT_EQ(provider->pastes, pastes);
  EXPECT_GT(provider->otherReads, 0);
}

// wl-copy, a client of its own, is read like any other application; its later copy and its
// clear each count as a change.
TEST(WlrPasteboard, ReadsWhatWlCopyCopied) {
  WlrBackend backend;
  const auto before = backend.pasteboard().changeCount();
  const std::string text = "copié\n\tpar wl-copy";
  ASSERT_EQ(
      runClient(backend.context(), {"wl-copy", "--type", "text/plain;charset=utf-8"}, text).status,
      0);
  ASSERT_TRUE(runUntil(backend.context(), [&] {
    backend.catchUp();
    return backend.pasteboard().changeCount() > before;
  }));
  auto items = readAll(backend.pasteboard());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  const auto& item = items->front();
  ASSERT_TRUE(item.count(helper::pbtype::plainText));
  EXPECT_EQ(item.at(helper::pbtype::plainText).bytes, pbBytes(text));

  const auto copied = backend.pasteboard().changeCount();
  ASSERT_EQ(runClient(backend.context(), {"wl-copy", "--clear"}).status, 0);
  ASSERT_TRUE(runUntil(backend.context(), [&] {
    backend.catchUp();
    return backend.pasteboard().changeCount() > copied;
  }));
  EXPECT_EQ(readAll(backend.pasteboard()), PasteboardItems{});
}

// The restore and the remote paste replace the clipboard in one change, and only while nobody
// else changed it since the count they hold.
TEST(WlrPasteboard, ReplacingIsOneChangeAndOnlyFromTheCountHeld) {
  WlrBackend backend;
  auto& pasteboard = backend.pasteboard();
  backend.copy({{"text/plain;charset=utf-8", pbBytes("avant")}});
  const auto held = pasteboard.changeCount();
  EXPECT_EQ(pasteboard.replaceWithText("remplacé", held), helper::Pasteboard::Replaced::yes);
  EXPECT_EQ(pasteboard.changeCount(), held + 1);
  EXPECT_EQ(wlPaste(backend.context(), "text/plain;charset=utf-8"), pbBytes("remplacé"));

  // Another application copies after the count was taken: nothing is replaced.
  const auto stale = pasteboard.changeCount();
  backend.copy({{"text/plain;charset=utf-8", pbBytes("autre")}});
  std::vector<helper::NewPasteboardItem> items(1);
  items[0].data["text/html"] = pbBytes("<i>non</i>");
  EXPECT_EQ(pasteboard.replaceContents(std::move(items), stale), helper::Pasteboard::Replaced::no);
  EXPECT_EQ(wlPaste(backend.context(), "text/plain;charset=utf-8"), pbBytes("autre"));
}

}  // namespace
}  // namespace corvane::testing
