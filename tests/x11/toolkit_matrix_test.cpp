// The real helper against a text field of each toolkit people type into: the paste lands once
// and exactly, the context around the caret and the selection is exact, and a correction typed
// by the user after a paste is observed word for word. One application per row, started once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/desktop.h"
#include "tests/x11/atspi_support.h"
#include "tests/x11/fixture_app.h"
#include "tests/x11/helper_events.h"
#include "tests/x11/typing.h"

namespace corvane::testing {
namespace {

// Every toolkit counts this text differently: astral characters before, inside and after the
// selection "secret😀sel" (code points 6 to 16).
// How long a paste may take to show in the field's own text.
constexpr double kLandingSeconds = 30;

const std::string kText = "A😀B😀C secret😀sel tail D😀E";

struct Row {
  const char* name;
  FixtureApp::Program program;
  bool webEditor = false;  // the page also has a contenteditable section ("editor")
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

std::string python() {
  return "/usr/bin/python3";
}

std::vector<Row> rows() {
  const std::string dir = TEST_APPS_DIR;
  const std::string profiles =
      (std::filesystem::temp_directory_path() / ("toolkit-matrix-" + std::to_string(::getpid())))
          .string();
  auto toolkit = [&](const char* kind) {
    return FixtureApp::Program{{"/usr/bin/env", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", python(),
                                dir + "/toolkit_app.py", kind, "Saisie"}};
  };
  auto browser = [&](const char* kind) {
    return FixtureApp::Program{{python(), dir + "/browser_app.py", kind, profiles + "/" + kind},
                               90};
  };
  return {
      {"Gtk3", {{python(), dir + "/fixture_app.py", "Saisie"}}},
      {"Gtk4", toolkit("gtk4")},
      {"Qt5", toolkit("qt5")},
      {"Firefox", browser("firefox"), true},
      {"Chromium", browser("chromium"), true},
  };
}

// UTF-16 units of the first `points` code points of `utf8`.
std::int64_t unitsBefore(const std::string& utf8, int points) {
  std::int64_t units = 0;
  for (std::size_t i = 0; i < utf8.size() && points > 0; ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
    --points;
  }
  return units;
}

int pointsIn(const std::string& utf8) {
  int points = 0;
  for (const char c : utf8) points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return points;
}

class ToolkitMatrix : public HelperEvents, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    ax = openAtspi();
    ASSERT_TRUE(ax) << "no accessibility bus";
    app = std::make_unique<FixtureApp>(GetParam().program);
    ASSERT_TRUE(app->ready()) << app->error();
    ASSERT_NO_FATAL_FAILURE(startHelper());
  }
  void TearDown() override {
    HelperEvents::TearDown();
    app.reset();
  }

  std::optional<std::string> fieldText() {
    auto answer = app->request({{"cmd", "text"}});
    if (!answer || !(*answer)["entry"].is_string()) return std::nullopt;
    return (*answer)["entry"].get<std::string>();
  }

  // `text` in the field, focused, selected from code point `start` to `end`; returns once the
  // accessibility bus shows the field focused with that text and selection.
  void prepare(const std::string& text, int start, int end) {
    prepareWidget("entry", text, start, end, text);
  }
  // The same in `widget`, whose focused element's text the bus shows as `onTheBus`, the end of
  // `text` (a web editor's paragraph).
  void prepareWidget(const char* widget, const std::string& text, int start, int end,
                     const std::string& onTheBus) {
    ASSERT_TRUE(app->set(widget, text)) << app->error();
    ASSERT_TRUE(app->focus(widget)) << app->error();
    ASSERT_TRUE(app->select(widget, start, end)) << app->error();
    // `onTheBus` ends `text`: the selection moves back by what comes before it.
    const int skipped = pointsIn(text) - pointsIn(onTheBus);
    ASSERT_TRUE(
        eventually([&] { return showsOnTheBus(onTheBus, start - skipped, end - skipped); }, 20))
        << "the field never showed up focused on the bus: " << busView();
  }

  // What the bus shows of the focused element, for failure messages.
  std::string busView() {
    helper::AXElement focused = focusedElement(*ax);
    if (!focused) return "no focused element";
    auto range = ax->copyAttribute(focused, helper::axattr::selectedTextRange)
                     .as<helper::AXTextRange>()
                     .value_or(helper::AXTextRange{-1, -1});
    return ax->copyAttribute(focused, helper::axattr::role).as<std::string>().value_or("?") +
           " \"" +
           ax->copyAttribute(focused, helper::axattr::value).as<std::string>().value_or("?") +
           "\" selected at " + std::to_string(range.location) + " for " +
           std::to_string(range.length) +
           (ax->textUnit(focused) == helper::TextUnit::utf16 ? " UTF-16 units" : " code points");
  }

