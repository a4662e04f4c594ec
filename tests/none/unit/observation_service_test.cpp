#include "helper/context/observation_service.h"

#include <functional>

#include <gtest/gtest.h>

#include "helper/core/helper_app.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::FakeAccessibility;
using testing::FakeElement;
using testing::FakeWorkspace;
using testing::ManualLoop;
using testing::RecordingSink;

constexpr std::int32_t kEditorPid = 321;
constexpr const char* kEditorId = "com.example.editor";
const std::string kPasted = "le rapport est prêt";
const std::string kBaseline = "Je pense que le rapport est prêt. Merci";

json edit(json before, json after, const char* reason, json app = kEditorId) {
  return {{"type", "editObservation"},
          {"before", std::move(before)},
          {"after", std::move(after)},
          {"reason", reason},
          {"app", std::move(app)}};
}

json noSpan(const char* reason) {
  return edit(nullptr, nullptr, reason);
}

struct Timed {
  double at = -1;
  json event;
};

class ObservationServiceTest : public ::testing::Test {
 public:  // the cases' lambdas arrange the fixture
  void SetUp() override {
    workspace.add({kEditorPid, std::string(kEditorId), std::string("Éditeur"), {}});
    workspace.frontmostPid = kEditorPid;
    ax.focus(field);
    type(kBaseline);
  }

  void type(const std::string& value) { field->set(axattr::value, value); }

  // Runs the scheduled work until an event is sent; the event and when it came.
  Timed nextEvent() {
    const double giveUpAt = loop.elapsed() + 100;
    while (events.events().empty() && loop.elapsed() < giveUpAt)
      if (!loop.runNext()) break;
    auto sent = events.take();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) return {};
    return {loop.elapsed(), sent.front()};
  }

  // Nothing scheduled and nothing sent from now on.
  void expectSilence() {
    loop.advance(30);
    EXPECT_TRUE(events.take().empty());
    EXPECT_FALSE(loop.hasScheduled());
  }

  ManualLoop loop;
  RecordingSink events;
  FakeAccessibility ax;
  FakeWorkspace workspace{loop};
  ObservationService service{loop, loop, events, ax, workspace};
  std::shared_ptr<FakeElement> field = FakeAccessibility::makeElement("field");
};

TEST_F(ObservationServiceTest, SettlesWhenTheLastChangeHasBeenQuietLongEnough) {
  service.observe(kPasted, 15000);
  loop.advance(1.15);
  type("Je pense que le rapport est terminé. Merci");
  loop.advance(1.2);  // 2.35
  type("Je pense que le rapport sera terminé. Merci");
  EXPECT_TRUE(events.take().empty());

  Timed settled = nextEvent();
  EXPECT_EQ(settled.event, edit("est prêt.", "sera terminé.", "settled"));
  // The change was seen at the 2.4 s poll; the first poll 2.5 s after that is at 5.2 s.
  EXPECT_NEAR(settled.at, 5.2, 1e-6);
  EXPECT_GE(settled.at - 2.35, 2.5);
  EXPECT_LE(settled.at - 2.35, 2.9);
  expectSilence();
}

