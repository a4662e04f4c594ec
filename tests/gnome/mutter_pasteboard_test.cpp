// The clipboard through mutter's remote desktop: the pasteboard contract, with a peer on a
// session of its own as the other applications, then what only mutter shows: its own read of
// every new owner, the restore seen from outside, and what its keeper holds once we are gone.
#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/gnome/mutter_pasteboard.h"
#include "platform/wayland/wayland_mime.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/pasteboard_contract.h"
#include "tests/contract/wayland_clipboard_contract.h"
#include "tests/gnome/gnome_session.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {
namespace {

namespace gn = helper::gnome;
namespace wl = helper::wayland;
using helper::PasteboardBytes;
using helper::PasteboardData;
using helper::PasteboardTypeTag;

class GnomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    CORVANE_REQUIRE_GNOME();
    std::signal(SIGPIPE, SIG_IGN);
  }
};
const auto* const kGnome = ::testing::AddGlobalTestEnvironment(new GnomeEnvironment);

std::optional<PasteboardBytes> fromHex(const std::string& hex) {
  if (hex.empty() || hex.back() != '\n') return std::nullopt;
  PasteboardBytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The backend on a session of its own, dispatched by a context the test runs; it starts from an
// empty clipboard (mutter's keeper holds the last test's text otherwise).
class MutterBackend {
 public:
  MutterBackend() : context_(g_main_context_new()) {
    session_ = gn::MutterRemoteDesktop::open(context_);
    EXPECT_TRUE(session_) << "no remote desktop session";
    if (!session_) return;
    pasteboard_ = std::make_unique<gn::MutterPasteboard>(session_);
    EXPECT_TRUE(pasteboard_->clearContents());
  }
  ~MutterBackend() {
    pasteboard_.reset();
    session_.reset();
    g_main_context_unref(context_);
  }
  MutterBackend(const MutterBackend&) = delete;
  MutterBackend& operator=(const MutterBackend&) = delete;

  gn::MutterPasteboard& pasteboard() { return *pasteboard_; }
  GMainContext* context() { return context_; }
  void copy(const MimeBytes& types) {
    EXPECT_TRUE(peers_.copy(context_, types));
    EXPECT_TRUE(session_->sync());
  }
  // Another application pastes `mime`, while this backend serves.
  std::optional<PasteboardBytes> paste(const std::string& mime) {
    auto run = runClient(context_, {MUTTER_CLIPBOARD_PEER, "--paste", mime});
    if (run.status != 0) return std::nullopt;
    return fromHex(run.out);
  }
  std::vector<std::string> listTypes() { return peerTypes(context_); }
  // Dispatches the context for `ms`, as the helper's main loop would meanwhile.
  void idle(int ms) {
    const gint64 end = g_get_monotonic_time() + ms * 1000;
    runUntil(context_, [&] { return g_get_monotonic_time() >= end; });
  }
  static std::vector<std::string> peerTypes(GMainContext* context) {
    auto run = runClient(context, {MUTTER_CLIPBOARD_PEER, "--types"});
    std::vector<std::string> types;
    std::size_t start = 0;
    for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
      types.push_back(run.out.substr(start, end - start));
    return types;
  }

 private:
  GMainContext* context_;
  std::shared_ptr<gn::MutterRemoteDesktop> session_;
  std::unique_ptr<gn::MutterPasteboard> pasteboard_;
  CopyingPeers peers_{MUTTER_CLIPBOARD_PEER};
};

// The clipboard as other applications see it: a peer on a remote desktop session of its own.
class MutterClipboardTraits {
 public:
  static constexpr const char* name = "mutter";

  helper::Pasteboard& pasteboard() { return backend_.pasteboard(); }
  void copy(const MimeBytes& types) { backend_.copy(types); }
  std::optional<PasteboardBytes> pasteOf(const std::string& mimeType) {
    return backend_.paste(mimeType);
  }
  std::vector<std::string> typesOffered() { return backend_.listTypes(); }

 private:
  MutterBackend backend_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, WaylandClipboardContract, MutterClipboardTraits, BackendName);
INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, PasteboardContract,
                               WaylandPasteboardTraits<MutterClipboardTraits>, BackendName);

// mutter's keeper reads the offer's text the moment it is set: the provider serves it, but
// only the application's read is the paste.
TEST(MutterPasteboard, MuttersOwnReadOfTheOfferIsNoPaste) {
  MutterBackend backend;
  auto provider = std::make_shared<CountingProvider>("transcription");
  ASSERT_TRUE(offer(backend.pasteboard(), provider));
  EXPECT_TRUE(runUntil(
      backend.context(), [&] { return provider->otherReads > 0; }, 5.0))
      << "mutter did not read the new owner";
  backend.idle(200);
  EXPECT_EQ(provider->pastes, 0);
  EXPECT_EQ(backend.paste(wl::mime::textPlainUtf8), pbBytes("transcription"));
  EXPECT_EQ(provider->pastes, 1);
}

// The user's clipboard as another application copied it comes back, seen from outside, with the
// same MIME types and bytes after the offer; once this process is gone, mutter keeps its one
// best text type.
TEST(MutterPasteboard, RestoreIsByteExactAndMutterKeepsOnlyTheTextAtExit) {
  const MimeBytes copied = {
      {"text/plain;charset=utf-8", pbBytes("déjà vu ✓")},
      {"image/png", randomClipboardBytes(4096)},
  };
  auto context = g_main_context_new();
  {
    MutterBackend backend;
    backend.copy(copied);
    auto snapshot = readAll(backend.pasteboard());
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->size(), 1u);
    ASSERT_TRUE(offer(backend.pasteboard(), std::make_shared<CountingProvider>("texte")));
    EXPECT_EQ(backend.paste(wl::mime::textPlainUtf8), pbBytes("texte"));
    ASSERT_TRUE(writeBack(backend.pasteboard(), *snapshot));
    for (const auto& [mimeType, bytes] : copied)
      EXPECT_EQ(backend.paste(mimeType), bytes) << mimeType;
  }
  EXPECT_TRUE(runUntil(
      context,
      [&] {
        return MutterBackend::peerTypes(context) ==
               std::vector<std::string>{wl::mime::textPlainUtf8};
      },
      5.0))
      << "mutter's keeper did not take the text over alone";
  auto run = runClient(context, {MUTTER_CLIPBOARD_PEER, "--paste", wl::mime::textPlainUtf8});
  EXPECT_EQ(fromHex(run.out), copied.front().second);
  g_main_context_unref(context);
}

// Emptying the clipboard leaves it empty: giving it up alone would let mutter's keeper put the
// last owner's text back.
TEST(MutterPasteboard, ClearLeavesNothingForTheKeeperToPutBack) {
  MutterBackend backend;
  backend.copy({{"text/plain;charset=utf-8", pbBytes("secret d'avant")}});
  ASSERT_TRUE(backend.pasteboard().clearContents());
  backend.idle(100);
  EXPECT_TRUE(backend.listTypes().empty());
  auto items = backend.pasteboard().items();
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

}  // namespace
}  // namespace corvane::testing
