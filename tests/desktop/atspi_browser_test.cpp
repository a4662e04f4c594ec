// The AT-SPI backend against the real browser: its web accessibility switched on through the
// port, the page's markers, address and text as the services read them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/atspi_names.h"
#include "tests/desktop/atspi_support.h"
#include "tests/support/desktop.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

namespace attr = helper::axattr;
namespace fs = std::filesystem;

constexpr const char* kPage =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>Page de test</title></head>
<body><textarea id="note" class="big note" autofocus>un 😀 deux</textarea></body></html>)";

// A page served over HTTP on the loopback interface, and the browser showing it.
class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    ASSERT_TRUE(ax) << "no accessibility bus";
    dir = fs::temp_directory_path() / ("atspi-browser-" + std::to_string(::getpid()));
    fs::create_directories(dir / "profile");
    std::ofstream(dir / "page.html") << kPage;
    server.emplace(std::vector<std::string>{"/usr/bin/python3", "-u", "-m", "http.server", "--bind",
                                            "127.0.0.1", "--directory", dir.string(), "0"},
                   STDOUT_FILENO);
    auto line = server->nextLine(10);
    ASSERT_TRUE(line) << "the page server did not start";
    // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
    const auto at = line->find("port ");
    ASSERT_NE(at, std::string::npos) << *line;
    url = "http://127.0.0.1:" + std::to_string(std::stoi(line->substr(at + 5))) + "/page.html";
    browser.emplace(std::vector<std::string>{"/usr/bin/chromium", "--no-sandbox", "--no-first-run",
                                             "--disable-gpu",
                                             "--user-data-dir=" + (dir / "profile").string(), url},
                    STDOUT_FILENO);
    ASSERT_TRUE(browser->running());
  }
  void TearDown() override {
    browser.reset();
    server.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }

  // The browser's application element, once it is on the bus.
  helper::AXElement application() {
    for (int i = 0; i < 200; ++i) {
      helper::AXElement app = ax->application(browser->pid());
      if (ax->copyAttribute(app, attr::role).as<std::string>() == "AXApplication") return app;
      ::usleep(100000);
    }
    return nullptr;
  }

  SessionAccessibility session{true};
  std::unique_ptr<helper::linuxdesktop::AtspiAccessibility> ax = openAtspi();
  fs::path dir;
  std::string url;
  std::optional<tools::HostProcess> server;
  std::optional<tools::HostProcess> browser;
};

// The enabler's switch brings the page into the tree; the focused text area then carries the
// web markers, its document the page address, and its text counts code points.
TEST_F(Browser, WebAccessibilityOpensThePageToTheServices) {
  helper::AXElement app = application();
  ASSERT_TRUE(app) << "the browser never joined the accessibility bus";
  const char* enhanced = helper::linuxdesktop::atspiattr::enhancedUserInterface;
  EXPECT_EQ(ax->copyAttribute(app, enhanced).as<bool>(), false);
  EXPECT_EQ(ax->setAttribute(app, enhanced, true), helper::axcode::success);
  EXPECT_EQ(ax->copyAttribute(app, enhanced).as<bool>(), true);

  ASSERT_TRUE(awaitFocusedRole(*ax, "AXTextArea", 20)) << "the text area never had the focus";
  helper::AXElement area = focusedElement(*ax);
  auto names = ax->attributeNames(area);
  ASSERT_TRUE(names);
  for (const char* marker : {"AXDOMIdentifier", "AXDOMClassList", "ChromeAXNodeId"})
    EXPECT_NE(std::find(names->begin(), names->end(), marker), names->end()) << marker;
  // This engine offers no editable-text interface: a direct write could only be refused.
  EXPECT_FALSE(ax->isAttributeSettable(area, attr::selectedText));

  EXPECT_EQ(ax->textUnit(area), helper::TextUnit::codePoint);
  EXPECT_EQ(ax->copyAttribute(area, attr::numberOfCharacters).as<double>(), 9.0);
  EXPECT_EQ(ax->copyParameterizedAttribute(area, attr::stringForRange, helper::AXTextRange{3, 3})
                .as<std::string>(),
            "😀 d");

  // The context capture's climb finds the address on the document.
  std::optional<std::string> address;
  helper::AXElement element = area;
  for (int step = 0; element && step < 25 && !address; ++step) {
    address = ax->copyAttribute(element, attr::url).as<std::string>();
    element = ax->copyAttribute(element, attr::parent).as<helper::AXElement>().value_or(nullptr);
  }
  EXPECT_EQ(address, url);

  // Nothing to switch off in this engine: the port says so by forgetting it switched it on.
  EXPECT_EQ(ax->setAttribute(app, enhanced, false), helper::axcode::success);
  EXPECT_EQ(ax->copyAttribute(app, enhanced).as<bool>(), false);
}

}  // namespace
}  // namespace corvane::testing