TEST_F(ObservationServiceTest, LeavingTheFieldEndsWithTheLastReadableChange) {
  struct Case {
    const char* name;
    bool edited;
    std::function<void(ObservationServiceTest&)> leave;
    json expected;
  };
  const json changed = edit("prêt.", "prêt !", "focusChanged");
  const Case cases[] = {
      {"another field focused", true,
       [](ObservationServiceTest& t) { t.ax.focus(FakeAccessibility::makeElement("other")); },
       changed},
      {"no focus", true, [](ObservationServiceTest& t) { t.ax.focus(nullptr); }, changed},
      {"a twin field with the same text focused", true,
       [](ObservationServiceTest& t) { t.ax.focus(std::make_shared<FakeElement>(*t.field)); },
       changed},
      {"value unreadable", true,
       [](ObservationServiceTest& t) { t.field->fail(axattr::value, axcode::cannotComplete); },
       changed},
      {"value no longer text", true,
       [](ObservationServiceTest& t) { t.field->set(axattr::value, 3.0); }, changed},
      {"value past 200000 characters", true,
       [](ObservationServiceTest& t) { t.type(std::string(200001, 'z')); }, changed},
      {"another application in front", true,
       [](ObservationServiceTest& t) {
         t.workspace.add({777, std::string("com.example.mail"), std::string("Courrier"), {}});
         t.workspace.frontmostPid = 777;
         t.ax.focus(FakeAccessibility::makeElement("mail field"));
       },
       edit("prêt.", "prêt !", "focusChanged", "com.example.mail")},
      {"left without editing", false, [](ObservationServiceTest& t) { t.ax.focus(nullptr); },
       noSpan("unchanged")},
  };
  for (const Case& c : cases) {
    workspace.frontmostPid = kEditorPid;
    field = FakeAccessibility::makeElement("field");
    ax.focus(field);
    type(kBaseline);
    double start = loop.elapsed();
    service.observe(kPasted, 15000);
    loop.advance(1.0);
    if (c.edited) type("Je pense que le rapport est prêt ! Merci");
    loop.advance(0.5);  // the change is seen at 1.2 s
    c.leave(*this);
    Timed ended = nextEvent();
    EXPECT_EQ(ended.event, c.expected) << c.name;
    EXPECT_NEAR(ended.at - start, 1.6, 1e-6) << c.name;
    loop.advance(30);
    EXPECT_TRUE(events.take().empty()) << c.name;
  }
}

TEST_F(ObservationServiceTest, TheDeadlineEndsTheObservation) {
  struct Case {
    const char* name;
    std::int64_t timeoutMs;
    std::vector<std::pair<double, std::string>> edits;  // at, new value
    double at;
    json expected;
  };
  const std::string corrected = "Je pense que le rapport est prêt. Merci beaucoup";
  const Case cases[] = {
      {"no time at all, nothing changed", 0, {}, 0.4, noSpan("unchanged")},
      {"no time at all, changed before the first poll",
       0,
       {{0.2, corrected}},
       0.4,
       edit("Merci", "Merci beaucoup", "timeout")},
      {"default time, nothing changed", 15000, {}, 15.2, noSpan("unchanged")},
      {"still typing at the deadline",
       3000,
       {{1.0, corrected}, {2.1, corrected + " pour"}, {2.9, corrected + " pour tout"}},
       3.2,
       edit("Merci", "Merci beaucoup pour tout", "timeout")},
      {"a negative time",
       -500,
       {{0.1, corrected}},
       0.4,
       edit("Merci", "Merci beaucoup", "timeout")},
  };
  for (const Case& c : cases) {
    type(kBaseline);
    loop.advance(1);
    double start = loop.elapsed();
    service.observe(kPasted, c.timeoutMs);
    for (const auto& [at, value] : c.edits) {
      loop.advance(start + at - loop.elapsed());
      type(value);
    }
    Timed ended = nextEvent();
    EXPECT_EQ(ended.event, c.expected) << c.name;
    EXPECT_NEAR(ended.at - start, c.at, 1e-6) << c.name;
  }
}

TEST_F(ObservationServiceTest, TheSearchTimeCountsAgainstTheDeadline) {
  type("rien encore");
  service.observe(kPasted, 1200);
  loop.advance(0.95);
  type(kBaseline);
  Timed ended = nextEvent();
  EXPECT_EQ(ended.event, noSpan("unchanged"));
  // Found at the 1.0 s look; its first poll, at 1.4 s, is past the deadline.
  EXPECT_NEAR(ended.at, 1.4, 1e-6);
}

