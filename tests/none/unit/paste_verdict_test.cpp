#include <functional>

#include "tests/none/unit/paste_fixture.h"

namespace corvane::helper {
namespace {

using testing::FakeAccessibility;
using Verdict = PasteService::FocusVerdict;

class PasteVerdictTest : public PasteTest {};

TEST_F(PasteVerdictTest, OnlyTheSecureSubroleIsASecureField) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    bool secure;
  };
  auto withSubrole = [this](AXValue subrole) {
    return [this, subrole] { focusRole("AXTextField")->set(axattr::subrole, subrole); };
  };
  const Case cases[] = {
      {"secure subrole", withSubrole(std::string("AXSecureTextField")), true},
      {"other subrole", withSubrole(std::string("AXSearchField")), false},
      {"subrole not a string", withSubrole(true), false},
      {"no subrole", [this] { focusRole("AXTextField"); }, false},
      {"no focused element", [this] { ax.focus(nullptr); }, false},
      {"focused value not an element",
       [this] { ax.systemWideElement->set(axattr::focusedUIElement, std::string("x")); }, false},
      {"application too slow for 0.3 s",
       [this] {
         auto slow = focusRole("AXTextField");
         slow->set(axattr::subrole, std::string("AXSecureTextField"));
         slow->responseDelay = 0.4;
       },
       false},
  };
  for (const auto& c : cases) {
    ax.systemWideElement = FakeAccessibility::makeElement("system-wide");
    c.setup();
    EXPECT_EQ(service.focusedIsSecureField(), c.secure) << c.name;
  }
}

TEST_F(PasteVerdictTest, ClassifiesTheFocusedElement) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    Verdict verdict;
  };
  auto role = [this](const char* r) { return [this, r] { focusRole(r); }; };
  auto withNames = [this](const char* r, std::vector<std::string> names) {
    return [this, r, names] { focusRole(r)->names = names; };
  };
  auto noFocusIn = [this](RunningApp app) {
    return [this, app] {
      front(app);
      ax.focus(nullptr);
    };
  };
  workspace.existingFiles.insert(
      "/Applications/Notes Pro.app/Contents/Frameworks/Electron Framework.framework");
  const Case cases[] = {
      {"editable ancestor beats the role", withNames("AXButton", {"AXRole", "AXEditableAncestor"}),
       Verdict::editable()},
      {"text field", role("AXTextField"), Verdict::editable()},
      {"search field", role("AXSearchField"), Verdict::editable()},
      {"static text", role("AXStaticText"), Verdict::blank("AXStaticText")},
      {"button", role("AXButton"), Verdict::blank("AXButton")},
      {"slider", role("AXSlider"), Verdict::unknown()},
      {"web group", withNames("AXGroup", {"AXRole", "AXDOMIdentifier"}),
       Verdict::blank("AXGroup web")},
      {"Chrome group", withNames("AXGroup", {"ChromeAXNodeId"}), Verdict::blank("AXGroup web")},
      {"class-list group", withNames("AXGroup", {"AXDOMClassList"}), Verdict::blank("AXGroup web")},
      {"plain group", role("AXGroup"), Verdict::unknown()},
      {"web marker on a non-group", withNames("AXSlider", {"AXDOMClassList"}), Verdict::unknown()},
      {"role read fails",
       [this] { focusRole("AXTextField")->fail(axattr::role, axcode::cannotComplete); },
       Verdict::unknown()},
      {"role not a string", [this] { focusRole("x")->set(axattr::role, 3.0); }, Verdict::unknown()},
      {"names fail on a web group",
       [this] {
         auto group = focusRole("AXGroup");
         group->set("AXDOMIdentifier", std::string("main"));
         group->namesFail = true;
       },
       Verdict::unknown()},
      {"focused read fails otherwise",
       [this] { ax.systemWideElement->fail(axattr::focusedUIElement, axcode::cannotComplete); },
       Verdict::unknown()},
      {"focused value not an element",
       [this] { ax.systemWideElement->set(axattr::focusedUIElement, std::string("x")); },
       Verdict::unknown()},
      {"no focused element, ordinary application",
       noFocusIn({10, std::string("com.example.editor"), std::string("Editor"),
                  std::string("/Applications/Editor.app")}),
       Verdict::blank("aucun élément focalisé")},
      {"no focused element, Electron application",
       noFocusIn({11, std::string("com.example.notes"), std::string("Notes Pro"),
                  std::string("/Applications/Notes Pro.app")}),
       Verdict::unknown()},
      {"no focused element, browser beta",
       noFocusIn({12, std::string("com.google.Chrome.beta"), std::string("Chrome Beta"), {}}),
       Verdict::unknown()},
      {"no focused element, no frontmost application", [this] { ax.focus(nullptr); },
       Verdict::blank("aucun élément focalisé")},
      {"untrusted", [this] { ax.trusted = false; }, Verdict::unknown()},
  };
  for (const auto& c : cases) {
    ax.systemWideElement = FakeAccessibility::makeElement("system-wide");
    ax.trusted = true;
    workspace.frontmostPid.reset();
    c.setup();
    EXPECT_EQ(service.focusVerdict(), c.verdict) << c.name;
  }
}

