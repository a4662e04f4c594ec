// The real helper with the AT-SPI backend in the test session: trust and probe, the direct
// write into GTK widgets, context around the caret and the observation of a user's correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/atspi/atspi_names.h"
#include "tests/support/desktop.h"
#include "tests/x11/atspi_support.h"
#include "tests/x11/fixture_app.h"
#include "tests/x11/helper_events.h"
#include "tests/x11/typing.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

constexpr double kTimeout = 10.0;

std::string clipboard() {
  return run("timeout 5 xclip -o -selection clipboard 2>/dev/null");
}

class AtspiHelper : public HelperEvents {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    ASSERT_TRUE(app.ready()) << app.error();
    ASSERT_NO_FATAL_FAILURE(startHelper());
    // The user's clipboard, which the direct write must leave alone.
    run("printf 'presse-papier' | xclip -selection clipboard -i >/dev/null 2>&1");
  }

  // `text` in `widget`, focused, with the caret at code point `caret`.
  void prepare(const char* widget, const std::string& text, int caret, int selectionEnd = -1) {
    ASSERT_TRUE(app.set(widget, text));
    ASSERT_TRUE(app.select(widget, caret, selectionEnd < 0 ? caret : selectionEnd));
    ASSERT_TRUE(app.focus(widget));
  }

  SessionAccessibility session{true};
  FixtureApp app{"Notes"};
};

TEST_F(AtspiHelper, TrustedAndWorkingAtStart) {
  ASSERT_GE(startup.size(), 3u);
  EXPECT_EQ(startup.front(), (json{{"type", "accessibilityStatus"}, {"trusted", true}}));
  EXPECT_EQ(startup[startup.size() - 2]["type"], "ready");
  // After `ready`, the systems behind the ports.
  EXPECT_EQ(startup.back()["message"].get<std::string>().rfind(
                "Systèmes — raccourcis : X11, frappe : X11, presse-papier : X11, fenêtres : X11, "
                "accessibilité : AT-SPI, ",
                0),
            0u)
      << startup.back().dump();
  bool probed = false;
  for (const json& event : startup) {
    if (event["type"] != "accessibilityProbe") continue;
    probed = true;
    EXPECT_EQ(event["declared"], true);
    EXPECT_EQ(event["axWorks"], true);
  }
  EXPECT_TRUE(probed);
}

// Direct write: exact text, caret after it, clipboard untouched.
TEST_F(AtspiHelper, PasteWritesDirectlyIntoEntryAndView) {
  const std::string inserted = "à tous 😀 e\u0301t 👩‍💻";
  for (const char* widget : {"entry", "view"}) {
    prepare(widget, "Bonjour  !", 8);
    request({{"type", "pasteText"}, {"text", inserted}});
    json outcome = awaitType("pasteOutcome");
    ASSERT_NE(outcome, nullptr) << widget;
    EXPECT_EQ(outcome["requested"], true) << widget;
    EXPECT_EQ(outcome["reason"], nullptr) << widget;
    auto texts = app.texts();
    ASSERT_TRUE(texts);
    EXPECT_EQ(std::string(widget) == "entry" ? texts->entry : texts->view,
              "Bonjour " + inserted + " !")
        << widget;
    EXPECT_EQ(clipboard(), "presse-papier") << widget;
  }
}

TEST_F(AtspiHelper, PasteReplacesTheSelection) {
  prepare("entry", "un deux trois", 3, 7);
  request({{"type", "pasteText"}, {"text", "2"}});
  EXPECT_EQ(awaitType("pasteOutcome")["requested"], true);
  EXPECT_EQ(app.texts()->entry, "un 2 trois");
}

TEST_F(AtspiHelper, PasteIntoAPasswordIsRefused) {
  prepare("password", "secret", 6);
  request({{"type", "pasteText"}, {"text", "x"}});
  EXPECT_EQ(awaitType("pasteOutcome"), (json{{"type", "pasteOutcome"},
                                             {"requested", false},
                                             {"elapsedMs", 0},
                                             {"reason", "saisie sécurisée active"}}));
  EXPECT_EQ(app.texts()->password, "secret");
  EXPECT_EQ(clipboard(), "presse-papier");
}

struct ContextCase {
  const char* name;
  const char* widget;
  std::string text;
  int caret;
  int selectionEnd;
  json maxChars;
  bool rich;
  std::string before;
  std::string after;
};

