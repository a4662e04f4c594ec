#include <functional>

#include "tests/unit/paste_fixture.h"

namespace corvane::helper {
namespace {

// The paste's own item once the target has read the text.
PasteTest::Contents servedItem(const std::string& text) {
  return {{{pbtype::concealed, ""}, {pbtype::plainText, text}}};
}
const PasteTest::Contents kLazyItem = {{{pbtype::concealed, ""}}};
const PasteTest::Contents kUserClipboard = {{{pbtype::plainText, "avant"}}};

class PasteClipboardTest : public PasteTest {};

TEST_F(PasteClipboardTest, TheUserClipboardComesBackByteForByte) {
  struct Case {
    const char* name;
    Contents contents;
  };
  const Case cases[] = {
      {"one item with several types",
       {{{"public.rtf", "{\\rtf1 avant}"},
         {pbtype::plainText, "avant"},
         {"com.example.binary", std::string("\0\xff\x01\x80", 4)}}}},
      {"several items",
       {{{pbtype::plainText, "un"}},
        {{"public.png", std::string("\x89PNG\r\n\x1a\n", 8)}, {pbtype::plainText, "deux"}},
        {{"public.url", "https://example.org/"}}}},
      {"empty clipboard", {}},
  };
  targetReadsAfter(0.05);
  for (const auto& c : cases) {
    pasteboard.userCopies(c.contents);
    double start = loop.elapsed();
    Contents beforeRestore;
    at(start + 0.34, [&] { beforeRestore = pasteboard.contents(); });
    Contents afterRestore;
    at(start + 0.36, [&] { afterRestore = pasteboard.contents(); });
    service.paste("texte", true);
    runToEnd();
    // Restored 0.3 s after the target read the text, well before the claim check.
    EXPECT_EQ(beforeRestore, servedItem("texte")) << c.name;
    EXPECT_EQ(afterRestore, c.contents) << c.name;
    EXPECT_EQ(pasteboard.contents(), c.contents) << c.name;
    EXPECT_TRUE(service.snapshot().empty()) << c.name;
  }
}

TEST_F(PasteClipboardTest, UnclaimedPasteRestoresAtTheClaimCheck) {
  pasteboard.userCopies(kUserClipboard);
  Contents justBefore;
  at(1.199, [&] { justBefore = pasteboard.contents(); });
  service.paste("texte", true);
  auto sent = runToEnd();
  EXPECT_EQ(sent.back(), (Timed{1200, outcome(false, 1200, "contenu jamais réclamé")}));
  EXPECT_EQ(justBefore, kLazyItem);
  EXPECT_EQ(pasteboard.contents(), kUserClipboard);
}

TEST_F(PasteClipboardTest, CaptureKeepsWhatCanBeRead) {
  pasteboard.userCopies({{{pbtype::plainText, "a"}, {"public.rtf", "b"}},
                         {{"com.example.gone", "c"}},
                         {{pbtype::plainText, "d"}}});
  pasteboard.current[0]->unreadable = {"public.rtf"};
  pasteboard.current[1]->unreadable = {"com.example.gone"};
  EXPECT_EQ(PasteService::capture(pasteboard),
            (PasteService::Snapshot{{{pbtype::plainText, testing::bytesOf("a")}},
                                    {},
                                    {{pbtype::plainText, testing::bytesOf("d")}}}));
  // Nothing at all could be read: a failure, not an empty clipboard.
  pasteboard.current.erase(pasteboard.current.begin());
  pasteboard.current[1]->unreadable = {pbtype::plainText};
  EXPECT_EQ(PasteService::capture(pasteboard), std::nullopt);
  pasteboard.reportsNoItemList = true;
  EXPECT_EQ(PasteService::capture(pasteboard), std::nullopt);
  pasteboard.reportsNoItemList = false;
  pasteboard.current.clear();
  EXPECT_EQ(PasteService::capture(pasteboard), PasteService::Snapshot{});
  pasteboard.current.push_back(std::make_shared<testing::FakePasteboardItem>());
  EXPECT_EQ(PasteService::capture(pasteboard), PasteService::Snapshot{{}})
      << "an item without types";
}

TEST_F(PasteClipboardTest, TheUserCopyingInBetweenWins) {
  pasteboard.userCopies(kUserClipboard);
  const Contents copied = {{{pbtype::plainText, "copié"}}};
  std::optional<std::string> targetGot;
  at(0.1, [&] { pasteboard.userCopies(copied); });
  at(0.2, [&] { targetGot = pasteboard.appReadsText(); });
  service.paste("texte", true);
  auto sent = runToEnd();
  EXPECT_EQ(targetGot, "copié");
  EXPECT_EQ(sent.back(), (Timed{1200, outcome(false, 1200, "contenu jamais réclamé")}));
  EXPECT_EQ(pasteboard.contents(), copied);
  EXPECT_TRUE(service.snapshot().empty());
  EXPECT_NE(service.ownChangeCount(), pasteboard.count);
}

TEST_F(PasteClipboardTest, WithoutRestoreTheTranscriptStaysServed) {
  pasteboard.userCopies(kUserClipboard);
  targetReadsAfter(0.05);
  service.paste("texte", false);
  auto sent = runToEnd();
  EXPECT_EQ(sent.back(), (Timed{1200, outcome(true, 50, std::nullopt)}));
  EXPECT_EQ(pasteboard.itemListReads, 0) << "no snapshot is taken";
  EXPECT_EQ(service.ownChangeCount(), pasteboard.count);
  EXPECT_EQ(pasteboard.appReadsText(), "texte");

  // The host kept that transcript: the next paste gives it back afterwards.
  service.paste("suite", true);
  auto next = runToEnd();
  EXPECT_EQ(next.back().event, outcome(true, 50, std::nullopt));
  EXPECT_EQ(pasteboard.contents(), (Contents{{{pbtype::plainText, "texte"}}}));
}

// Taking the kept transcript for the snapshot must not pass for the target reading it.
TEST_F(PasteClipboardTest, AKeptTranscriptIsSnapshotWithoutClaimingIt) {
  pasteboard.userCopies(kUserClipboard);
  service.paste("premier", false);  // never read
  at(0.5, [this] {
    targetReadsAfter(0.05);
    service.paste("second", true);
  });
  Contents afterSecondRestore;
  at(0.86, [&] { afterSecondRestore = pasteboard.contents(); });
  auto sent = runToEnd();
  EXPECT_EQ(
      sent,
      (std::vector<Timed>{
          {1200, logEvent("warn",
                          "Collage probablement raté : aucune application n'a réclamé le contenu")},
          {1200, outcome(false, 1200, "contenu jamais réclamé")},
          {1700, outcome(true, 50, std::nullopt)}}));
  EXPECT_EQ(afterSecondRestore, (Contents{{{pbtype::plainText, "premier"}}}));
  EXPECT_EQ(pasteboard.contents(), (Contents{{{pbtype::plainText, "premier"}}}));
  EXPECT_EQ(pasteboard.itemListReads, 0);
}

// What could not be read cannot be written back; clearing the pasteboard instead would erase
// the transcript too.
TEST_F(PasteClipboardTest, AFailedCaptureNeverClearsTheClipboard) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"an item none of whose types can be read",
       [this] {
         pasteboard.current[0]->unreadable = {"public.rtf", pbtype::plainText};
       }},
      {"no item list", [this] { pasteboard.reportsNoItemList = true; }},
  };
  targetReadsAfter(0.05);
  for (const auto& c : cases) {
    pasteboard.reportsNoItemList = false;
    pasteboard.userCopies({{{"public.rtf", "{\\rtf1 avant}"}, {pbtype::plainText, "avant"}}});
    c.spoil();
    auto startMs = nowMs();
    service.paste("texte", true);
    auto sent = runToEnd();
    for (auto& timed : sent) timed.atMs -= startMs;
    EXPECT_EQ(sent, (std::vector<Timed>{{0, logEvent("warn", pastelog::captureFailed)},
                                        {1200, outcome(true, 50, std::nullopt)}}))
        << c.name;
    EXPECT_EQ(pasteboard.contents(), servedItem("texte")) << c.name;
    EXPECT_TRUE(service.snapshot().empty()) << c.name;
  }
  // The transcript left there is what the next paste gives back.
  pasteboard.reportsNoItemList = false;
  service.paste("suite", true);
  runToEnd();
  EXPECT_EQ(pasteboard.contents(), (Contents{{{pbtype::plainText, "texte"}}}));
}