TEST_F(ObservationServiceTest, TheSearchGivesUpWithTheReasonOfTheLastLook) {
  struct Case {
    const char* name;
    std::function<void(ObservationServiceTest&)> before;
    std::function<void(ObservationServiceTest&)> atOneSecond;
    const char* reason;
    std::string pasted = kPasted;
  };
  auto nothing = [](ObservationServiceTest&) {};
  const Case cases[] = {
      {"text never inserted", [](ObservationServiceTest& t) { t.type("Autre chose"); }, nothing,
       "notFound"},
      {"no focused element", [](ObservationServiceTest& t) { t.ax.focus(nullptr); }, nothing,
       "unavailable"},
      {"value not text", [](ObservationServiceTest& t) { t.field->set(axattr::value, 1.0); },
       nothing, "unavailable"},
      {"text missing, then focus lost", [](ObservationServiceTest& t) { t.type("Autre chose"); },
       [](ObservationServiceTest& t) { t.ax.focus(nullptr); }, "unavailable"},
      {"no focus, then text missing", [](ObservationServiceTest& t) { t.ax.focus(nullptr); },
       [](ObservationServiceTest& t) {
         t.ax.focus(t.field);
         t.type("Autre chose");
       },
       "notFound"},
      {"only part of a character",
       [](ObservationServiceTest& t) { t.type("le rapport est pre\u0302t"); }, nothing, "notFound",
       "le rapport est pre"},
  };
  for (const Case& c : cases) {
    field = FakeAccessibility::makeElement("field");
    ax.focus(field);
    type(kBaseline);
    c.before(*this);
    double start = loop.elapsed();
    service.observe(c.pasted, 15000);
    loop.advance(1.0);
    c.atOneSecond(*this);
    loop.advance(0.45);
    EXPECT_TRUE(events.take().empty()) << c.name;
    Timed ended = nextEvent();
    EXPECT_EQ(ended.event, noSpan(c.reason)) << c.name;
    EXPECT_GT(ended.at - start, 1.45) << c.name;
    EXPECT_LT(ended.at - start, 1.65) << c.name;
    loop.advance(30);
    EXPECT_TRUE(events.take().empty()) << c.name;
  }
}

TEST_F(ObservationServiceTest, APasswordFieldIsNeverRead) {
  // The inserted text is there, but the field is a password field.
  field->set(axattr::subrole, std::string("AXSecureTextField"));
  service.observe(kPasted, 15000);
  EXPECT_EQ(nextEvent().event, noSpan("unavailable"));
  EXPECT_EQ(field->readsOf[axattr::value], 0);
  expectSilence();
}

TEST_F(ObservationServiceTest, LooksForTheInsertedTextEveryTenthOfASecond) {
  type("rien encore");
  service.observe(kPasted, 15000);
  loop.advance(0.05);
  for (int looks = 1; looks <= 15; ++looks) {
    EXPECT_EQ(field->readsOf[axattr::value], looks) << "at " << loop.elapsed() << " s";
    loop.advance(0.1);
  }
}

TEST_F(ObservationServiceTest, TheTextFoundLateStartsTheWatch) {
  type("");
  service.observe(kPasted, 15000);
  loop.advance(0.75);
  type(kBaseline);
  loop.advance(0.25);  // found at the 0.8 s look
  type("Je pense que le rapport est prêt. Merci à vous");
  Timed settled = nextEvent();
  EXPECT_EQ(settled.event, edit("Merci", "Merci à vous", "settled"));
  EXPECT_NEAR(settled.at, 1.2 + 2.8, 1e-6);
}

TEST_F(ObservationServiceTest, SomeRequestsEndAtOnce) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(ObservationServiceTest&)> arrange;
    int valueReads;
  };
  const Case cases[] = {
      {"empty text", "", [](ObservationServiceTest&) {}, 0},
      {"not trusted", kPasted, [](ObservationServiceTest& t) { t.ax.trusted = false; }, 0},
      {"value past 200000 characters", kPasted,
       [](ObservationServiceTest& t) { t.type(kBaseline + std::string(200000, 'x')); }, 1},
  };
  for (const Case& c : cases) {
    field = FakeAccessibility::makeElement("field");
    ax.focus(field);
    ax.trusted = true;
    type(kBaseline);
    c.arrange(*this);
    service.observe(c.text, 15000);
    EXPECT_EQ(events.take(), std::vector<json>{noSpan("unavailable")}) << c.name;
    EXPECT_EQ(field->readsOf[axattr::value], c.valueReads) << c.name;
    expectSilence();
  }
}