TEST_F(AtspiHelper, ContextAroundTheCaretIsExact) {
  const std::string big(200000, 'a');
  const std::string marked = big.substr(0, 99990) + "😀é-bc" + big.substr(0, 100000);
  const std::vector<ContextCase> cases = {
      {"emoji before caret", "entry", "un 😀 deux trois", 9, -1, nullptr, false, "un 😀 deux",
       " trois"},
      {"selection", "entry", "un 😀 deux trois", 5, 9, nullptr, true, "un 😀 ", " trois"},
      {"multi-line", "view", "ligne 1\nligne 😀 2", 16, -1, 5, false, "e 😀 ", "2"},
      // 200 000 characters around the caret: 120 UTF-16 units each side, the emoji counting two.
      {"long text", "view", marked, 99995, -1, nullptr, true, big.substr(0, 114) + "😀é-bc",
       big.substr(0, 120)},
  };
  int id = 1;
  for (const ContextCase& c : cases) {
    prepare(c.widget, c.text, c.caret, c.selectionEnd);
    request(
        {{"type", "getContext"}, {"requestId", id}, {"maxChars", c.maxChars}, {"rich", c.rich}});
    json context = awaitType("context");
    ASSERT_NE(context, nullptr) << c.name;
    EXPECT_EQ(context["requestId"], id++) << c.name;
    EXPECT_EQ(context["reason"], "ok") << c.name;
    EXPECT_EQ(context["before"], c.before) << c.name;
    EXPECT_EQ(context["after"], c.after) << c.name;
    EXPECT_EQ(context.contains("appName"), c.rich) << c.name;
  }
}

// The user corrects a word of the inserted text with the keyboard.
TEST_F(AtspiHelper, ObservationReportsTheUsersCorrection) {
  prepare("entry", "", 0);
  request({{"type", "pasteText"}, {"text", "le mond est beau"}});
  ASSERT_EQ(awaitType("pasteOutcome")["requested"], true);
  request({{"type", "observeEdits"}, {"text", "le mond est beau"}, {"timeoutMs", 15000}});
  // A later request's answer: the observation has read the field before the user types.
  request({{"type", "getContext"}, {"requestId", 100}, {"rich", false}});
  ASSERT_NE(awaitType("context"), nullptr);
  ASSERT_TRUE(app.select("entry", 7, 7));
  ASSERT_TRUE(typeWithXdotool("e"));
  json observation = awaitType("editObservation", 15);
  ASSERT_NE(observation, nullptr);
  EXPECT_EQ(observation["reason"], "settled");
  EXPECT_EQ(observation["before"], "mond");
  EXPECT_EQ(observation["after"], "monde");
  EXPECT_EQ(app.texts()->entry, "le monde est beau");
}

// A page's text area carries the web markers: the paste leaves it to the clipboard path, with
// the log that says why. (What the clipboard path then pastes is the pasteboard port's.)
TEST_F(AtspiHelper, BrowserTextAreaIsLeftToTheClipboardPath) {
  BrowserPage page;
  ASSERT_EQ(page.error(), "");
  auto ax = openAtspi();
  ASSERT_TRUE(ax);
  helper::AXElement browserApp = page.application(*ax);
  ASSERT_TRUE(browserApp) << "the browser never joined the accessibility bus";
  ASSERT_EQ(ax->setAttribute(browserApp, helper::atspi::atspiattr::enhancedUserInterface, true),
            helper::axcode::success);
  ASSERT_TRUE(awaitFocusedRole(*ax, "AXTextArea", 20)) << "the text area never had the focus";

  request({{"type", "pasteText"}, {"text", "x"}});
  ASSERT_NE(awaitType("pasteOutcome"), nullptr);
  const json skipped = {{"type", "log"},
                        {"level", "info"},
                        {"message", "Cible en contenu web — collage plutôt qu'écriture directe"}};
  EXPECT_EQ(std::count(seen.begin(), seen.end(), skipped), 1);
}

// Asks the window manager to activate the browser's window, as a pager would. (Its process
// also has unmanaged windows, which the class leaves out.)
bool activateBrowser(pid_t pid) {
  const std::string command = "timeout 10 xdotool search --sync --all --onlyvisible --pid " +
                              std::to_string(pid) +
                              " --class Chromium windowactivate --sync %1 >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The browser runs before the helper starts, as a user's browser does; the helper switches its
// web accessibility on when it finds it in front.
class AtspiBrowser : public HelperEvents {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    page.emplace();
    ASSERT_EQ(page->error(), "");
    ax = openAtspi();
    ASSERT_TRUE(ax);
    ASSERT_TRUE(page->application(*ax)) << "the browser never joined the accessibility bus";
    run("printf 'presse-papier' | xclip -selection clipboard -i >/dev/null 2>&1");
    ASSERT_NO_FATAL_FAILURE(startHelper());
  }

  // The text of the element with the focus, as the test's own connection reads it.
  std::optional<std::string> focusedValue() {
    helper::AXElement focused = focusedElement(*ax);
    return ax->copyAttribute(focused, helper::axattr::value).as<std::string>();
  }

  SessionAccessibility session{true};
  std::optional<BrowserPage> page;
  std::unique_ptr<helper::atspi::AtspiAccessibility> ax;
};