TEST_F(PasteClipboardTest, TheProviderCountsOnlyTheFirstRead) {
  auto shared = std::make_shared<LazyTextProvider>("texte", loop, loop);
  int claims = 0;
  shared->onFirstClaim = [&] { ++claims; };
  testing::FakePasteboardItem item;
  loop.advance(0.5);
  shared->provideData(item, pbtype::plainText);
  EXPECT_EQ(claims, 0) << "never inside the platform's call";
  loop.advance(0.25);
  item.bytes.clear();
  shared->provideData(item, pbtype::plainText);
  loop.runUntilIdle();
  EXPECT_EQ(claims, 1);
  EXPECT_TRUE(shared->wasRequested());
  ASSERT_TRUE(shared->requestedAt());
  EXPECT_DOUBLE_EQ(*shared->requestedAt(), loop.monotonicSeconds() - 0.25);
  EXPECT_EQ(item.data(pbtype::plainText), testing::bytesOf("texte"));
}

TEST_F(PasteClipboardTest, ASecondPasteBeforeTheRestoreKeepsTheFirstSnapshot) {
  pasteboard.userCopies(kUserClipboard);
  targetReadsAfter(0.05);
  service.paste("premier", true);  // restored at 0.35
  int reads = pasteboard.itemListReads;
  Contents atSecondRestore;
  at(0.2, [&] { service.paste("second", true); });  // claimed 0.25, restored 0.55
  at(0.54, [&] { atSecondRestore = pasteboard.contents(); });
  auto sent = runToEnd();
  EXPECT_EQ(pasteboard.itemListReads, reads) << "the second paste saw its own change count";
  EXPECT_EQ(sent, (std::vector<Timed>{{1200, outcome(true, 50, std::nullopt)},
                                      {1400, outcome(true, 50, std::nullopt)}}));
  EXPECT_EQ(atSecondRestore, servedItem("second"));
  EXPECT_EQ(pasteboard.contents(), kUserClipboard);
}

