// The test desktop session and its fixture application: the app comes up and answers, and
// text typed on the (virtual) keyboard reaches the focused widget.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/desktop.h"
#include "tests/x11/fixture_app.h"
#include "tests/x11/typing.h"

// Last: Xlib's macros (None, Bool, Status) clash with names inside the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace corvane::testing {
namespace {

// Lets the `unique_ptr` in `windowTitle` close the connection on each of its return paths.
struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The window's title as the window manager reads it (UTF-8).
std::optional<std::string> windowTitle(unsigned long window) {
  std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  Atom name = XInternAtom(display.get(), "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display.get(), "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length 1024 counts 32-bit units, so at most 4096 bytes of title are read. A window without
  // the property still gives `Success` but leaves `data` null, hence the second test.
  if (XGetWindowProperty(display.get(), window, name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  // `count` is in items, which are bytes for UTF-8 text; the copy has to be made before `XFree`
  // releases the buffer.
  std::string title(reinterpret_cast<const char*>(data), count);
  XFree(data);
  return title;
}

// Returns a reference so that a test can both read a widget's text and fill in the expected one.
// Any name but "entry" and "password" means the view.
std::string& textOf(FixtureTexts& texts, std::string_view widget) {
  if (widget == "entry") return texts.entry;
  if (widget == "password") return texts.password;
  return texts.view;
}

class DesktopSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    app_ = std::make_unique<FixtureApp>(title_);
    // A fatal failure here makes the framework skip the test body, so the tests use `app_` without
    // checking it.
    ASSERT_TRUE(app_->ready()) << app_->error();
  }

  // Focuses `widget`, types `text` with every character it needs on the keyboard.
  void type(const char* widget, const std::string& text) {
    // The order matters: xdotool types into whatever has the focus, and the keys must be bound
    // before it looks them up. A failed assertion leaves only this method, and the calling test
    // goes on.
    ASSERT_TRUE(app_->focus(widget)) << app_->error();
    ASSERT_TRUE(keysyms_.add(text));
    ASSERT_TRUE(typeWithXdotool(text));
  }

  const std::string title_ = "Fixture – session ✓";
  std::unique_ptr<FixtureApp> app_;
  // Kept for the whole test, so the keys stay bound while the application reads them. Declared
  // after `app_`, it is destroyed first.
  ExtraKeysyms keysyms_;
};

TEST_F(DesktopSessionTest, FixtureComesUpAndAnswersEveryCommand) {
  EXPECT_GT(app_->pid(), 0);
  EXPECT_EQ(windowTitle(app_->window()), title_);

  auto texts = app_->texts();
  ASSERT_TRUE(texts) << app_->error();
  EXPECT_EQ(texts->entry, "");
  EXPECT_EQ(texts->password, "");
  EXPECT_EQ(texts->view, "");

  // A refused command is still answered, with an "error" member, so the reply itself must arrive.
  auto unknown = app_->request({{"cmd", "paint"}});
  ASSERT_TRUE(unknown) << app_->error();
  EXPECT_TRUE(unknown->contains("error")) << unknown->dump();
  auto noWidget = app_->request({{"cmd", "set"}, {"widget", "button"}, {"text", "x"}});
  ASSERT_TRUE(noWidget) << app_->error();
  EXPECT_TRUE(noWidget->contains("error")) << noWidget->dump();

  EXPECT_TRUE(app_->quit()) << app_->error();
}

TEST_F(DesktopSessionTest, SetThenTextRoundTrips) {
  struct Case {
    const char* widget;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"entry", "plain ASCII"},
      {"entry", "déjà vu – 😀 e\u0301"},
      {"password", "s3cr3t é"},
      {"view", "two\nlines ✓\n"},
      {"view", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.widget) + ": " + c.text);
    // Without this, a `set` that did nothing would pass the last case, where the view is expected
    // to be empty.
    ASSERT_TRUE(app_->set(c.widget, "other")) << app_->error();
    ASSERT_TRUE(app_->set(c.widget, c.text)) << app_->error();
    auto texts = app_->texts();
    ASSERT_TRUE(texts) << app_->error();
    EXPECT_EQ(textOf(*texts, c.widget), c.text);
  }
}

TEST_F(DesktopSessionTest, TypedTextReachesTheFocusedWidgetOnly) {
  struct Case {
    const char* widget;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"entry", "Hello, world 42! ~{}"},
      {"entry", "Ça déjà, Öl ñ ÀÉ"},
      {"password", "sécret"},
      {"view", "first é\nsecond"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.widget) + ": " + c.text);
    // The application is shared by all the cases, so text left by the previous one would break the
    // comparison of all three widgets.
    for (const char* widget : {"entry", "password", "view"}) ASSERT_TRUE(app_->set(widget, ""));
    type(c.widget, c.text);
    auto texts = app_->texts();
    ASSERT_TRUE(texts) << app_->error();
    FixtureTexts expected;
    textOf(expected, c.widget) = c.text;
    EXPECT_EQ(texts->entry, expected.entry);
    EXPECT_EQ(texts->password, expected.password);
    EXPECT_EQ(texts->view, expected.view);
  }
}

// Offsets count characters, and typing replaces the selection, as a user's typing does.
TEST_F(DesktopSessionTest, TypingReplacesTheSelectedCharacters) {
  ASSERT_TRUE(app_->set("entry", "déjà vu"));
  // Characters 0 to 4 are "déjà", which is 6 bytes in UTF-8; " vu" stays. The selection has to
  // survive the focus call in `type`.
  ASSERT_TRUE(app_->select("entry", 0, 4));
  type("entry", "Ñ");
  ASSERT_TRUE(app_->set("view", "ab\ncdé"));
  // The line feed counts as one character, so 3 to 6 is "cdé" and "ab\n" stays.
  ASSERT_TRUE(app_->select("view", 3, 6));
  type("view", "x");
  auto texts = app_->texts();
  ASSERT_TRUE(texts) << app_->error();
  EXPECT_EQ(texts->entry, "Ñ vu");
  EXPECT_EQ(texts->view, "ab\nx");
}

TEST_F(DesktopSessionTest, WindowRecordsEveryKeyPressed) {
  type("entry", "aB é");
  auto keys = app_->keys();
  ASSERT_TRUE(keys) << app_->error();
  // The capital needs Shift, recorded as a key of its own before "B"; "é" sits on the plain level
  // of its spare key, so no Shift precedes it.
  EXPECT_EQ(*keys, (std::vector<std::string>{"a", "Shift_L", "B", "space", "eacute"}));
}

}  // namespace
}  // namespace corvane::testing
