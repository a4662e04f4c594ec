#include <functional>

#include "tests/none/unit/paste_fixture.h"

namespace corvane::helper {
namespace {

using testing::kDown;
using testing::kUp;
using testing::PostedKey;

const PasteboardItemData kLazyItem = {{pbtype::concealed, {}}};
const std::vector<PostedKey> kCommandV = {{0, keycode::v, kDown, keyflag::command},
                                          {0, keycode::v, kUp, keyflag::command},
                                          {0, keycode::leftCommand, kUp, 0}};
const PasteTest::Contents kUserClipboard = {
    {{"public.rtf", "{\\rtf1 avant}"}, {pbtype::plainText, "avant"}}};

// `keys` moved to start at `ms`.
std::vector<PostedKey> startingAt(std::int64_t ms, std::vector<PostedKey> keys) {
  for (auto& key : keys) key.atMs += ms;
  return keys;
}

class PasteServiceTest : public PasteTest {
 protected:
  void SetUp() override { pasteboard.userCopies(kUserClipboard); }
};

TEST_F(PasteServiceTest, RefusalsTouchNothing) {
  struct Case {
    const char* name;
    const char* text;
    std::function<void()> setup;
    std::vector<Timed> expected;
  };
  const Case cases[] = {
      {"empty text", "", [] {}, {{0, outcome(false, 0, "texte vide")}}},
      {"secure field",
       "secret",
       [this] { focusRole("AXTextField")->set(axattr::subrole, std::string("AXSecureTextField")); },
       {{0, outcome(false, 0, "saisie sécurisée active")}}},
      {"Command and Option held",
       "bonjour",
       [this] { keys.heldFlags = keyflag::command | keyflag::option; },
       {{400, logEvent("warn", "Modificateurs toujours enfoncés : Command, Option")},
        {400, outcome(false, 0, "modificateurs encore enfoncés")}}},
      {"every modifier held",
       "bonjour",
       [this] { keys.heldFlags = 0x1E0000 | 0x10000; },
       {{400,
         logEvent("warn", "Modificateurs toujours enfoncés : Command, Shift, Control, Option")},
        {400, outcome(false, 0, "modificateurs encore enfoncés")}}},
  };
  for (const auto& c : cases) {
    ax.systemWideElement = testing::FakeAccessibility::makeElement("system-wide");
    keys.heldFlags = 0;
    c.setup();
    auto count = pasteboard.count;
    auto startMs = nowMs();
    service.paste(c.text, true);
    auto sent = runToEnd();
    for (auto& timed : sent) timed.atMs -= startMs;
    EXPECT_EQ(sent, c.expected) << c.name;
    EXPECT_EQ(pasteboard.count, count) << c.name;
    EXPECT_EQ(pasteboard.contents(), kUserClipboard) << c.name;
    EXPECT_TRUE(keys.posted.empty()) << c.name;
  }
  EXPECT_EQ(pasteboard.itemListReads, 0);
}

TEST_F(PasteServiceTest, EmptyTextAsksNobodyAnything) {
  service.paste("", true);
  EXPECT_EQ(ax.systemWideElement->reads, 0);
  EXPECT_EQ(keys.flagReads, 0);
}

TEST_F(PasteServiceTest, ModifierWaitProbesEveryTwentyMilliseconds) {
  auto field = focusTextField();
  // Caps Lock alone is outside the mask: the paste goes on inside the call.
  keys.heldFlags = 0x10000;
  service.paste("un", true);
  EXPECT_EQ(events.take(), std::vector<nlohmann::json>{outcome(true, 0, std::nullopt)});
  EXPECT_EQ(keys.flagReads, 1);

  // Shift released at 0.19 s: the paste starts at the next probe, 0.2 s.
  keys.heldFlags = keyflag::shift;
  service.paste("deux", true);
  at(0.19, [this] { keys.heldFlags = 0; });
  EXPECT_EQ(runToEnd(), (std::vector<Timed>{{200, outcome(true, 0, std::nullopt)}}));
  EXPECT_EQ(keys.flagReads, 1 + 11);

  // Held throughout: probes at 0, 0.02, ..., 0.4 s.
  keys.flagReads = 0;
  keys.heldFlags = keyflag::control;
  service.paste("trois", true);
  auto sent = runToEnd();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (Timed{600, logEvent("warn", "Modificateurs toujours enfoncés : Control")}));
  EXPECT_EQ(keys.flagReads, 21);
  EXPECT_EQ(field->writes.size(), 2u);
}

TEST_F(PasteServiceTest, DirectWriteReplacesTheSelectionAndLeavesTheClipboard) {
  auto field = focusTextField();
  front({10, std::string("com.example.editor"), std::string("Editor"), {}});
  auto count = pasteboard.count;
  service.paste("Bonjour à tous", false);
  EXPECT_EQ(runToEnd(), (std::vector<Timed>{{0, outcome(true, 0, std::nullopt)}}));
  ASSERT_EQ(field->writes.size(), 1u);
  EXPECT_EQ(field->writes[0].first, "AXSelectedText");
  EXPECT_EQ(field->writes[0].second, AXValue(std::string("Bonjour à tous")));
  EXPECT_EQ(pasteboard.count, count);
  EXPECT_EQ(pasteboard.itemListReads, 0);
  EXPECT_TRUE(keys.posted.empty());
  EXPECT_EQ(ax.defaultTimeout, 0.5);
  EXPECT_EQ(field->lastCallTimeout, 0.5);
}

TEST_F(PasteServiceTest, DirectWriteFallsBackToThePasteboard) {
  const std::string web = "Cible en contenu web — collage plutôt qu'écriture directe";
  const std::string refused = "Écriture directe refusée — repli sur le presse-papier";
  struct Case {
    const char* name;
    std::function<void(testing::FakeElement&)> setup;
    std::optional<std::string> log;
  };
  const Case cases[] = {
      {"browser by prefix",
       [this](auto&) {
         front({20, std::string("com.google.Chrome.canary"), {}, {}});
       },
       web},
      {"another browser",
       [this](auto&) {
         front({21, std::string("org.mozilla.firefox"), {}, {}});
       },
       web},
      {"web marker in an unlisted application",
       [](auto& field) {
         field.names = {"AXRole", "ChromeAXNodeId"};
       },
       web},
      {"selection not settable", [](auto& field) { field.settable.clear(); }, std::nullopt},
      {"write refused",
       [](auto& field) { field.setCodes[axattr::selectedText] = axcode::cannotComplete; }, refused},
      {"names unreadable, write refused",
       [](auto& field) {
         field.namesFail = true;
         field.setCodes[axattr::selectedText] = axcode::failure;
       },
       refused},
  };
  targetReadsAfter(0.05);
  for (const auto& c : cases) {
    workspace.frontmostPid.reset();
    auto field = focusTextField();
    c.setup(*field);
    keys.posted.clear();
    auto startMs = nowMs();
    service.paste("texte", true);
    std::vector<Timed> expected;
    if (c.log) expected.push_back({startMs, logEvent("info", *c.log)});
    auto sent = runToEnd();
    ASSERT_FALSE(sent.empty()) << c.name;
    EXPECT_EQ(std::vector<Timed>(sent.begin(), sent.end() - 1), expected) << c.name;
    EXPECT_EQ(sent.back().event, outcome(true, 50, std::nullopt)) << c.name;
    EXPECT_EQ(keys.posted, startingAt(startMs, kCommandV)) << c.name;
    EXPECT_FALSE(field->attributes.count(axattr::selectedText)) << c.name;
    EXPECT_EQ(pasteboard.contents(), kUserClipboard) << c.name;
  }
}

TEST_F(PasteServiceTest, NoFocusedElementFallsBackSilently) {
  ax.focus(nullptr);
  ax.systemWideElement->fail(axattr::focusedUIElement, axcode::cannotComplete);
  targetReadsAfter(0.05);
  service.paste("texte", true);
  EXPECT_EQ(runToEnd(), (std::vector<Timed>{{1200, outcome(true, 50, std::nullopt)}}));
}

TEST_F(PasteServiceTest, OutcomesOfThePasteboardPath) {
  const std::string claimedWithoutField = "Contenu réclamé sans champ de texte focalisé (";
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::optional<double> readAfter;
    std::vector<Timed> expected;
  };
  const Case cases[] = {
      {"nothing claims the data",
       [] {},
       std::nullopt,
       {{1200,
         logEvent("warn", "Collage probablement raté : aucune application n'a réclamé le contenu")},
        {1200, outcome(false, 1200, "contenu jamais réclamé")}}},
      {"claimed, verdict unknown", [] {}, 0.3, {{1200, outcome(true, 300, std::nullopt)}}},
      {"claimed, verdict editable",
       [this] { focusRole("AXTextArea"); },
       0.05,
       {{1200, outcome(true, 50, std::nullopt)}}},
      {"claimed on a button that keeps the focus",
       [this] { focusRole("AXButton"); },
       0.05,
       {{1200, logEvent("warn", claimedWithoutField + "AXButton) — carte de rattrapage")},
        {1200, outcome(false, 50, "aucun champ de texte (AXButton)")}}},
      {"claimed on a button, then static text: the first role is named",
       [this] {
         focusRole("AXButton");
         loop.postAfter(1.0, [this] { focusRole("AXStaticText"); });
       },
       0.05,
       {{1200, logEvent("warn", claimedWithoutField + "AXButton) — carte de rattrapage")},
        {1200, outcome(false, 50, "aucun champ de texte (AXButton)")}}},
      {"claimed by a page that then focuses a field",
       [this] {
         focusRole("AXWebArea");
         loop.postAfter(1.0, [this] { focusRole("AXTextArea"); });
       },
       0.1,
       {{1200, logEvent("info",
                        "Collage repris par la page (AXWebArea) — plus de preuve "
                        "d'absence de champ")},
        {1200, outcome(true, 100, std::nullopt)}}},
      {"claimed with no focused element at all",
       [this] {
         front({30, std::string("com.example.viewer"), {}, std::string("/Applications/V.app")});
         ax.focus(nullptr);
       },
       0.05,
       {{1200,
         logEvent("warn", claimedWithoutField + "aucun élément focalisé) — carte de rattrapage")},
        {1200, outcome(false, 50, "aucun champ de texte (aucun élément focalisé)")}}},
  };
  for (const auto& c : cases) {
    ax.systemWideElement = testing::FakeAccessibility::makeElement("system-wide");
    workspace.frontmostPid.reset();
    keys.onPost = nullptr;
    if (c.readAfter) targetReadsAfter(*c.readAfter);
    double started = loop.elapsed();
    c.setup();
    service.paste("texte", true);
    auto sent = runToEnd();
    for (auto& timed : sent) timed.atMs -= std::llround(started * 1000);
    EXPECT_EQ(sent, c.expected) << c.name;
    EXPECT_EQ(pasteboard.contents(), kUserClipboard) << c.name;
    EXPECT_EQ(service.provider(), nullptr) << c.name;
    EXPECT_EQ(service.ownChangeCount(), -1) << c.name;
  }
}