// An older paste's claim check must neither take a newer paste's text away before it is read
// nor report on it.
TEST_F(PasteClipboardTest, AnOlderClaimCheckLeavesANewerPasteAlone) {
  pasteboard.userCopies(kUserClipboard);
  std::vector<std::optional<std::string>> reads;
  service.paste("premier", true);  // never read; its claim check runs at 1.2 s
  at(1.0, [&] { service.paste("second", true); });
  at(1.3, [&] { reads.push_back(pasteboard.appReadsText()); });
  Contents beforeSecondRestore;
  at(1.59, [&] { beforeSecondRestore = pasteboard.contents(); });
  auto sent = runToEnd();
  EXPECT_EQ(reads, (std::vector<std::optional<std::string>>{"second"}));
  EXPECT_EQ(
      sent,
      (std::vector<Timed>{
          {1200, logEvent("warn",
                          "Collage probablement raté : aucune application n'a réclamé le contenu")},
          {1200, outcome(false, 1200, "contenu jamais réclamé")},
          {2200, outcome(true, 300, std::nullopt)}}));
  EXPECT_EQ(beforeSecondRestore, servedItem("second"));
  EXPECT_EQ(pasteboard.contents(), kUserClipboard);
  EXPECT_EQ(service.ownChangeCount(), -1);
  EXPECT_TRUE(service.snapshot().empty());
}

}  // namespace
}  // namespace corvane::helper