TEST_F(ObservationServiceTest, LongValuesCountCharactersNotBytes) {
  // Twice as many bytes as the limit, but fewer characters.
  std::string accented;
  for (int i = 0; i < 199900; ++i) accented += "é";
  type(kPasted + " " + accented);
  service.observe(kPasted, 1000);
  EXPECT_EQ(nextEvent().event, noSpan("unchanged"));
}

TEST_F(ObservationServiceTest, AnUndoneChangeIsUnchangedAtTheDeadline) {
  service.observe(kPasted, 5900);
  loop.advance(1.0);
  type("Je pense que le rapport est parti. Merci");
  loop.advance(1.0);
  type(kBaseline);
  Timed ended = nextEvent();
  EXPECT_EQ(ended.event, noSpan("unchanged"));
  EXPECT_NEAR(ended.at, 6.0, 1e-6) << "no settled event while the value equals the baseline";
}

TEST_F(ObservationServiceTest, ACanonicallyEquivalentValueIsNoChange) {
  // The same text, decomposed: still the baseline, so nothing settles before the deadline.
  service.observe(kPasted, 6000);
  loop.advance(1.0);
  type("Je pense que le rapport est pre\u0302t. Merci");
  Timed ended = nextEvent();
  EXPECT_EQ(ended.event, noSpan("unchanged"));
  EXPECT_NEAR(ended.at, 6.0, 1e-6);

  // A real change, then the same change decomposed: the quiet time runs from the real one.
  type(kBaseline);
  const double start = loop.elapsed();
  service.observe(kPasted, 15000);
  loop.advance(1.0);
  type("Je pense que le rapport est prêt. Merci bien");  // seen at the 1.2 s poll
  loop.advance(1.0);
  type("Je pense que le rapport est pre\u0302t. Merci bien");
  Timed settled = nextEvent();
  EXPECT_EQ(settled.event, edit("Merci", "Merci bien", "settled"));
  EXPECT_NEAR(settled.at - start, 4.0, 1e-6);
}

TEST_F(ObservationServiceTest, SpansLongerThan800CharactersAreNotSent) {
  struct Case {
    std::size_t length;
    bool sent;
  };
  for (Case c : {Case{800, true}, Case{801, false}}) {
    std::string word;
    for (std::size_t i = 0; i < c.length; ++i) word += "é";  // characters, not bytes
    type(kPasted + " " + word);
    service.observe(kPasted, 15000);
    loop.advance(1.0);
    type(kPasted + " " + std::string(3, 'x'));
    json expected = c.sent ? edit(word, "xxx", "settled") : noSpan("tooLarge");
    EXPECT_EQ(nextEvent().event, expected) << c.length;
  }

  // Select all and retype.
  std::string longText;
  while (longText.size() < 1000) longText += kPasted + " ";
  type(longText);
  service.observe(kPasted, 15000);
  loop.advance(1.0);
  type("Tout autre chose");
  EXPECT_EQ(nextEvent().event, noSpan("tooLarge"));
}

TEST_F(ObservationServiceTest, ASecondObservationSilencesTheFirst) {
  service.observe(kPasted, 3000);
  loop.advance(1.0);
  type("Je pense que le rapport est prêt. Merci !");
  loop.advance(0.5);
  service.observe("Merci !", 3000);
  EXPECT_TRUE(events.take().empty());

  // The first would have settled at 4.0 s; the second ends unchanged at its own deadline.
  Timed ended = nextEvent();
  EXPECT_EQ(ended.event, noSpan("unchanged"));
  EXPECT_NEAR(ended.at, 4.7, 1e-6);
  expectSilence();
}