  bool showsOnTheBus(const std::string& text, int start, int end) {
    helper::AXElement focused = focusedElement(*ax);
    if (!focused || ax->copyAttribute(focused, helper::axattr::value).as<std::string>() != text)
      return false;
    const bool units = ax->textUnit(focused) == helper::TextUnit::utf16;
    const auto offset = [&](int points) -> std::int64_t {
      return units ? unitsBefore(text, points) : points;
    };
    const helper::AXTextRange expected{offset(start), offset(end) - offset(start)};
    return ax->copyAttribute(focused, helper::axattr::selectedTextRange)
               .as<helper::AXTextRange>() == expected;
  }

  std::optional<std::string> editorText() {
    auto answer = app->request({{"cmd", "text"}});
    if (!answer || !(*answer)["editor"].is_string()) return std::nullopt;
    return (*answer)["editor"].get<std::string>();
  }

  // A contenteditable section of paragraphs: its own text is one embedded object per
  // paragraph; context and paste see the paragraph with the caret.
  void checkWebEditor() {
    const std::string text = "un 😀 deux\ntrois 😀 quatre";
    ASSERT_NO_FATAL_FAILURE(prepareWidget("editor", text, 13, 13, "trois 😀 quatre"));
    json answer = context(200);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer["reason"], "ok");
    EXPECT_EQ(answer["before"], "tro");
    EXPECT_EQ(answer["after"], "is 😀 quatre");

    request({{"type", "pasteText"}, {"text", "très 👍 "}});
    json outcome = awaitType("pasteOutcome");
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome["requested"], true) << outcome.dump();
    const std::string pasted = "un 😀 deux\ntrotrès 👍 is 😀 quatre";
    EXPECT_TRUE(eventually([&] { return editorText() == pasted; }, kLandingSeconds))
        << editorText().value_or("(no answer)");

    // The user corrects a word of a paste into a paragraph: the observation reads the
    // paragraph, not the section's placeholders.
    ASSERT_NO_FATAL_FAILURE(prepareWidget("editor", "un\nvoici .", 9, 9, "voici ."));
    request({{"type", "pasteText"}, {"text", "le mond est beau"}});
    ASSERT_EQ(awaitType("pasteOutcome")["requested"], true);
    const std::string corrected = "un\nvoici le mond est beau.";
    ASSERT_TRUE(eventually([&] { return editorText() == corrected; }, kLandingSeconds))
        << editorText().value_or("(no answer)");
    ASSERT_NO_FATAL_FAILURE(observeCorrection("editor", 16));
    EXPECT_EQ(editorText(), "un\nvoici le monde est beau.");
  }

  // Observes "le mond est beau", just pasted into `widget`, while the user types an "e" at code
  // point `afterMond` of the widget's text: the observation reports the word changed.
  void observeCorrection(const char* widget, int afterMond) {
    request({{"type", "observeEdits"}, {"text", "le mond est beau"}, {"timeoutMs", 15000}});
    // A later request's answer: the observation has read the field before the user types.
    request({{"type", "getContext"}, {"requestId", 101}, {"rich", false}});
    ASSERT_NE(awaitType("context"), nullptr);
    ASSERT_TRUE(app->select(widget, afterMond, afterMond));
    ASSERT_TRUE(typeWithXdotool("e"));
    json observation = awaitType("editObservation", 20);
    ASSERT_NE(observation, nullptr);
    EXPECT_EQ(observation["reason"], "settled") << observation.dump();
    EXPECT_EQ(observation["before"], "mond");
    EXPECT_EQ(observation["after"], "monde");
  }

  json context(int id) {
    request({{"type", "getContext"}, {"requestId", id}, {"maxChars", nullptr}, {"rich", false}});
    return awaitType("context");
  }

  SessionAccessibility session{true};
  std::unique_ptr<helper::atspi::AtspiAccessibility> ax;
  std::unique_ptr<FixtureApp> app;
};

