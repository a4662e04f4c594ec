#include <functional>

#include "tests/none/unit/paste_fixture.h"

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

// A system's tag of each type (X11: type atom and format) comes back with its bytes.
TEST_F(PasteClipboardTest, TypeTagsComeBackWithTheirBytes) {
  const testing::FakePasteboard::Items copied = {
      {{"text/html", {testing::bytesOf("<b>avant</b>"), PasteboardTypeTag{"text/html", 8}}},
       {pbtype::plainText, {testing::bytesOf("avant"), PasteboardTypeTag{"UTF8_STRING", 8}}},
       {"com.example.words", {PasteboardBytes{1, 0, 2, 0}, PasteboardTypeTag{"INTEGER", 16}}}},
      {{"public.png", {testing::bytesOf("\x89PNG")}}}};
  pasteboard.userCopiesItems(copied);
  targetReadsAfter(0.05);
  service.paste("texte", true);
  runToEnd();
  EXPECT_EQ(pasteboard.itemsData(), copied);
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

// An offer that did not reach the pasteboard must not be pasted: the keystroke would paste
// whatever the clipboard holds. It ends as an unclaimed paste, and the clipboard is restored if
// the clear had emptied it.
TEST_F(PasteClipboardTest, AnOfferThatDidNotTakeEffectIsNeverPasted) {
  using Write = testing::FakePasteboard::Write;
  struct Case {
    const char* name;
    Write failing;
    Contents during;
    int changes;  // of the pasteboard's contents, by the paste
  };
  const Case cases[] = {
      {"the clear fails", Write::clear, kUserClipboard, 0},
      {"the item write fails", Write::items, {}, 3},  // clear, then the restore
  };
  targetReadsAfter(0.05);
  for (const auto& c : cases) {
    pasteboard.userCopies(kUserClipboard);
    pasteboard.failing = {c.failing};
    const auto countBefore = pasteboard.count;
    const double start = loop.elapsed();
    at(start + 0.01, [this] { pasteboard.failing.clear(); });
    Contents during;
    at(start + 1.0, [&] { during = pasteboard.contents(); });
    service.paste("texte", true);
    auto sent = runToEnd();
    for (auto& timed : sent) timed.atMs -= std::llround(start * 1000);
    EXPECT_TRUE(keys.posted.empty()) << c.name;
    EXPECT_EQ(
        sent,
        (std::vector<Timed>{
            {1200,
             logEvent("warn",
                      "Collage probablement raté : aucune application n'a réclamé le contenu")},
            {1200, outcome(false, 1200, "contenu jamais réclamé")}}))
        << c.name;
    EXPECT_EQ(during, c.during) << c.name;
    EXPECT_EQ(pasteboard.contents(), kUserClipboard) << c.name;
    EXPECT_EQ(pasteboard.count - countBefore, c.changes) << c.name;
    EXPECT_TRUE(service.snapshot().empty()) << c.name;
  }
}

// A restore that did not take effect keeps the user's clipboard for the next paste to give
// back, rather than dropping it.
TEST_F(PasteClipboardTest, AFailedRestoreKeepsTheSnapshotForTheNextPaste) {
  using Write = testing::FakePasteboard::Write;
  struct Case {
    const char* name;
    Write failing;
    Contents left;  // on the pasteboard after the failed restores
  };
  const Case cases[] = {
      {"the clear fails", Write::clear, servedItem("texte")},
      {"the item write fails", Write::items, {}},
  };
  targetReadsAfter(0.05);
  for (const auto& c : cases) {
    pasteboard.userCopies(kUserClipboard);
    at(loop.elapsed() + 0.3, [&] { pasteboard.failing = {c.failing}; });
    service.paste("texte", true);
    // Both the first-claim restore and the claim check's fail.
    EXPECT_EQ(runToEnd().back().event, outcome(true, 50, std::nullopt)) << c.name;
    EXPECT_EQ(pasteboard.contents(), c.left) << c.name;
    EXPECT_EQ(service.snapshot(),
              (PasteService::Snapshot{{{pbtype::plainText, testing::bytesOf("avant")}}}))
        << c.name;
    EXPECT_EQ(service.ownChangeCount(), pasteboard.count) << c.name;

    pasteboard.failing.clear();
    auto reads = pasteboard.itemListReads;
    service.paste("suite", true);
    EXPECT_EQ(runToEnd().back().event, outcome(true, 50, std::nullopt)) << c.name;
    EXPECT_EQ(pasteboard.itemListReads, reads) << c.name << ": no new snapshot";
    EXPECT_EQ(pasteboard.contents(), kUserClipboard) << c.name;
    EXPECT_TRUE(service.snapshot().empty()) << c.name;
  }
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

// What could not be read whole is never replaced: the paste is refused and the user's
// clipboard stays exactly as it was.
TEST_F(PasteClipboardTest, AClipboardNotReadWholeIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    int copiesDuringReads;  // by another application, while the clipboard is read
  };
  const Case cases[] = {
      {"an item none of whose types can be read",
       [this] {
         pasteboard.current[0]->unreadable = {"public.rtf", pbtype::plainText};
       },
       0},
      {"no item list", [this] { pasteboard.reportsNoItemList = true; }, 0},
      {"a type that did not come in time", [this] { pasteboard.current[0]->partial = true; }, 0},
      {"changes hands at every read",
       [this] {
         pasteboard.duringPrefetch = [this] {
           pasteboard.userCopies(
               {{{"public.rtf", "{\\rtf1 avant}"}, {pbtype::plainText, "avant"}}});
         };
       },
       PasteService::captureAttempts},
  };
  targetReadsAfter(0.05);
  for (const auto& c : cases) {
    pasteboard.reportsNoItemList = false;
    pasteboard.duringPrefetch = nullptr;
    pasteboard.userCopies({{{"public.rtf", "{\\rtf1 avant}"}, {pbtype::plainText, "avant"}}});
    c.spoil();
    const auto countBefore = pasteboard.count;
    auto startMs = nowMs();
    service.paste("texte", true);
    auto sent = runToEnd();
    for (auto& timed : sent) timed.atMs -= startMs;
    EXPECT_EQ(sent, (std::vector<Timed>{{0, logEvent("warn", pastelog::clipboardNotSaved)},
                                        {0, outcome(false, 0, pastereason::clipboardNotSaved)}}))
        << c.name;
    EXPECT_TRUE(keys.posted.empty()) << c.name;
    EXPECT_EQ(pasteboard.contents(),
              (Contents{{{"public.rtf", "{\\rtf1 avant}"}, {pbtype::plainText, "avant"}}}))
        << c.name;
    EXPECT_EQ(pasteboard.count - countBefore, c.copiesDuringReads) << c.name;
  }
}

// A copy made while the clipboard is read is read again, and that newer copy is what comes
// back after the paste.
TEST_F(PasteClipboardTest, ACopyDuringTheReadIsReadAgain) {
  targetReadsAfter(0.05);
  pasteboard.userCopies({{{pbtype::plainText, "ancien"}}});
  pasteboard.duringPrefetch = [this] {
    pasteboard.duringPrefetch = nullptr;
    pasteboard.userCopies({{{pbtype::plainText, "copié pendant la lecture"}}});
  };
  service.paste("texte", true);
  EXPECT_EQ(runToEnd().back().event, outcome(true, 50, std::nullopt));
  EXPECT_EQ(pasteboard.contents(), (Contents{{{pbtype::plainText, "copié pendant la lecture"}}}));
}

// Every read gets the text, but only a paste is the claim (not a type listing, nor a clipboard
// manager), and of the pastes only the first.
TEST_F(PasteClipboardTest, TheProviderCountsOnlyTheFirstPasteRead) {
  auto shared = std::make_shared<LazyTextProvider>("texte", loop, loop);
  int claims = 0;
  shared->onFirstClaim = [&] { ++claims; };
  auto serve = [&](PasteboardRead how) {
    testing::FakePasteboardItem item;
    shared->provideData(item, pbtype::plainText, how);
    auto served = item.data(pbtype::plainText);
    return served ? std::string(served->bytes.begin(), served->bytes.end()) : "";
  };
  loop.advance(0.25);
  EXPECT_EQ(serve(PasteboardRead::notPaste), "texte");
  loop.runUntilIdle();
  EXPECT_EQ(claims, 0);
  EXPECT_FALSE(shared->wasRequested());
  EXPECT_FALSE(shared->requestedAt());

  loop.advance(0.5);
  const double firstPaste = loop.monotonicSeconds();
  EXPECT_EQ(serve(PasteboardRead::paste), "texte");
  EXPECT_EQ(claims, 0) << "never inside the platform's call";
  loop.advance(0.25);
  EXPECT_EQ(serve(PasteboardRead::paste), "texte");
  EXPECT_EQ(serve(PasteboardRead::notPaste), "texte");
  loop.runUntilIdle();
  EXPECT_EQ(claims, 1);
  EXPECT_TRUE(shared->wasRequested());
  ASSERT_TRUE(shared->requestedAt());
  EXPECT_DOUBLE_EQ(*shared->requestedAt(), firstPaste);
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
