#include "helper/context/context_service.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_text_field.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::FakeAccessibility;
using testing::FakeElement;
using testing::FakeTextField;
using testing::FakeWorkspace;
using testing::ManualLoop;
using testing::RecordingSink;

constexpr std::int32_t kEditorPid = 321;
constexpr const char* kEditorId = "com.example.editor";

// "0123456789" repeated: every window's content is easy to predict.
std::string digits(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

json context(const char* reason, json before = nullptr, json after = nullptr,
             json app = kEditorId) {
  return {{"type", "context"},         {"requestId", 7},        {"before", std::move(before)},
          {"after", std::move(after)}, {"app", std::move(app)}, {"reason", reason}};
}

json withSurroundings(json event, json appName, json windowTitle, json host) {
  event["appName"] = std::move(appName);
  event["windowTitle"] = std::move(windowTitle);
  event["host"] = std::move(host);
  return event;
}

}  // namespace

void PrintTo(TextUnit unit, std::ostream* out) {
  *out << (unit == TextUnit::utf16 ? "UTF-16 units" : "code points");
}

namespace {

// Every case runs against fields counting UTF-16 units and fields counting code points: the
// answers are the same, only the ranges asked for differ.
class ContextServiceTest : public ::testing::TestWithParam<TextUnit> {
 public:  // the cases' lambdas arrange the fixture
  void SetUp() override {
    workspace.add({kEditorPid, std::string(kEditorId), std::string("Éditeur"), {}});
    workspace.frontmostPid = kEditorPid;
    ax.focus(field.element);
    ax.app(kEditorPid)->set(axattr::focusedWindow, AXElement(window));
  }

  // The one event a capture sends.
  json capture(std::int64_t maxChars, bool rich = false) {
    service.capture(7, maxChars, rich);
    auto sent = events.take();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? json() : sent.front();
  }

  // Host of a rich capture.
  json hostFound() { return capture(120, true)["host"]; }

  // A chain of `length` ancestors above the focused field; [0] is the field's parent.
  std::vector<std::shared_ptr<FakeElement>> ancestors(std::size_t length) {
    std::vector<std::shared_ptr<FakeElement>> chain;
    auto child = field.element;
    for (std::size_t i = 0; i < length; ++i) {
      auto parent = FakeAccessibility::makeElement("ancestor " + std::to_string(i + 1));
      child->set(axattr::parent, AXElement(parent));
      chain.push_back(parent);
      child = parent;
    }
    return chain;
  }

  ManualLoop loop;
  RecordingSink events;
  FakeAccessibility ax;
  FakeWorkspace workspace{loop};
  ContextService service{events, ax, workspace};
  TextUnit unit() const { return GetParam(); }