TEST_P(ToolkitMatrix, PasteContextAndObservationAreExact) {
  // Context around a selection, and around the caret alone.
  struct ContextCase {
    int start;
    int end;
    std::string before;
    std::string after;
  };
  const ContextCase contexts[] = {
      {6, 16, "A😀B😀C ", " tail D😀E"},
      {16, 16, "A😀B😀C secret😀sel", " tail D😀E"},
      {13, 13, "A😀B😀C secret😀", "sel tail D😀E"},
  };
  int id = 1;
  for (const ContextCase& c : contexts) {
    ASSERT_NO_FATAL_FAILURE(prepare(kText, c.start, c.end));
    json answer = context(id);
    ASSERT_NE(answer, nullptr) << c.start;
    EXPECT_EQ(answer["requestId"], id++);
    EXPECT_EQ(answer["reason"], "ok") << c.start;
    EXPECT_EQ(answer["before"], c.before) << c.start;
    EXPECT_EQ(answer["after"], c.after) << c.start;
    EXPECT_TRUE(answer["app"].is_string()) << answer.dump();
  }

  // The paste lands once, over the selection or at the caret, whichever path the rules pick.
  struct PasteCase {
    std::string text;
    int start;
    int end;
    std::string pasted;
    std::string result;
  };
  const PasteCase pastes[] = {
      {kText, 6, 16, "x😀é", "A😀B😀C x😀é tail D😀E"},
      {"Bonjour  !", 8, 8, "à tous 😀 e\u0301t 👩‍💻",
       "Bonjour à tous 😀 e\u0301t 👩‍💻 !"},
  };
  for (const PasteCase& c : pastes) {
    ASSERT_NO_FATAL_FAILURE(prepare(c.text, c.start, c.end));
    request({{"type", "pasteText"}, {"text", c.pasted}});
    json outcome = awaitType("pasteOutcome");
    ASSERT_NE(outcome, nullptr) << c.pasted;
    EXPECT_EQ(outcome["requested"], true) << outcome.dump();
    // Browsers insert from their renderer, late on a loaded machine.
    EXPECT_TRUE(eventually([&] { return fieldText() == c.result; }, kLandingSeconds))
        << fieldText().value_or("(no answer)");
    // Nothing more arrives afterwards (a second paste would).
    request({{"type", "getContext"}, {"requestId", 100}, {"rich", false}});
    ASSERT_NE(awaitType("context"), nullptr);
    EXPECT_EQ(fieldText(), c.result);
  }

  // The user corrects a word of what was pasted with the keyboard.
  ASSERT_NO_FATAL_FAILURE(prepare("", 0, 0));
  request({{"type", "pasteText"}, {"text", "le mond est beau"}});
  ASSERT_EQ(awaitType("pasteOutcome")["requested"], true);
  ASSERT_TRUE(eventually([&] { return fieldText() == "le mond est beau"; }, kLandingSeconds));
  ASSERT_NO_FATAL_FAILURE(observeCorrection("entry", 7));
  EXPECT_EQ(fieldText(), "le monde est beau");

  if (GetParam().webEditor) checkWebEditor();
}

// A terminal widget in an application whose window class no list knows: its accessibility
// role says what it is, and the paste reaches the program in it as the text, not a ^V.
TEST(ToolkitTerminal, PasteIntoATerminalOfAnyClassUsesItsKeystroke) {
  CORVANE_REQUIRE_DESKTOP();
  SessionAccessibility session{true};
  FixtureApp terminal(FixtureApp::Program{
      {python(), std::string(TEST_APPS_DIR) + "/toolkit_app.py", "vte", "Saisie"}});
  ASSERT_TRUE(terminal.ready()) << terminal.error();
  ASSERT_TRUE(terminal.focus("entry")) << terminal.error();
  auto ax = openAtspi();
  ASSERT_TRUE(ax);
  ASSERT_TRUE(awaitFocusedRole(*ax, "AXTextArea", 20))
      << "the terminal never showed up focused on the bus";

  tools::HostProcess helper(HELPER_PATH);
  auto next = [&] {
    auto line = helper.nextLine(kHelperTimeout);
    return line ? json::parse(*line) : json(nullptr);
  };
  auto start = readHelperStart(helper, kHelperTimeout);
  ASSERT_EQ(start.fault, "") << json(start.events).dump();
  json event;
  const std::string pasted = "écho 😀 ok";
  ASSERT_TRUE(helper.write(json{{"type", "pasteText"}, {"text", pasted}}.dump() + "\n"));
  while ((event = next()) != nullptr && event["type"] != "pasteOutcome") {
  }
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event["requested"], true) << event.dump();
  auto received = [&] {
    auto answer = terminal.request({{"cmd", "text"}});
    return answer ? (*answer)["entry"].get<std::string>() : std::string("(no answer)");
  };
  EXPECT_TRUE(eventually([&] { return received() == pasted; })) << received();
  helper.write("{\"type\":\"shutdown\"}\n");
  helper.wait(kHelperTimeout);
}

INSTANTIATE_TEST_SUITE_P(Applications, ToolkitMatrix, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::testing