TEST_F(PasteVerdictTest, RolesOfEachTable) {
  for (const char* role : {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"}) {
    focusRole(role);
    EXPECT_EQ(service.focusVerdict(), Verdict::editable()) << role;
  }
  for (const char* role :
       {"AXWebArea",     "AXWindow",     "AXApplication", "AXScrollArea",  "AXList",
        "AXOutline",     "AXBrowser",    "AXButton",      "AXLink",        "AXImage",
        "AXStaticText",  "AXToolbar",    "AXTabGroup",    "AXRadioButton", "AXCheckBox",
        "AXPopUpButton", "AXMenuButton", "AXSplitGroup",  "AXSplitter",    "AXCell",
        "AXRow"}) {
    focusRole(role);
    EXPECT_EQ(service.focusVerdict(), Verdict::blank(role)) << role;
  }
  // Exact and case-sensitive.
  for (const char* role : {"axtextfield", "AXTextField ", "AXButtons"}) {
    focusRole(role);
    EXPECT_EQ(service.focusVerdict(), Verdict::unknown()) << role;
  }
}

TEST_F(PasteVerdictTest, BrowsersBuildTheirTreeLazily) {
  ax.focus(nullptr);
  const char* browsers[] = {
      "com.google.Chrome",     "com.apple.Safari",    "org.chromium.Chromium",
      "com.microsoft.edgemac", "com.brave.Browser",   "company.thebrowser.Browser",
      "org.mozilla.firefox",   "com.vivaldi.Vivaldi", "com.operasoftware.Opera",
      "com.kagi.kagimacOS",    "ai.perplexity.comet", "app.zen-browser.zen"};
  std::int32_t pid = 100;
  for (const char* id : browsers) {
    front({pid++, std::string(id), {}, {}});
    EXPECT_EQ(service.focusVerdict(), Verdict::unknown()) << id;
  }
  for (const char* id : {"com.google.chrome", "org.mozilla", "com.apple.Safar"}) {
    front({pid++, std::string(id), {}, {}});
    EXPECT_EQ(service.focusVerdict(), Verdict::blank("aucun élément focalisé")) << id;
  }
}

TEST_F(PasteVerdictTest, QueriesRunUnderAShortMessagingTimeout) {
  auto field = focusRole("AXTextField");
  field->responseDelay = 0.35;  // answers within the platform default, not within 0.3 s
  EXPECT_EQ(service.focusVerdict(), Verdict::unknown());
  EXPECT_EQ(ax.defaultTimeout, 0.3);
  EXPECT_EQ(field->lastCallTimeout, 0.3);
}

}  // namespace
}  // namespace corvane::helper
