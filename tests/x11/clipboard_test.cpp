// The X11 clipboard backend against the real X server: the pasteboard contract with a peer
// connection and xclip as the other applications, then what only X11 shows (targets and
// their encodings, INCR both ways, owners that hang or exit, the change count, hand-off).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_clipboard_targets.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/pasteboard_contract.h"
#include "tests/support/desktop.h"
#include "tests/x11/clipboard_backend.h"
#include "tests/x11/image_pixels.h"
#include "tests/x11/xclip.h"

namespace corvane::testing {
namespace {

namespace lx = helper::x11;
namespace xtarget = lx::xtarget;
using helper::PasteboardBytes;
using helper::PasteboardData;
using helper::PasteboardTypeTag;

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CORVANE_REQUIRE_DESKTOP(); }
};
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// The peer's targets for items copied in the pasteboard's terms.
std::vector<PeerTarget> peerTargets(const helper::PasteboardItemData& item) {
  std::vector<PeerTarget> targets;
  for (const auto& [type, data] : item) {
    std::string target = lx::targetOfType(type);
    targets.push_back(
        {target, data.tag ? data.tag->type : target, data.tag ? data.tag->format : 8, data.bytes});
  }
  return targets;
}

class X11PasteboardTraits {
 public:
  static constexpr const char* name = "x11";
  static constexpr bool singleItem = true;
  // Untagged data is served under its own target name, 8 bits per unit.
  static PasteboardItems comparable(const PasteboardItems& items) {
    PasteboardItems result = items;
    for (auto& item : result)
      for (auto& [type, data] : item)
        if (!data.tag) data.tag = PasteboardTypeTag{lx::targetOfType(type), 8};
    return result;
  }
  static PasteboardBytes concealedMarker() {
    std::string value = xtarget::passwordHintValue;
    return PasteboardBytes(value.begin(), value.end());
  }

  helper::Pasteboard& pasteboard() { return backend_.clipboard(); }
  void copy(const PasteboardItems& items) {
    ASSERT_LE(items.size(), 1u);
    if (items.empty()) {
      // An application that copied and exited: nobody owns the clipboard.
      ASSERT_TRUE(backend_.peer().copy({}));
      backend_.peer().exitApplication();
      return;
    }
    ASSERT_TRUE(backend_.peer().copy(peerTargets(items.front())));
  }
  std::optional<PasteboardData> paste(const std::string& type) {
    auto data = backend_.peer().paste(lx::targetOfType(type));
    if (!data) return std::nullopt;
    return PasteboardData(data->bytes, PasteboardTypeTag{data->type, data->format});
  }
  std::vector<std::string> listTypes() {
    std::vector<std::string> types;
    for (const auto& target : backend_.peer().targets().value_or(std::vector<std::string>{}))
      types.push_back(lx::typeOfTarget(target));
    return types;
  }
  std::optional<PasteboardItems> managerCopies() {
    auto stored = backend_.peer().readAllAsManager();
    if (!stored) return std::nullopt;
    if (stored->empty()) return PasteboardItems{};
    helper::PasteboardItemData item;
    for (const auto& t : *stored)
      item[lx::typeOfTarget(t.target)] =
          PasteboardData(t.bytes, PasteboardTypeTag{t.type, t.format});
    return PasteboardItems{item};
  }
  // Writes stamped before the peer's copy: the server refuses them.
  bool failWrites() {
    backend_.clipboard().stampWrites(Time{1});
    return true;
  }

 private:
  X11ClipboardBackend backend_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, PasteboardContract, X11PasteboardTraits, BackendName);

PasteboardBytes bytesOf(const std::string& text) {
  return PasteboardBytes(text.begin(), text.end());
}

// Bytes that no encoding step would leave alone: every byte value, many times.
PasteboardBytes binary(std::size_t size) {
  PasteboardBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xff);
  return bytes;
}

class X11ClipboardTest : public ::testing::Test {
 protected:
  X11ClipboardBackend backend;
  lx::X11Clipboard& clipboard = backend.clipboard();
  ClipboardPeer& peer = backend.peer();
  std::function<void()> pump = [this] { backend.pump(); };