  FakeTextField field{unit()};
  std::shared_ptr<FakeElement> window = FakeAccessibility::makeElement("window");
};

TEST_P(ContextServiceTest, BudgetIsClampedAndAZeroLengthIsNeverAsked) {
  struct Case {
    std::int64_t maxChars;
    std::vector<AXTextRange> queries;
  };
  const Case cases[] = {
      {120, {{380, 120}, {500, 120}}},
      {1000, {{100, 400}, {500, 400}}},
      {400, {{100, 400}, {500, 400}}},
      {20, {{480, 20}, {500, 20}}},
      {0, {}},
      {-5, {}},
  };
  const std::string text = digits(1000);
  for (const Case& c : cases) {
    FakeTextField fresh(unit());
    fresh.setText(text);
    fresh.select(500);
    ax.focus(fresh.element);
    std::int64_t budget = c.queries.empty() ? 0 : c.queries.front().length;
    EXPECT_EQ(capture(c.maxChars),
              context("ok", text.substr(500 - budget, budget), text.substr(500, budget)))
        << c.maxChars;
    EXPECT_EQ(fresh.rangeQueries(), c.queries) << c.maxChars;
  }
}

TEST_P(ContextServiceTest, WindowsAroundTheSelection) {
  struct Case {
    const char* name;
    AXTextRange selection;
    std::string before;
    std::string after;
    std::vector<AXTextRange> queries;
  };
  const std::string text = digits(100);
  const Case cases[] = {
      {"caret at the start", {0, 0}, "", text.substr(0, 20), {{0, 20}}},
      {"caret at the end", {100, 0}, text.substr(80, 20), "", {{80, 20}}},
      {"selection of 10 at 50",
       {50, 10},
       text.substr(30, 20),
       text.substr(60, 20),
       {{30, 20}, {60, 20}}},
      {"caret beyond the count", {500, 0}, text.substr(80, 20), "", {{80, 20}}},
      {"negative location", {-4, 3}, "", text.substr(3, 20), {{3, 20}}},
      {"selection past the end", {90, 50}, text.substr(70, 20), "", {{70, 20}}},
      {"negative length",
       {50, -10},
       text.substr(30, 20),
       text.substr(50, 20),
       {{30, 20}, {50, 20}}},
      {"near the start", {5, 0}, text.substr(0, 5), text.substr(5, 20), {{0, 5}, {5, 20}}},
  };
  for (const Case& c : cases) {
    FakeTextField fresh(unit());
    fresh.setText(text);
    fresh.select(c.selection.location, c.selection.length);
    ax.focus(fresh.element);
    EXPECT_EQ(capture(20), context("ok", c.before, c.after)) << c.name;
    EXPECT_EQ(fresh.rangeQueries(), c.queries) << c.name;
    EXPECT_EQ(fresh.element->readsOf[axattr::value], 0) << c.name;
  }
}

TEST_P(ContextServiceTest, PrimaryPathCountsTheBudgetInUtf16Units) {
  // Units: 😀(2) 😀(2) a b | c d 😀(2) 😀(2); the caret sits at unit 6, code point 4.
  field.setText("\U0001F600\U0001F600abcd\U0001F600\U0001F600");
  field.select(field.offsetOf(6));
  EXPECT_EQ(capture(4), context("ok", "\U0001F600ab", "cd\U0001F600"));
  // Four code points hold at least four units; what they hold beyond the budget is cut off.
  const std::vector<AXTextRange> asked = unit() == TextUnit::utf16
                                             ? std::vector<AXTextRange>{{2, 4}, {6, 4}}
                                             : std::vector<AXTextRange>{{0, 4}, {4, 4}};
  EXPECT_EQ(field.rangeQueries(), asked);
  EXPECT_EQ(field.element->readsOf[axattr::value], 0);
}

TEST_P(ContextServiceTest, FallbackWidensCharactersCutByTheWindow) {
  struct Case {
    const char* text;
    std::int64_t selectionStart;  // UTF-16 units
    std::int64_t selectionEnd;
    std::int64_t budget;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      // Units: x x 😀(2) a b | c d 😀(2) y y; the caret sits at unit 6.
      {"xx\U0001F600abcd\U0001F600yy", 6, 6, 3, "\U0001F600ab", "cd\U0001F600"},
      // Units: a b [😀(2) c d] 😀(2) e f; the selection's end is unit 6, code point 5.
      {"ab\U0001F600cd\U0001F600ef", 2, 6, 2, "ab", "\U0001F600"},
      // Combining marks count alike in both units: e ◌́ | e ◌́.
      {"e\u0301e\u0301", 2, 2, 1, "e\u0301", "e\u0301"},
  };
  for (const Case& c : cases) {
    field.setText(c.text);
    const std::int64_t start = field.offsetOf(c.selectionStart);
    field.select(start, field.offsetOf(c.selectionEnd) - start);
    field.refuseRanges();
    EXPECT_EQ(capture(c.budget), context("ok", c.before, c.after)) << c.text;
  }
  EXPECT_EQ(field.element->readsOf[axattr::value], 3);
}

TEST_P(ContextServiceTest, FallbackTakesOverWhenOnlyTheSecondRangeFails) {
  field.setText("abcdef");
  field.select(3);
  // The count claims more than the value holds, so the range after the caret is refused.
  field.element->set(axattr::numberOfCharacters, 50.0);
  EXPECT_EQ(capture(10), context("ok", "abc", "def"));
  EXPECT_EQ(field.rangeQueries(), (std::vector<AXTextRange>{{0, 3}, {3, 10}}));
}

TEST_P(ContextServiceTest, LargeValuesAreReadByRangeAndRefusedWhole) {
  const std::string large = digits(250000);
  field.setText(large);
  field.select(125000);
  EXPECT_EQ(capture(120), context("ok", large.substr(124880, 120), large.substr(125000, 120)));
  EXPECT_EQ(field.element->readsOf[axattr::value], 0) << "the primary path never reads it all";

  field.refuseRanges();
  EXPECT_EQ(capture(120), context("unreadable"));

  // The longest value the fallback accepts, counted in UTF-16 units (an emoji counts two).
  field.setText(digits(199998) + "\U0001F600");
  field.select(field.offsetOf(199998));
  EXPECT_EQ(capture(4), context("ok", "4567", "\U0001F600"));
  field.setText(digits(199999) + "\U0001F600");
  EXPECT_EQ(capture(4), context("unreadable"));
}

TEST_P(ContextServiceTest, EachFailureHasItsReason) {
  struct Case {
    const char* name;
    std::function<void(ContextServiceTest&)> arrange;
    const char* reason;
  };
  const Case cases[] = {
      {"not trusted", [](ContextServiceTest& t) { t.ax.trusted = false; }, "unavailable"},
      {"no focused element", [](ContextServiceTest& t) { t.ax.focus(nullptr); }, "noFocus"},
      {"focused value is not an element",
       [](ContextServiceTest& t) {
         t.ax.systemWideElement->set(axattr::focusedUIElement, std::string("field"));
       },
       "noFocus"},
      {"no selection",
       [](ContextServiceTest& t) {
         t.field.element->fail(axattr::selectedTextRange, axcode::noValue);
       },
       "noCursor"},
      {"selection of another type",
       [](ContextServiceTest& t) { t.field.element->set(axattr::selectedTextRange, 4.0); },
       "noCursor"},
      {"no ranges and no value",
       [](ContextServiceTest& t) {
         t.field.refuseRanges();
         t.field.element->fail(axattr::value, axcode::cannotComplete);
       },
       "unreadable"},
      {"no ranges and a value that is not text",
       [](ContextServiceTest& t) {
         t.field.refuseRanges();
         t.field.element->set(axattr::value, 12.0);
       },
       "unreadable"},
  };
  for (const Case& c : cases) {
    ax.trusted = true;
    field = FakeTextField(unit());
    field.setText("bonjour");
    field.select(3);
    ax.focus(field.element);
    c.arrange(*this);
    EXPECT_EQ(capture(120), context(c.reason)) << c.name;
  }
}

TEST_P(ContextServiceTest, APasswordFieldGivesNoText) {
  field.setText("hunter2");
  field.select(3);
  field.element->set(axattr::subrole, std::string("AXSecureTextField"));
  window->set(axattr::title, std::string("Connexion"));
  for (bool rich : {false, true}) {
    json expected = context("noCursor");
    if (rich) expected = withSurroundings(expected, "Éditeur", "Connexion", nullptr);
    EXPECT_EQ(capture(120, rich), expected) << rich;
  }
  EXPECT_TRUE(field.rangeQueries().empty());
  EXPECT_EQ(field.element->readsOf[axattr::value], 0);
  EXPECT_EQ(field.element->readsOf[axattr::selectedTextRange], 0);
}

TEST_P(ContextServiceTest, AnUnusableCountFallsBackToTheValue) {
  field.setText("bonjour");
  field.select(3);
  for (AXValue count : {AXValue(-1.0), AXValue(std::string("7")), AXValue(std::nan(""))}) {
    field.element->set(axattr::numberOfCharacters, count);
    EXPECT_EQ(capture(120), context("ok", "bon", "jour"));
  }
  EXPECT_TRUE(field.rangeQueries().empty());
}

TEST_P(ContextServiceTest, NotTrustedRichGivesOnlyTheApplicationName) {
  ax.trusted = false;
  window->set(axattr::title, std::string("Brouillon"));
  EXPECT_EQ(capture(120, true),
            withSurroundings(context("unavailable"), "Éditeur", nullptr, nullptr));
}

TEST_P(ContextServiceTest, RichCaptureMasksTheTitleAndCutsTheNames) {
  field.setText("bonjour");
  field.select(3);
  workspace.running.front().localizedName = "  Mon   éditeur\tpréféré  ";
  window->set(axattr::title, std::string("Réunion 2024-03-15 budget jean.dupont@example.com"));
  EXPECT_EQ(capture(120, true),
            withSurroundings(context("ok", "bon", "jour"), "Mon éditeur préféré",
                             "Réunion … budget …", nullptr));
  EXPECT_EQ(ax.app(kEditorPid)->lastCallTimeout, 0.1);

  struct Case {
    std::string title;
    json expected;
  };
  const Case cases[] = {
      {"Rapport 2024", "Rapport 2024"},
      {std::string(120, 't'), std::string(79, 't') + "…"},
      {"   ", nullptr},
      {"06 12 34 56 78", "…"},
  };
  for (const Case& c : cases) {
    window->set(axattr::title, c.title);
    EXPECT_EQ(capture(120, true)["windowTitle"], c.expected) << c.title;
  }
  window->set(axattr::title, 3.0);
  EXPECT_EQ(capture(120, true)["windowTitle"], nullptr);

  workspace.running.front().localizedName = std::string(70, 'n');
  EXPECT_EQ(capture(120, true)["appName"], std::string(59, 'n') + "…");
  workspace.running.front().localizedName = " \t ";
  EXPECT_EQ(capture(120, true)["appName"], "") << "an empty name stays a string";
  workspace.running.front().localizedName.reset();
  EXPECT_EQ(capture(120, true)["appName"], nullptr);
}

TEST_P(ContextServiceTest, HostComesFromTheNearestAncestorWithAWebAddress) {
  auto chain = ancestors(5);
  chain[2]->set(axattr::url, AXURL{"HTTPS://Docs.Example.COM/page"});
  chain[3]->set(axattr::url, AXURL{"https://outer.example.com/"});
  window->set(axattr::document, std::string("https://document.example.com/"));
  EXPECT_EQ(hostFound(), "docs.example.com");
  for (const auto& visited : {field.element, chain[0], chain[1], chain[2]})
    EXPECT_EQ(visited->lastCallTimeout, 0.1) << visited->label;
  EXPECT_EQ(chain[3]->reads, 0) << "the walk stops at the first host";

  // An address given as text counts too.
  chain[0]->set(axattr::url, std::string("http://Near.example.org/x"));
  EXPECT_EQ(hostFound(), "near.example.org");
}

TEST_P(ContextServiceTest, WithoutAWebAddressAboveTheWindowDocumentIsTried) {
  auto chain = ancestors(3);
  chain[2]->set(axattr::url, AXURL{"file:///Users/me/notes.txt"});
  window->set(axattr::document, std::string("HTTP://Wiki.Example.org/page"));
  EXPECT_EQ(hostFound(), "wiki.example.org");

  window->set(axattr::document, std::string("file:///Users/me/notes.txt"));
  EXPECT_EQ(hostFound(), nullptr);
  ax.app(kEditorPid)->fail(axattr::focusedWindow, axcode::noValue);
  EXPECT_EQ(hostFound(), nullptr);
}

TEST_P(ContextServiceTest, TheWalkExaminesAtMostTwentyFiveElements) {
  // The field and 24 ancestors are examined; the 25th ancestor is not.
  auto chain = ancestors(30);
  chain[24]->set(axattr::url, AXURL{"https://too.far.example/"});
  EXPECT_EQ(hostFound(), nullptr);
  EXPECT_EQ(chain[24]->reads, 0);
  chain[23]->set(axattr::url, AXURL{"https://just.in.reach.example/"});
  EXPECT_EQ(hostFound(), "just.in.reach.example");
}

TEST_P(ContextServiceTest, SurroundingsAreReadBeforeTheText) {
  // The field's application answers in 0.2 s: fine under the default timeout, too slow once
  // the walk has given the field its 0.1 s timeout.
  field.setText("bonjour");
  field.select(3);
  field.element->responseDelay = 0.2;
  EXPECT_EQ(capture(120), context("ok", "bon", "jour"));
  EXPECT_EQ(capture(120, true)["reason"], "noCursor");
}

TEST_P(ContextServiceTest, ApplicationIdentifierFallsBackToTheDisplayName) {
  field.setText("abc");
  workspace.running.front().id.reset();
  EXPECT_EQ(capture(120), context("ok", "", "abc", "Éditeur"));

  workspace.frontmostPid.reset();
  EXPECT_EQ(capture(120, true),
            withSurroundings(context("ok", "", "abc", nullptr), nullptr, nullptr, nullptr));
}

INSTANTIATE_TEST_SUITE_P(TextUnits, ContextServiceTest,
                         ::testing::Values(TextUnit::utf16, TextUnit::codePoint),
                         [](const ::testing::TestParamInfo<TextUnit>& info) {
                           return info.param == TextUnit::utf16 ? "Utf16" : "CodePoints";
                         });

}  // namespace
}  // namespace corvane::helper