TEST_F(PasteServiceTest, TheOfferedItemPromisesPlainTextAndIsConcealed) {
  std::optional<std::string> readBack;
  at(0.1, [&] {
    ASSERT_EQ(pasteboard.current.size(), 1u);
    const auto& item = *pasteboard.current[0];
    EXPECT_EQ(item.stored, kLazyItem);
    EXPECT_EQ(item.promisedTypes, std::vector<std::string>{pbtype::plainText});
    EXPECT_EQ(service.ownChangeCount(), pasteboard.count);
    readBack = pasteboard.appReadsText();
  });
  service.paste("Salut 👋", true);
  EXPECT_EQ(keys.posted, kCommandV);
  runToEnd();
  EXPECT_EQ(readBack, "Salut 👋");
}

// The keystroke comes from the platform: a terminal's Control+Shift+V, say, with the release of
// its Control key.
TEST_F(PasteServiceTest, PostsThePasteKeystrokeThePlatformNames) {
  constexpr std::uint64_t kControlShift = keyflag::control | keyflag::shift | 0x1;
  keys.paste = {keycode::v, kControlShift, keycode::leftControl};
  targetReadsAfter(0.05);
  service.paste("texte", true);
  auto sent = runToEnd();
  EXPECT_EQ(keys.posted, (std::vector<PostedKey>{{0, keycode::v, kDown, kControlShift},
                                                 {0, keycode::v, kUp, kControlShift},
                                                 {0, keycode::leftControl, kUp, 0}}));
  EXPECT_EQ(sent.back().event, outcome(true, 50, std::nullopt));
}

TEST_F(PasteServiceTest, KeyEventsThatCannotBeCreated) {
  targetReadsAfter(0.05);
  // No V event: nothing is posted, and nothing claims the text.
  keys.untypable = {keycode::v};
  service.paste("texte", true);
  auto sent = runToEnd();
  EXPECT_TRUE(keys.posted.empty());
  EXPECT_EQ(sent.back(), (Timed{1200, outcome(false, 1200, "contenu jamais réclamé")}));

  // No Command release: the V pair alone.
  keys.untypable = {keycode::leftCommand};
  service.paste("texte", true);
  sent = runToEnd();
  EXPECT_EQ(keys.posted,
            startingAt(1200, std::vector<PostedKey>(kCommandV.begin(), kCommandV.end() - 1)));
  EXPECT_EQ(sent.back().event, outcome(true, 50, std::nullopt));
}

}  // namespace
}  // namespace corvane::helper
