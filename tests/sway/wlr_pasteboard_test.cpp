// The wlroots clipboard backend against sway: the pasteboard contract with a copying peer and
// wl-clipboard as the other applications, then what only the outside shows (the exact types
// and bytes other applications get back after a restore, wl-copy's text).
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/wayland/wayland_mime.h"
#include "platform/wayland/wlr_pasteboard.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/pasteboard_contract.h"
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

class WlrPasteboardTraits {
 public:
  static constexpr const char* name = "wlroots";
  static constexpr bool singleItem = true;
  // Every type is offered under one MIME type, its tag; the unit is always a byte.
  static PasteboardItems comparable(const PasteboardItems& items) {
    PasteboardItems result = items;
    for (auto& item : result)
      for (auto& [type, data] : item) data.tag = PasteboardTypeTag{wl::mimeOfType(type), 8};
    return result;
  }
  static PasteboardBytes concealedMarker() { return pbBytes(wl::mime::passwordHintValue); }

  helper::Pasteboard& pasteboard() { return backend_.pasteboard(); }
  void copy(const PasteboardItems& items) {
    ASSERT_LE(items.size(), 1u);
    std::vector<std::pair<std::string, PasteboardBytes>> types;
    if (!items.empty())
      for (const auto& [type, data] : items.front())
        types.emplace_back(wl::mimeOfType(type), data.bytes);
    backend_.copy(types);
  }
  std::optional<PasteboardData> paste(const std::string& type) {
    const std::string mimeType = wl::mimeOfType(type);
    auto bytes = wlPaste(backend_.context(), mimeType);
    if (!bytes) return std::nullopt;
    return PasteboardData(*bytes, PasteboardTypeTag{mimeType, 8});
  }
  std::vector<std::string> listTypes() {
    std::vector<std::string> types;
    for (const auto& mimeType : wlListTypes(backend_.context()))
      types.push_back(wl::typeOfMime(mimeType));
    return types;
  }
  // No clipboard manager runs on sway.
  std::optional<PasteboardItems> managerCopies() { return std::nullopt; }
  // Setting the selection through data-control cannot be refused.
  bool failWrites() { return false; }

 private:
  WlrBackend backend_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, PasteboardContract, WlrPasteboardTraits, BackendName);

PasteboardBytes randomBytes(std::size_t size) {
  std::mt19937 random(28);
  PasteboardBytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// What other applications get after the service's snapshot, offer and restore: the same MIME
// types, each with the same bytes, whatever they are.
TEST(WlrPasteboard, OtherApplicationsGetTheCopiedTypesBackByteForByte) {
  WlrBackend backend;
  const std::vector<std::pair<std::string, PasteboardBytes>> copied = {
      {"text/plain;charset=utf-8", pbBytes("déjà vu")},
      {"text/html", pbBytes("<b>déjà</b>")},
      {"image/png", randomBytes(3000)},
      {"application/x-empty", {}},
  };
  backend.copy(copied);
  auto snapshot = readAll(backend.pasteboard());
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->size(), 1u);
  EXPECT_TRUE(offer(backend.pasteboard(), std::make_shared<CountingProvider>("texte")));
  EXPECT_EQ(wlPaste(backend.context(), "text/plain;charset=utf-8"), pbBytes("texte"));
  ASSERT_TRUE(writeBack(backend.pasteboard(), *snapshot));

  std::vector<std::string> names;
  for (const auto& [mimeType, bytes] : copied) {
    names.push_back(mimeType);
    EXPECT_EQ(wlPaste(backend.context(), mimeType), bytes) << mimeType;
  }
  EXPECT_EQ(sorted(wlListTypes(backend.context())), sorted(names));
}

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