  // The service's lazy offer of `text`, with the concealed marker.
  std::shared_ptr<CountingProvider> offerText(const std::string& text) {
    auto provider = std::make_shared<CountingProvider>(text);
    EXPECT_TRUE(offer(clipboard, provider));
    return provider;
  }
  std::vector<std::string> dataTargetsOfPeerView() {
    std::vector<std::string> names;
    for (const auto& name : peer.targets().value_or(std::vector<std::string>{}))
      if (lx::isDataTarget(name)) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

// What a pasting application gets for each target of the offer, and which reads are pastes.
TEST_F(X11ClipboardTest, TheOfferIsServedUnderEveryTextTarget) {
  const std::string text = "héllo € 👋";
  auto provider = offerText(text);
  EXPECT_EQ(dataTargetsOfPeerView(),
            (std::vector<std::string>{xtarget::string, xtarget::text, xtarget::utf8String,
                                      xtarget::textPlainUtf8, xtarget::passwordHint}));
  EXPECT_EQ(provider->pastes, 0) << "a listing is not a paste";
  struct Case {
    const char* target;
    std::optional<PeerTarget> expected;
    int pastes;  // so far
  };
  const std::vector<Case> cases = {
      {xtarget::passwordHint, textTarget(xtarget::passwordHint, "secret"), 0},
      {xtarget::utf8String, textTarget(xtarget::utf8String, text), 1},
      {xtarget::textPlainUtf8, textTarget(xtarget::textPlainUtf8, text), 2},
      {xtarget::text, PeerTarget{xtarget::text, xtarget::utf8String, 8, bytesOf(text)}, 3},
      {xtarget::string, textTarget(xtarget::string, "h\xe9llo ? ?"), 4},
      {"image/png", std::nullopt, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(peer.paste(c.target), c.expected) << c.target;
    EXPECT_EQ(provider->pastes, c.pastes) << c.target;
  }
  auto stamp = peer.paste(xtarget::timestamp);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->type, xtarget::integer);
  EXPECT_EQ(stamp->format, 32);
  // Several at once, as clipboard managers ask.
  EXPECT_EQ(peer.pasteMultiple({xtarget::passwordHint, xtarget::utf8String, "image/png"}),
            (std::vector<std::optional<PeerTarget>>{textTarget(xtarget::passwordHint, "secret"),
                                                    textTarget(xtarget::utf8String, text),
                                                    std::nullopt}));
  EXPECT_EQ(provider->pastes, 5);
  // Another implementation of the protocol reads it the same.
  EXPECT_EQ(xclipPaste(xtarget::utf8String, pump), text);
  EXPECT_EQ(provider->pastes, 6);
  EXPECT_EQ(provider->otherReads, 0);
}

// Large data goes through INCR both ways: the capture of another owner's, and the restore
// read by other applications.
TEST_F(X11ClipboardTest, LargeDataCrossesInSteps) {
  peer.setChunkBytes(4096);
  const auto image = binary(3 * 1024 * 1024 + 5);
  const std::string text(300 * 1024, 'x');
  ASSERT_TRUE(
      peer.copy({{"image/png", "image/png", 8, image}, textTarget(xtarget::utf8String, text)}));
  auto snapshot = readAll(clipboard);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->size(), 1u);
  EXPECT_EQ((*snapshot)[0]["image/png"].bytes, image);
  EXPECT_EQ((*snapshot)[0][helper::pbtype::plainText].bytes, bytesOf(text));

  offerText("transcription");
  ASSERT_TRUE(writeBack(clipboard, *snapshot));
  auto png = peer.paste("image/png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->bytes, image);
  EXPECT_EQ(png->type, "image/png");
  EXPECT_EQ(xclipPaste(xtarget::utf8String, pump), text);
  auto big = offerText(std::string(2 * 1024 * 1024, 'y') + "é");
  EXPECT_EQ(xclipPaste(xtarget::utf8String, pump), std::string(2 * 1024 * 1024, 'y') + "é");
  EXPECT_EQ(big->pastes, 1);
}

// Every target another application offered comes back with its type, format and bytes, also
// after that application exited.
TEST_F(X11ClipboardTest, RestoreServesTheSnapshotByteForByte) {
  const std::vector<PeerTarget> copied = {
      textTarget(xtarget::utf8String, "café"),
      {xtarget::string, xtarget::string, 8, {'c', 'a', 'f', 0xe9}},
      {xtarget::text, "COMPOUND_TEXT", 8, {'c', 'a', 'f', 0xe9}},
      {"text/html", "text/html", 8, bytesOf("<b>café</b>")},
      {"image/png", "image/png", 8, binary(70000)},
      {"application/x-pair", xtarget::integer, 32, {1, 0, 0, 0, 2, 0, 0, 0}},
      {"application/x-short", "application/x-short", 16, {1, 2, 3, 4}},
      {"application/x-empty", "application/x-empty", 8, {}},
  };
  ASSERT_TRUE(peer.copy(copied));
  auto snapshot = readAll(clipboard);
  ASSERT_TRUE(snapshot);
  peer.exitApplication();
  auto provider = offerText("transcription");
  ASSERT_TRUE(writeBack(clipboard, *snapshot));
  auto reader = backend.newPeer();
  std::vector<std::string> expectedTargets;
  for (const auto& target : copied) {
    EXPECT_EQ(reader->paste(target.target), target) << target.target;
    expectedTargets.push_back(target.target);
  }
  std::sort(expectedTargets.begin(), expectedTargets.end());
  EXPECT_EQ(dataTargetsOfPeerView(), expectedTargets);
  EXPECT_EQ(provider->pastes, 0);
}

// Own writes grow the count once, at once; everyone else's, as soon as the count is asked,
// whether or not the main loop has run since.
TEST_F(X11ClipboardTest, TheChangeCountSeesEveryChangeOnce) {
  struct Case {
    const char* name;
    std::function<void()> act;
    int growth;
  };
  auto other = backend.newPeer();
  // Copies with nothing of the backend running meanwhile.
  ClipboardPeer quiet;
  const std::vector<Case> cases = {
      {"own string", [&] { EXPECT_TRUE(clipboard.setString("un", helper::pbtype::plainText)); }, 1},
      {"own clear", [&] { EXPECT_TRUE(clipboard.clearContents()); }, 1},
      {"own offer", [&] { offerText("deux"); }, 2},
      {"a paste of it", [&] { EXPECT_TRUE(peer.paste(xtarget::utf8String)); }, 0},
      {"a copy", [&] { EXPECT_TRUE(peer.copy({textTarget(xtarget::utf8String, "trois")})); }, 1},
      {"a read of it", [&] { EXPECT_TRUE(other->paste(xtarget::utf8String)); }, 0},
      // Taken from xclip by the next copy, which ends it.
      {"xclip copies",
       [&] {
         // It owns the selection from a child it leaves in the background.
         const Window previous = peer.owner();
         EXPECT_TRUE(runXclip("-i", pump, "cinq"));
         for (int i = 0; i < 500 && peer.owner() == previous; ++i) usleep(10000);
       },
       1},
      {"a copy by another",
       [&] { EXPECT_TRUE(other->copy({textTarget(xtarget::utf8String, "quatre")})); }, 1},
      {"its owner exits", [&] { other->exitApplication(); }, 1},
      {"a copy unseen by the main loop",
       [&] { EXPECT_TRUE(quiet.copy({textTarget(xtarget::utf8String, "quatre bis")})); }, 1},
      {"its owner exits unseen", [&] { quiet.exitApplication(); }, 1},
  };
  for (const Case& c : cases) {
    const auto before = clipboard.changeCount();
    c.act();
    EXPECT_EQ(clipboard.changeCount(), before + c.growth) << c.name;
    backend.pump();  // the owner-change events, now read by the main loop
    EXPECT_EQ(clipboard.changeCount(), before + c.growth) << c.name << ", after the main loop";
  }
}

// An owner that never answers is waited for its quiet time, then its clipboard is reported not
// whole (never as empty or as part of it); the clipboard is left as it was.
TEST_F(X11ClipboardTest, AHungOwnerIsReportedNotWhole) {
  clipboard.setCaptureLimits({0.5, 2.0, std::size_t{1} << 20});
  Display* hung = XOpenDisplay(nullptr);
  ASSERT_TRUE(hung);
  Window window = XCreateSimpleWindow(hung, DefaultRootWindow(hung), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(hung, XInternAtom(hung, xtarget::clipboard, False), window, CurrentTime);
  XSync(hung, False);  // and never reads its events again
  const auto before = clipboard.changeCount();
  for (int read = 0; read < 2; ++read) {
    auto items = clipboard.items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_FALSE(items->front()->complete());
  }
  EXPECT_EQ(peer.owner(), window);
  EXPECT_EQ(clipboard.changeCount(), before);
  XCloseDisplay(hung);
  auto items = clipboard.items();
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

// Past the byte cap a read is not whole, whatever was read of it.
TEST_F(X11ClipboardTest, AReadPastTheCapIsNotWhole) {
  ASSERT_TRUE(peer.copy({textTarget(xtarget::utf8String, std::string(3 << 20, 'x'))}));
  for (std::size_t cap : {std::size_t{4} << 20, std::size_t{2} << 20}) {
    clipboard.setCaptureLimits({2.0, 8.0, cap});
    auto items = clipboard.items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front()->complete(), cap > (std::size_t{3} << 20)) << cap;
  }
}

// A plain text set (not promised) goes out under every text target, STRING in Latin-1.
TEST_F(X11ClipboardTest, APlainTextWriteOffersEveryTextTarget) {
  const std::string text = "déjà 5 €";
  ASSERT_EQ(clipboard.replaceWithText(text, clipboard.changeCount()),
            helper::Pasteboard::Replaced::yes);
  const std::vector<std::pair<const char*, std::string>> expected = {
      {xtarget::utf8String, text},
      {xtarget::textPlainUtf8, text},
      {xtarget::text, text},
      {xtarget::string, "d\xe9j\xe0 5 ?"},
  };
  for (const auto& [target, bytes] : expected) {
    auto pasted = peer.paste(target);
    ASSERT_TRUE(pasted) << target;
    EXPECT_EQ(std::string(pasted->bytes.begin(), pasted->bytes.end()), bytes) << target;
  }
  // Written only while the count is the one given.
  EXPECT_EQ(clipboard.replaceWithText("plus tard", clipboard.changeCount() - 1),
            helper::Pasteboard::Replaced::no);
  EXPECT_EQ(peer.paste(xtarget::utf8String)->bytes,
            std::vector<std::uint8_t>(text.begin(), text.end()));
}

// While a read waits for a slow owner, an application still receiving the helper's earlier
// content in INCR steps is served: it is done before the read returns.
TEST_F(X11ClipboardTest, ARequestorIsServedWhileAReadWaits) {
  const std::string big(3 * 1024 * 1024, 'z');
  auto provider = offerText(big);
  ClipboardPeer reader;  // runs nothing of the backend: only the backend's own waits serve it
  auto late = reader.pasteLater(xtarget::utf8String);
  for (int i = 0; i < 5000 && provider->pastes == 0; ++i) {
    backend.pump();
    usleep(1000);
  }
  ASSERT_EQ(provider->pastes, 1) << "the transfer has started";
  auto slow = backend.newPeer();
  slow->setAnswerDelay(0.2);
  ASSERT_TRUE(slow->copy({textTarget(xtarget::utf8String, "lent")}));
  auto snapshot = readAll(clipboard);
  const auto readReturned = std::chrono::steady_clock::now();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(*snapshot,
            (PasteboardItems{{{helper::pbtype::plainText,
                               {bytesOf("lent"), PasteboardTypeTag{xtarget::utf8String, 8}}}}}));
  ASSERT_EQ(late.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto received = late.get();
  ASSERT_TRUE(received.data);
  EXPECT_EQ(received.data->bytes, bytesOf(big));
  EXPECT_LT(received.done, readReturned);
}

// At exit the content goes to a clipboard manager, which then serves it; concealed content
// is left to the manager to refuse, and reading it then is no paste.
TEST_F(X11ClipboardTest, HandOffGivesTheContentToAClipboardManager) {
  ASSERT_TRUE(peer.becomeManager());
  ASSERT_TRUE(clipboard.setString("gardé", helper::pbtype::plainText));
  clipboard.handOffToClipboardManager();
  EXPECT_EQ(peer.saves(), 1);
  EXPECT_TRUE(peer.ownsClipboard());
  auto reader = backend.newPeer();
  EXPECT_EQ(reader->paste(xtarget::utf8String), textTarget(xtarget::utf8String, "gardé"));

  auto provider = offerText("secret du jour");
  clipboard.handOffToClipboardManager();
  EXPECT_EQ(peer.saves(), 2);
  EXPECT_FALSE(peer.ownsClipboard());
  EXPECT_EQ(provider->pastes, 0);
  EXPECT_EQ(reader->paste(xtarget::utf8String), textTarget(xtarget::utf8String, "secret du jour"));
}

// An image offered in several formats is read once, as its PNG; after the restore every
// format the owner offered is served again, made from the PNG when asked. Formats this
// process cannot write are read and served as they were.
TEST_F(X11ClipboardTest, AnImageComesBackInEveryFormatItsOwnerOffered) {
  const auto png = gradientPng(64, 40);
  const auto pixels = decodeImage(png);
  ASSERT_TRUE(pixels);
  // What the owner would answer for the other formats is never read: not an image.
  const PasteboardBytes unread = bytesOf("never read");
  const std::vector<std::string> made = {"image/bmp", "image/jpeg", "image/tiff", "image/x-icon",
                                         "text/ico"};
  std::vector<PeerTarget> copied = {{"image/png", "image/png", 8, png},
                                    {"image/gif", "image/gif", 8, bytesOf("GIF89a kept")}};
  for (const auto& target : made) copied.push_back({target, target, 8, unread});
  ASSERT_TRUE(peer.copy(copied));
  auto snapshot = readAll(clipboard);
  ASSERT_TRUE(snapshot);
  peer.exitApplication();
  offerText("transcription");
  ASSERT_TRUE(writeBack(clipboard, *snapshot));

  auto reader = backend.newPeer();
  std::vector<std::string> listed;
  for (const auto& target : copied) listed.push_back(target.target);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(dataTargetsOfPeerView(), listed);
  EXPECT_EQ(reader->paste("image/png"), copied[0]);
  EXPECT_EQ(reader->paste("image/gif"), copied[1]);
  for (const auto& target : made) {
    SCOPED_TRACE(target);
    auto image = reader->paste(target);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->type, target);
    auto decoded = decodeImage(image->bytes);
    ASSERT_TRUE(decoded);
    if (target != "image/jpeg") {
      EXPECT_EQ(*decoded, *pixels);
      continue;
    }
    // Lossy: the same image, each channel near its value.
    ASSERT_EQ(decoded->data.size(), pixels->data.size());
    long error = 0;
    for (std::size_t i = 0; i < pixels->data.size(); ++i)
      error += std::abs(int{decoded->data[i]} - int{pixels->data[i]});
    EXPECT_LT(error / static_cast<long>(pixels->data.size()), 4);
  }
  // One reply answers every pair of MULTIPLE: a format not made yet is refused, not waited for.
  ASSERT_TRUE(writeBack(clipboard, *snapshot));
  auto both = reader->pasteMultiple({"image/png", "image/bmp"});
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0], copied[0]);
  EXPECT_EQ((*both)[1], std::nullopt);
}

// A connection the server closed is replaced on the next call; the ownership it held is a
// change, and the clipboard works again.
TEST_F(X11ClipboardTest, AKilledConnectionIsReplaced) {
  ASSERT_TRUE(clipboard.setString("avant", helper::pbtype::plainText));
  const auto before = clipboard.changeCount();
  Display* killer = XOpenDisplay(nullptr);
  ASSERT_TRUE(killer);
  XKillClient(killer, clipboard.window());
  XSync(killer, False);
  XCloseDisplay(killer);
  clipboard.changeCount();  // finds the connection gone
  EXPECT_GT(clipboard.changeCount(), before);
  ASSERT_TRUE(clipboard.setString("après", helper::pbtype::plainText));
  EXPECT_EQ(peer.paste(xtarget::utf8String), textTarget(xtarget::utf8String, "après"));
}

}  // namespace
}  // namespace corvane::testing