TEST_F(AtspiBrowser, WebAccessPasteAndContextInAPage) {
  const json opened = {
      {"type", "log"},
      {"level", "info"},
      {"message", "accessibilité web ouverte (AXEnhancedUserInterface) dans chromium"}};
  // Sent while the helper starts (the browser is in front already) or once it is activated.
  auto logged = [&](const json& line) {
    return std::count(startup.begin(), startup.end(), line) +
           std::count(seen.begin(), seen.end(), line);
  };
  // Logs follow the applications' trees reaching the bus, which a loaded machine delays: wait
  // for them, however quiet the helper is meanwhile.
  auto awaitLog = [&](auto matches) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::none_of(startup.begin(), startup.end(), matches) &&
           std::none_of(seen.begin(), seen.end(), matches) &&
           std::chrono::steady_clock::now() < deadline) {
      if (json event = next(1.0); event != nullptr) seen.push_back(event);
    }
  };
  ASSERT_TRUE(activateBrowser(page->pid()));
  awaitLog([&](const json& line) { return line == opened; });
  ASSERT_EQ(logged(opened), 1) << json(startup).dump() << json(seen).dump();

  // Another application in front, then the browser again: it was handled once already.
  FixtureApp other{"Autre"};
  ASSERT_TRUE(other.ready()) << other.error();
  ASSERT_TRUE(other.focus("entry"));
  ASSERT_TRUE(activateBrowser(page->pid()));
  ASSERT_TRUE(awaitFocusedRole(*ax, "AXTextArea", 20)) << "the text area never had the focus";

  // The caret after "un " (code point 3).
  ASSERT_EQ(std::system("xdotool key --delay 20 ctrl+Home Right Right Right"), 0);
  ASSERT_TRUE(eventually([&] {
    return ax->copyAttribute(focusedElement(*ax), helper::axattr::selectedTextRange)
               .as<helper::AXTextRange>() == helper::AXTextRange{3, 0};
  }));

  const std::string pasted = "très 👍 ";
  request({{"type", "pasteText"}, {"text", pasted}});
  json outcome = awaitType("pasteOutcome");
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome["requested"], true);
  EXPECT_EQ(outcome["reason"], nullptr);
  const json skipped = {{"type", "log"},
                        {"level", "info"},
                        {"message", "Cible en contenu web — collage plutôt qu'écriture directe"}};
  EXPECT_EQ(std::count(seen.begin(), seen.end(), skipped), 1);
  const std::string expected = "un très 👍 😀 deux";
  EXPECT_TRUE(eventually([&] { return focusedValue() == expected; }))
      << focusedValue().value_or("");
  EXPECT_TRUE(eventually([] { return clipboard() == "presse-papier"; })) << clipboard();

  request({{"type", "getContext"}, {"requestId", 7}, {"rich", true}});
  json context = awaitType("context");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context["requestId"], 7);
  EXPECT_EQ(context["reason"], "ok");
  EXPECT_EQ(context["before"], "un très 👍 ");
  EXPECT_EQ(context["after"], "😀 deux");
  EXPECT_EQ(context["host"], "127.0.0.1");
  EXPECT_EQ(context["app"], "chromium");

  ASSERT_TRUE(helper->write("{\"type\":\"shutdown\"}\n"));
  for (json event; (event = next()) != nullptr;) seen.push_back(event);
  EXPECT_EQ(helper->wait(kTimeout), 0);
  helper.reset();
  EXPECT_EQ(logged(opened), 1) << json(seen).dump();
  // The other application was in front in between: GTK has no switch of its own, and the
  // session's screen-reader flag is the user's, so nothing was switched there.
  EXPECT_FALSE(std::any_of(seen.begin(), seen.end(), [](const json& line) {
    return line["type"] == "log" && line["message"].get<std::string>().starts_with(
                                        "accessibilité web ouverte (AXManualAccessibility) dans ");
  })) << json(seen).dump();
}

}  // namespace
}  // namespace corvane::testing