TEST_F(ObservationServiceTest, ASupersededSearchCanNeitherReportNorTakeOver) {
  service.observe("introuvable", 15000);  // searching
  loop.advance(0.35);
  service.observe(kPasted, 15000);  // found at once
  loop.advance(0.5);
  // The first observation's text shows up: only the second observation may see it.
  type("Je pense que le rapport est prêt. Merci introuvable");
  Timed ended = nextEvent();
  EXPECT_EQ(ended.event, edit("Merci", "Merci introuvable", "settled"));
  EXPECT_NEAR(ended.at, 0.35 + 0.8 + 2.8, 1e-6);
  expectSilence();
}

TEST_F(ObservationServiceTest, CancelSilencesEverything) {
  struct Case {
    const char* name;
    std::string initial;
    double cancelAt;
  };
  const Case cases[] = {
      {"while searching", "Autre chose", 0.55},
      {"while polling", kBaseline, 2.0},
      {"before the first look is retried", "Autre chose", 0.0},
  };
  for (const Case& c : cases) {
    type(c.initial);
    service.observe(kPasted, 15000);
    loop.advance(c.cancelAt);
    type("Je pense que le rapport est prêt. Merci bien");
    service.cancel();
    expectSilence();
  }
  // The service still works afterwards.
  type(kBaseline);
  service.observe(kPasted, 1000);
  EXPECT_EQ(nextEvent().event, noSpan("unchanged"));
}

class ObservationRequestsTest : public ::testing::Test {
 protected:
  ObservationRequestsTest() {
    fakes.workspace->add({kEditorPid, std::string(kEditorId), std::string("Éditeur"), {}});
    fakes.workspace->frontmostPid = kEditorPid;
  }
  void request(const char* line) { app.dispatch(decodeRequest(line).value()); }

  ManualLoop loop;
  RecordingSink events;
  testing::FakePlatform fakes{loop};
  FakeAccessibility* ax = fakes.ax;
  int exits = 0;
  HelperApp app{loop, loop, events, fakes.platform, [this] { ++exits; }};
  std::shared_ptr<FakeElement> field = FakeAccessibility::makeElement("field");
};

TEST_F(ObservationRequestsTest, ObserveEditsLastsFifteenSecondsByDefault) {
  ax->focus(field);
  field->set(axattr::value, kBaseline);
  request(R"({"type":"observeEdits","text":"le rapport"})");
  loop.advance(15.1);
  EXPECT_TRUE(events.take().empty());
  loop.advance(0.2);
  EXPECT_EQ(events.take(), std::vector<json>{noSpan("unchanged")});
}

TEST_F(ObservationRequestsTest, CancelAndShutdownEndTheObservationSilently) {
  ax->focus(field);
  field->set(axattr::value, kBaseline);
  request(R"({"type":"observeEdits","text":"le rapport","timeoutMs":2000})");
  request(R"({"type":"cancelObserveEdits"})");
  request(R"({"type":"observeEdits","text":"le rapport","timeoutMs":2000})");
  request(R"({"type":"shutdown"})");
  EXPECT_EQ(exits, 1);
  loop.advance(10);
  EXPECT_TRUE(events.ofType("editObservation").empty());
}

TEST_F(ObservationRequestsTest, GetContextIsAnswered) {
  ax->focus(field);
  field->set(axattr::value, std::string("bonjour"));
  field->set(axattr::selectedTextRange, AXTextRange{3, 0});
  request(R"({"type":"getContext","requestId":9,"maxChars":2})");
  json expected = {{"type", "context"}, {"requestId", 9},   {"before", "on"},
                   {"after", "jo"},     {"app", kEditorId}, {"reason", "ok"}};
  EXPECT_EQ(events.take(), std::vector<json>{expected});
}

}  // namespace
}  // namespace corvane::helper
