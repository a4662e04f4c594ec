/*
 * Checks how the paste service delivers a transcript to a remote desktop client: the text goes on
 * the clipboard, the focus leaves the client and comes back, then a paste keystroke is sent and
 * the clipboard is restored later. Tests start the service on the manual clock, drain the loop
 * with runToEnd, and compare timestamped events, focus requests, posted keys and clipboard
 * contents. Probes set with at() must be queued before the drain, because runToEnd returns only
 * when nothing is left to run. Expected times are sums of the service's waits, so changing one
 * delay shifts many of them.
 */
#include <functional>
#include <set>

#include "tests/none/unit/paste_fixture.h"

namespace corvane::helper {
namespace {

using testing::kDown;
using testing::kUp;
using testing::PostedKey;

constexpr std::int32_t kClient = 500;
constexpr std::int32_t kFinder = 600;
// Holds rich text only, with no plain text entry, so a comparison can never mistake the restored
// clipboard for a transcript, which is written as plain text alone.
const PasteTest::Contents kUserClipboard = {{{"public.rtf", "{\\rtf1 avant}"}}};
const std::string kTarget =
    "Cible bureau à distance (com.microsoft.rdc.macos) — presse-papier, aller-retour de focus, "
    "Ctrl+V";
const std::string kKeptFocus =
    "Le client distant n'a pas cédé le focus — recopie du presse-papier incertaine";

// Control+V starting at `ms`.
std::vector<PostedKey> controlV(std::int64_t ms) {
  // The modifier goes down 100 ms before the letter and is released 30 ms after it. The flags stay
  // set on the first three events and drop to 0 on the last, so a sequence starting at 572 ends at
  // 732.
  return {{ms, keycode::leftControl, kDown, 0x40001},
          {ms + 100, keycode::v, kDown, 0x40001},
          {ms + 130, keycode::v, kUp, 0x40001},
          {ms + 160, keycode::leftControl, kUp, 0}};
}

class PasteRemoteTest : public PasteTest {
 protected:
  // Loop-based tests call this again for each case. It resets only the clipboard and the frontmost
  // client; requests, posted keys, focus refusals and running applications carry over unless the
  // test clears them itself.
  void SetUp() override {
    pasteboard.userCopies(kUserClipboard);
    front({kClient, std::string("com.microsoft.rdc.macos"), std::string("Remote Desktop"), {}});
  }
  // Adds the Finder as a running application without bringing it to the front, so the client is
  // still the one recognised when the paste starts.
  void runFinder(std::vector<WindowInfo> windows) {
    workspace.add({kFinder, std::string(macos::bundleid::finder), std::string("Finder"), {}});
    workspace.windows = std::move(windows);
  }
  // Joins the recorded focus requests in call order, so one string comparison checks their order,
  // their number and the absence of extra ones.
  std::string requests() {
    std::string all;
    for (const auto& r : workspace.requests) all += (all.empty() ? "" : ", ") + r;
    return all;
  }
};

TEST_F(PasteRemoteTest, RecognisesClientsByPrefixThenByName) {
  struct Case {
    std::optional<std::string> bundle;
    std::optional<std::string> name;
    std::optional<std::string> client;
  };
  // Bundle identifiers match by case-sensitive prefix: "com.vmware.fusionX" passes,
  // "com.vmware.fusio" and "com.Parallels.desktop" do not. Names match by a fragment, ignoring
  // case. The result is the whole identifier when there is one, even if the name made the match,
  // as with "Parsec Gaming"; otherwise it is the lower-case fragment, so "My Shadow PC" gives
  // "shadow". An empty identifier counts as none.
  const Case cases[] = {
      {"com.microsoft.rdc.macos", "Microsoft Remote Desktop", "com.microsoft.rdc.macos"},
      {"com.microsoft.rdc.", {}, "com.microsoft.rdc."},
      {"com.vmware.fusionX", {}, "com.vmware.fusionX"},
      {"com.vmware.fusio", "VMware", std::nullopt},
      {"com.philandro.anydesk", {}, "com.philandro.anydesk"},
      {"com.blade.shadow", {}, "com.blade.shadow"},
      {{}, "Windows App", "windows app"},
      {{}, "WINDOWS APP", "windows app"},
      {"", "Windows App", "windows app"},
      {"com.example.viewer", "Parsec Gaming", "com.example.viewer"},
      {{}, "My Shadow PC", "shadow"},
      {"com.Parallels.desktop", {}, std::nullopt},
      {"com.apple.TextEdit", "TextEdit", std::nullopt},
      {{}, {}, std::nullopt},
  };
  std::int32_t pid = 1000;
  for (const auto& c : cases) {
    // A new pid for each case keeps the applications added earlier from being taken for the one
    // under test.
    front({pid++, c.bundle, c.name, {}});
    EXPECT_EQ(service.frontmostRemoteClient(), c.client)
        << c.bundle.value_or("-") << " / " << c.name.value_or("-");
  }
  // With no frontmost application the answer is empty, even though matching clients from the cases
  // above are still running.
  workspace.frontmostPid.reset();
  EXPECT_EQ(service.frontmostRemoteClient(), std::nullopt);
}

TEST_F(PasteRemoteTest, SyncDelayGrowsWithUserPerceivedCharacters) {
  struct Case {
    std::string text;
    double seconds;
  };
  // Three emoji held together by zero-width joiners: 18 bytes and five code points, but one
  // character to the user.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // The delay is 0.4 s plus 0.0003 s per character, capped at 1.5 s. 3666 characters give 0.4 +
  // 1.0998 = 1.4998, while 3667 would give 1.5001 and are cut to 1.5. Counting bytes or code
  // points would make the last case longer than the 0.4009 s due for three characters.
  const Case cases[] = {
      {"a", 0.4003},
      {std::string(10, 'a'), 0.403},
      {std::string(1000, 'a'), 0.7},
      {std::string(3666, 'a'), 1.4998},
      {std::string(3667, 'a'), 1.5},
      {std::string(9000, 'a'), 1.5},
      // e + combining acute, a family emoji, a flag: one character each.
      {"e\xCC\x81" + family + "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 0.4009},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(PasteService::remoteSyncDelayFor(c.text), c.seconds, 1e-12) << c.text.size();
}

TEST_F(PasteRemoteTest, SuccessfulRoundTrip) {
  struct Case {
    bool cooperative;
    const char* requests;
  };
  // With cooperative activation the helper yields to the client before activating it; without it,
  // the client is activated with the option recorded as "ignoring". The timing is the same in both
  // modes.
  for (Case c : {Case{true, "activateSelf, yield 500, activate 500"},
                 Case{false, "activateSelf, activate 500 ignoring"}}) {
    SetUp();
    workspace.requests.clear();
    workspace.frontmostPid = kClient;
    workspace.cooperativeActivation = c.cooperative;
    keys.posted.clear();
    // The second pass starts where the first left the clock, at about 2232 ms, so the expected
    // times are offsets from this value.
    std::int64_t t0 = nowMs();
    testing::FakePasteboard::Contents during;
    // Looks 32 ms before the restore due at 2.232 s, so it proves the transcript is still there
    // long after the last key. The lambda writes to a local of this pass, which is valid because
    // runToEnd drains the loop before the pass ends.
    at(loop.elapsed() + 2.2, [&] { during = pasteboard.contents(); });
    service.paste("bonjour", true);
    auto sent = runToEnd();
    // Helper in front at 0, client back at 0.17 (first probe after the hand-back at 0.15),
    // Control+V after 0.4021 s, the last key 0.16 s later.
    EXPECT_EQ(sent, (std::vector<Timed>{{t0, logEvent("info", kTarget)},
                                        {t0 + 732, outcome(true, 732, std::nullopt)}}));
    EXPECT_EQ(keys.posted, controlV(t0 + 572));
    EXPECT_EQ(requests(), c.requests);
    EXPECT_EQ(during, (Contents{{{pbtype::plainText, "bonjour"}}})) << "no marker, no provider";
    EXPECT_EQ(pasteboard.contents(), kUserClipboard) << "restored 1.5 s after the last key";
    EXPECT_EQ(nowMs(), t0 + 2232);
  }
}

// The macOS catalogue, except that the clients it names watch the clipboard themselves.
class WatchingCatalogue final : public ApplicationCatalogue {
 public:
  bool isBrowser(const RunningApp& app) const override { return mac_.isBrowser(app); }
  bool isChromiumBrowser(const RunningApp& app) const override {
    return mac_.isChromiumBrowser(app);
  }
  bool buildsAccessibilityLazily(const RunningApp& app) const override {
    return mac_.buildsAccessibilityLazily(app);
  }
  std::optional<std::string> remoteClientMatch(const RunningApp& app) const override {
    return mac_.remoteClientMatch(app);
  }
  // Only exact identifiers in the set count, and an application without an identifier is never
  // treated as watching.
  bool remoteClientWatchesClipboard(const RunningApp& app) const override {
    return app.id && watching.count(*app.id);
  }
  bool isOwnApplication(const RunningApp& app) const override { return mac_.isOwnApplication(app); }
  std::optional<std::string> focusTransitApplication() const override {
    return mac_.focusTransitApplication();
  }
  std::optional<std::string> settingsApplication() const override {
    return mac_.settingsApplication();
  }
  std::vector<std::string> alwaysRunningApplications() const override {
    return mac_.alwaysRunningApplications();
  }

  std::set<std::string> watching;

 private:
  macos::MacCatalogue mac_{nullptr};
};

// A client that follows the clipboard itself keeps the focus: no activation at all, not even
// through the Finder, and Control+V after the sync delay counted from the write.
TEST_F(PasteRemoteTest, AClientThatWatchesTheClipboardKeepsTheFocus) {
  // The workspace is given a pointer to this local object, so it has to stay alive until the loop
  // has run the paste.
  WatchingCatalogue catalogue;
  catalogue.watching = {"com.microsoft.rdc.macos"};
  workspace.otherCatalogue = &catalogue;
  // A usable Finder is present on purpose: the empty request list below then shows that the
  // transit was skipped, not that it was impossible.
  runFinder({WindowInfo{kFinder, 0, true, {}}});
  testing::FakePasteboard::Contents during;
  at(0.3, [&] { during = pasteboard.contents(); });
  service.paste("bonjour", true);
  // No focus wait is added: the 402 ms sync delay for seven characters runs from the write at 0,
  // and the keys take 160 ms more, giving 562. The restore follows 1.5 s later, at 2062.
  EXPECT_EQ(runToEnd(), (std::vector<Timed>{{0, logEvent("info", kTarget)},
                                            {562, outcome(true, 562, std::nullopt)}}));
  EXPECT_TRUE(workspace.requests.empty()) << requests();
  EXPECT_EQ(keys.posted, controlV(402));
  EXPECT_EQ(during, (Contents{{{pbtype::plainText, "bonjour"}}}));
  EXPECT_EQ(pasteboard.contents(), kUserClipboard) << "restored 1.5 s after the last key";
  EXPECT_EQ(nowMs(), 2062);

  // Another client in front still gets the round trip.
  front({kClient + 1, std::string("com.vmware.fusion"), std::string("VMware Fusion"), {}});
  workspace.frontmostPid = kClient + 1;
  service.paste("bonjour", true);
  runToEnd();
  EXPECT_EQ(requests(), "activateSelf, yield 501, activate 501");
}

TEST_F(PasteRemoteTest, ThroughTheFinderWhenTheHelperCannotTakeTheFocus) {
  // The helper asks for the focus and is refused, which is what sends the service on to the
  // Finder.
  workspace.refusesFocus = {workspace.self.pid};
  // Only the first entry is a Finder window marked as on screen. The others are off screen, and
  // among them are another process and a window with no owner, which must not confuse the search.
  runFinder({WindowInfo{kFinder, 0, true, {}}, WindowInfo{700, 0, false, {}},
             WindowInfo{kFinder, 25, false, {}}, WindowInfo{{}, 0, false, {}},
             WindowInfo{kFinder, {}, false, {}}});
  service.paste("bonjour", true);
  auto sent = runToEnd();
  // The refusal is noticed at 150 and the Finder gets its own 150 ms. The client is asked back at
  // 300 and seen in front at 320, then 402 ms of sync delay and 160 ms of keys lead to 882.
  EXPECT_EQ(sent,
            (std::vector<Timed>{
                {0, logEvent("info", kTarget)},
                {150, logEvent("info", "Le helper n'a pas pris le focus — transit par le Finder")},
                {882, outcome(true, 882, std::nullopt)}}));
  // No yield appears although activation is cooperative here: the helper never came to the front.
  EXPECT_EQ(requests(), "activateSelf, activate 600, activate 500");
  EXPECT_EQ(workspace.lastWindowScope, WindowListScope::excludeDesktopElements);
  EXPECT_EQ(keys.posted, controlV(722));
}

TEST_F(PasteRemoteTest, AClientThatKeepsTheFocusIsWarnedAboutAndPastedInto) {
  // Both the helper and the Finder are refused, so the client never loses the focus.
  workspace.refusesFocus = {workspace.self.pid, kFinder};
  runFinder({WindowInfo{kFinder, 0, true, {}}});
  service.paste("bonjour", true);
  // Keeping the focus is a warning, not a failure: the paste still goes ahead. The client is
  // already in front at 300, so there is no 20 ms wait for its return, and 300 + 402 + 160 gives
  // 862.
  EXPECT_EQ(runToEnd(),
            (std::vector<Timed>{
                {0, logEvent("info", kTarget)},
                {150, logEvent("info", "Le helper n'a pas pris le focus — transit par le Finder")},
                {300, logEvent("warn", kKeptFocus)},
                {862, outcome(true, 862, std::nullopt)}}));
  EXPECT_EQ(requests(), "activateSelf, activate 600, activate 500");
}

TEST_F(PasteRemoteTest, NoTransitWithoutAUsableFinder) {
  struct Case {
    const char* name;
    std::function<void()> setup;
  };
  // A missing on-screen value counts as off screen, and a missing window list counts as no window.
  // In each case the service warns at 150 without trying the Finder.
  const Case cases[] = {
      {"off-screen Finder window",
       [this] {
         runFinder({WindowInfo{kFinder, 0, false, {}}});
       }},
      {"Finder window without on-screen value",
       [this] {
         runFinder({WindowInfo{kFinder, 0, {}, {}}});
       }},
      {"no window list",
       [this] {
         runFinder({});
         workspace.windows.reset();
       }},
      {"no Finder", [] {}},
  };
  for (const auto& c : cases) {
    SetUp();
    // Keeps only the client, the first application added, so that a Finder from an earlier case
    // cannot reach the "no Finder" one. This has to come before the case's own setup, which may
    // add the Finder again.
    workspace.running.resize(1);
    workspace.frontmostPid = kClient;
    workspace.refusesFocus = {workspace.self.pid};
    workspace.requests.clear();
    c.setup();
    std::int64_t t0 = nowMs();
    service.paste("bonjour", true);
    // Without the Finder's 150 ms, the sync delay starts at 150 and the outcome comes at 150 + 402
    // + 160 = 712.
    EXPECT_EQ(runToEnd(), (std::vector<Timed>{{t0, logEvent("info", kTarget)},
                                              {t0 + 150, logEvent("warn", kKeptFocus)},
                                              {t0 + 712, outcome(true, 712, std::nullopt)}}))
        << c.name;
    EXPECT_EQ(requests(), "activateSelf, activate 500") << c.name;
  }
}

// Where the helper takes no part in activation (it has no window), nothing asks it to take
// the focus: the client keeps it, the transit application takes it where it can, and the
// client is brought back to the front, taking the focus.
TEST_F(PasteRemoteTest, WithoutActivationOfItsOwnTheHelperGoesThroughTheTransitOrWarns) {
  struct Case {
    const char* name;
    bool finder;
    std::vector<Timed> expected;
    const char* requests;
  };
  const std::string transit = "Le helper n'a pas pris le focus — transit par le Finder";
  const Case cases[] = {
      {"a usable Finder",
       true,
       {{0, logEvent("info", kTarget)},
        {150, logEvent("info", transit)},
        {882, outcome(true, 882, std::nullopt)}},
       "activate 600 ignoring, activate 500 ignoring"},
      {"no Finder",
       false,
       {{0, logEvent("info", kTarget)},
        {150, logEvent("warn", kKeptFocus)},
        {712, outcome(true, 712, std::nullopt)}},
       "activate 500 ignoring"},
  };
  for (const auto& c : cases) {
    SetUp();
    workspace.running.resize(1);
    workspace.frontmostPid = kClient;
    workspace.requests.clear();
    // From here no "activateSelf" is expected, yet the service still waits 150 ms before it judges
    // that the client has kept the focus.
    workspace.offersActivation = false;
    if (c.finder) runFinder({WindowInfo{kFinder, 0, true, {}}});
    keys.posted.clear();
    const std::int64_t t0 = nowMs();
    service.paste("bonjour", true);
    auto sent = runToEnd();
    // Makes the times relative to the start of the case, because the table is written from 0 while
    // the clock keeps running between cases.
    for (auto& timed : sent) timed.atMs -= t0;
    EXPECT_EQ(sent, c.expected) << c.name;
    EXPECT_EQ(requests(), c.requests) << c.name;
    // The last key goes out at the same moment as the outcome, so the sequence starts 160 ms
    // earlier: at 722 through the Finder and at 552 without it.
    EXPECT_EQ(keys.posted, controlV(t0 + c.expected.back().atMs - 160)) << c.name;
  }
}

TEST_F(PasteRemoteTest, AClientThatNeverComesBackIsReportedAndTheClipboardRestoredAtOnce) {
  workspace.refusesFocus = {kClient};
  testing::FakePasteboard::Contents before;
  // One millisecond before the service gives up, the transcript must still be on the clipboard,
  // since the client could return until then.
  at(1.149, [&] { before = pasteboard.contents(); });
  service.paste("bonjour", true);
  // The client is asked back at 150 and given one second. No key is sent after that, because the
  // keystroke would go to whatever is in front.
  EXPECT_EQ(
      runToEnd(),
      (std::vector<Timed>{
          {0, logEvent("info", kTarget)},
          {1150, logEvent("warn", "Le client distant n'a pas repris le focus — collage annulé")},
          {1150, outcome(false, 1150, "bureau à distance : focus non rendu")}}));
  EXPECT_TRUE(keys.posted.empty());
  EXPECT_EQ(before, (Contents{{{pbtype::plainText, "bonjour"}}}));
  EXPECT_EQ(pasteboard.contents(), kUserClipboard);
}

// A clipboard that cannot be read whole is not replaced by the transcript: the client would
// carry it to the remote side and the user's clipboard would be lost.
TEST_F(PasteRemoteTest, AClipboardNotReadWholeIsLeftAloneAndNothingSent) {
  // Marks the user's item as only partly readable, so a snapshot of it could not be restored in
  // full.
  pasteboard.current[0]->partial = true;
  const auto countBefore = pasteboard.count;
  service.paste("bonjour", true);
  EXPECT_EQ(runToEnd(),
            (std::vector<Timed>{{0, logEvent("info", kTarget)},
                                {0, logEvent("warn", pastelog::clipboardNotSaved)},
                                {0, outcome(false, 0, pastereason::clipboardNotSaved)}}));
  EXPECT_TRUE(keys.posted.empty());
  EXPECT_TRUE(workspace.requests.empty()) << requests();
  // The change count matters as well as the contents: a clear followed by a restore would leave
  // equal contents but a higher count.
  EXPECT_EQ(pasteboard.count, countBefore);
  EXPECT_EQ(pasteboard.contents(), kUserClipboard);
}

// Without the transcript on the clipboard the client would copy whatever is there: no focus
// round trip, no keys, and the clipboard back at once if the clear had emptied it.
TEST_F(PasteRemoteTest, AClipboardWriteThatDidNotTakeEffectSendsNoKeys) {
  using Write = testing::FakePasteboard::Write;
  struct Case {
    const char* name;
    Write failing;
    int changes;  // of the pasteboard's contents, by the paste
  };
  // A failed clear leaves the clipboard untouched, so there is nothing to undo. A failed text
  // write comes after the clear has emptied it, so the restore must run: one change for the clear
  // and two for the restore make 3.
  const Case cases[] = {
      {"the clear fails", Write::clear, 0},
      {"the text write fails", Write::string, 3},  // the clear, then the restore's two
  };
  for (const auto& c : cases) {
    pasteboard.userCopies(kUserClipboard);
    pasteboard.failing = {c.failing};
    const auto countBefore = pasteboard.count;
    const std::int64_t t0 = nowMs();
    service.paste("bonjour", true);
    EXPECT_EQ(runToEnd(), (std::vector<Timed>{
                              {t0, logEvent("info", kTarget)},
                              {t0, outcome(false, 0, "bureau à distance : Ctrl+V non envoyé")}}))
        << c.name;
    EXPECT_TRUE(workspace.requests.empty()) << c.name;
    EXPECT_TRUE(keys.posted.empty()) << c.name;
    EXPECT_EQ(pasteboard.contents(), kUserClipboard) << c.name;
    EXPECT_EQ(pasteboard.count - countBefore, c.changes) << c.name;
    // The saved clipboard must be dropped once the attempt is over, or a later paste could give
    // back outdated contents.
    EXPECT_TRUE(service.snapshot().empty()) << c.name;
    pasteboard.failing.clear();
  }
}

// A field that accepts a direct write changes nothing for a remote client: the client is
// recognised before the focus is judged or written to.
TEST_F(PasteRemoteTest, ARemoteClientIsRecognisedBeforeTheVerdictAndTheDirectWrite) {
  // This field would accept the text directly, so an empty write list shows that the remote path
  // was chosen first.
  auto field = focusTextField();
  service.paste("bonjour", true);
  EXPECT_EQ(runToEnd(), (std::vector<Timed>{{0, logEvent("info", kTarget)},
                                            {732, outcome(true, 732, std::nullopt)}}));
  EXPECT_TRUE(field->writes.empty());
  EXPECT_EQ(ax.systemWideElement->readsOf[axattr::focusedUIElement], 1) << "the secure check only";
  EXPECT_EQ(keys.posted, controlV(572));
}

// Every paste gets its outcome, even when nothing is frontmost a moment after the client
// was recognised.
TEST_F(PasteRemoteTest, TheClientRecognisedIsTheOnePastedInto) {
  // The first read of the frontmost application still returns the client; straight after it
  // nothing is frontmost. The hook then removes itself, so later changes of focus are left alone.
  // The service must use the client from that first read, as the request for 500 shows.
  workspace.afterFrontmostRead = [this] {
    workspace.frontmostPid.reset();
    workspace.afterFrontmostRead = nullptr;
  };
  service.paste("bonjour", true);
  EXPECT_EQ(runToEnd(), (std::vector<Timed>{{0, logEvent("info", kTarget)},
                                            {732, outcome(true, 732, std::nullopt)}}));
  EXPECT_EQ(requests(), "activateSelf, yield 500, activate 500");
  EXPECT_EQ(pasteboard.contents(), kUserClipboard);
}

TEST_F(PasteRemoteTest, WithoutRestoreTheTranscriptStaysForTheNextPasteToGiveBack) {
  service.paste("distant", false);
  EXPECT_EQ(runToEnd().back(), (Timed{732, outcome(true, 732, std::nullopt)}));
  EXPECT_EQ(pasteboard.itemListReads, 0) << "no snapshot is taken";
  EXPECT_EQ(pasteboard.contents(), (Contents{{{pbtype::plainText, "distant"}}}));
  // The service remembers the change count of its own write. While the two are equal, the
  // clipboard still holds what the service put there.
  EXPECT_EQ(service.ownChangeCount(), pasteboard.count);

  // Brings a local application to the front, so the next paste takes the ordinary path, where the
  // target's read of the text completes it.
  front({10, std::string("com.example.editor"), {}, {}});
  targetReadsAfter(0.05);
  service.paste("local", true);
  EXPECT_EQ(runToEnd().back().event, outcome(true, 50, std::nullopt));
  // The earlier transcript is given back without the clipboard's items being read even once across
  // both pastes.
  EXPECT_EQ(pasteboard.itemListReads, 0);
  EXPECT_EQ(pasteboard.contents(), (Contents{{{pbtype::plainText, "distant"}}}));
}

// A late read of a local paste's item must not restore the clipboard under a remote paste
// made since: the client would copy the user's old clipboard instead of the transcript.
TEST_F(PasteRemoteTest, ARemotePasteEndsTheFirstClaimRestoreOfALocalOne) {
  front({10, std::string("com.example.editor"), {}, {}});
  service.paste("local", true);
  // Keeps hold of the local paste's item after the remote paste replaces it on the clipboard, so
  // that it can still be read at 0.2 s.
  auto localItem = pasteboard.current.front();
  at(0.1, [this] {
    workspace.frontmostPid = kClient;
    service.paste("distant", true);
  });
  at(0.2, [&] { localItem->data(pbtype::plainText); });  // an application still holding it
  Contents beforeControlV;
  // The remote paste starts at 100 and its keys at 100 + 572 = 672, so this looks just before the
  // client would copy the clipboard.
  at(0.65, [&] { beforeControlV = pasteboard.contents(); });
  auto sent = runToEnd();
  // The remote outcome comes 732 ms after its own start. The local one comes at 1200 but reports
  // 200, the time of the late read, so the event's timestamp and its elapsed time can differ.
  EXPECT_EQ(sent, (std::vector<Timed>{{100, logEvent("info", kTarget)},
                                      {832, outcome(true, 732, std::nullopt)},
                                      {1200, outcome(true, 200, std::nullopt)}}));
  EXPECT_EQ(beforeControlV, (Contents{{{pbtype::plainText, "distant"}}}));
  EXPECT_EQ(pasteboard.contents(), kUserClipboard);
}

// Nothing was pasted, so the paste is not reported as done.
TEST_F(PasteRemoteTest, ControlVThatCannotBeCreatedIsReportedAndTheClipboardRestored) {
  keys.untypable = {keycode::leftControl};
  service.paste("bonjour", true);
  EXPECT_EQ(runToEnd(), (std::vector<Timed>{
                            {0, logEvent("info", kTarget)},
                            {572, outcome(false, 572, "bureau à distance : Ctrl+V non envoyé")}}));
  EXPECT_TRUE(keys.posted.empty());
  // The loop ends at 572: with no keystroke to wait for, the clipboard is restored at once and not
  // 1.5 s later.
  EXPECT_EQ(nowMs(), 572);
  EXPECT_EQ(pasteboard.contents(), kUserClipboard);
}

TEST_F(PasteRemoteTest, ControlVSchedule) {
  int completions = 0;
  std::int64_t completedAt = -1;
  service.sendControlV([&](bool posted) {
    completions += posted;
    completedAt = nowMs();
  });
  EXPECT_TRUE(keys.posted.empty()) << "even the first key is posted from the queue";
  runToEnd();
  EXPECT_EQ(keys.posted, controlV(0));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(completedAt, 160);

  // If either key cannot be created, the callback gets false before sendControlV returns and
  // nothing is posted. Failing on the letter must not leave the modifier already pressed, so both
  // keys are needed here.
  for (std::uint16_t code : {keycode::leftControl, keycode::v}) {
    keys.posted.clear();
    keys.untypable = {code};
    std::optional<bool> posted;
    service.sendControlV([&](bool ok) { posted = ok; });
    EXPECT_EQ(posted, false) << "at once";
    runToEnd();
    EXPECT_TRUE(keys.posted.empty());
  }
}

// The remote keystroke comes from the platform too; the schedule stays.
TEST_F(PasteRemoteTest, SendsTheRemoteKeystrokeThePlatformNames) {
  constexpr std::uint64_t kCommand = keyflag::command | 0x8;
  // Replaces the letter, the flags and the modifier key together; the offsets 0, 100, 130 and 160
  // must not depend on them.
  keys.remotePaste = {keycode::v, kCommand, keycode::leftCommand};
  bool posted = false;
  service.sendControlV([&](bool ok) { posted = ok; });
  runToEnd();
  EXPECT_TRUE(posted);
  EXPECT_EQ(keys.posted, (std::vector<PostedKey>{{0, keycode::leftCommand, kDown, kCommand},
                                                 {100, keycode::v, kDown, kCommand},
                                                 {130, keycode::v, kUp, kCommand},
                                                 {160, keycode::leftCommand, kUp, 0}}));
}

// A remote paste's late restore must not take away a local paste made since.
TEST_F(PasteRemoteTest, ARemoteRestoreLeavesANewerPasteAlone) {
  service.paste("distant", true);  // its restore is due at 2.232 s
  // The editor has to be in front before the second paste, or that paste would take the remote
  // path too.
  at(1.9, [this] { front({10, std::string("com.example.editor"), {}, {}}); });
  at(2.0, [this] { service.paste("local", true); });
  std::optional<std::string> read;
  keys.onPost = [&](const PostedKey& key) {
    if (key.keyCode == keycode::v && key.flags == keyflag::command && !key.down)
      loop.postAfter(0.3, [&] { read = pasteboard.appReadsText(); });
  };
  auto sent = runToEnd();
  EXPECT_EQ(read, "local");
  // The paste starts at 2000 and is read at 2300, hence 300 elapsed, but its outcome is sent at
  // 3200. The remote restore due at 2232 falls between the start and the read, and the text read
  // is still "local".
  EXPECT_EQ(sent.back(), (Timed{3200, outcome(true, 300, std::nullopt)}));
  EXPECT_EQ(pasteboard.contents(), kUserClipboard) << "the snapshot from before both pastes";
}

// A process that pastes once waits for the remote path's late restore, not only the outcome;
// with nothing scheduled it goes on after the current task.
TEST_F(PasteRemoteTest, WhenRestoredWaitsForTheLateRestore) {
  std::vector<std::pair<std::int64_t, Contents>> done;
  auto record = [&] { done.emplace_back(nowMs(), pasteboard.contents()); };
  service.paste("bonjour", true);  // outcome at 0.732 s, restore at 2.232 s
  // Both callbacks are registered after the outcome at 732 and before the restore at 2232. Both
  // must run, and only once the user's clipboard is back.
  at(0.8, [&] { service.whenRestored(record); });
  at(0.9, [&] { service.whenRestored(record); });
  runToEnd();
  EXPECT_EQ(done, (std::vector<std::pair<std::int64_t, Contents>>{{2232, kUserClipboard},
                                                                  {2232, kUserClipboard}}));
  done.clear();
  // With nothing left to restore, the callback is queued on the loop, so callers can rely on it
  // never running before whenRestored returns.
  service.whenRestored(record);
  EXPECT_TRUE(done.empty()) << "never inside the call";
  runToEnd();
  EXPECT_EQ(done.size(), 1u);
}

}  // namespace
}  // namespace corvane::helper
