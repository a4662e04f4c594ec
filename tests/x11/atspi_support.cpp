/*
 * Gives the desktop tests their surroundings for AT-SPI: a switch for the session's accessibility,
 * a separate backend, focus polling, and a local web page shown in Chromium. Accessibility has to
 * be switched on before the page is built; a test then checks the page's error and polls for its
 * application element. Whatever these objects change or start is put back or stopped by their
 * destructors.
 */
#include "tests/x11/atspi_support.h"

#include <atspi/atspi.h>
#include <unicode/unistr.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace corvane::testing {

std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    // Appending by count keeps NUL bytes; a zero read, at end of output or on error, ends the
    // loop.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

SessionAccessibility::SessionAccessibility(bool enabled)
    : status_(helper::atspi::A11yStatus::connect()) {
  if (!status_) return;
  // Read before the switch below, or the destructor would restore the test's own value.
  was_ = status_->isEnabled();
  status_->setEnabled(enabled);
}

SessionAccessibility::~SessionAccessibility() {
  if (!status_) return;
  // When the earlier state could not be read, the setting stays as the test left it.
  if (was_) status_->setEnabled(*was_);
}

std::unique_ptr<helper::atspi::AtspiAccessibility> openAtspi() {
  auto status = helper::atspi::A11yStatus::connect();
  if (!status) return nullptr;
  // atspi_init() returns 0 on success and 1 when already initialized, so only larger values are
  // failures.
  if (!atspi_is_initialized() && atspi_init() > 1) return nullptr;
  return std::make_unique<helper::atspi::AtspiAccessibility>(std::move(status));
}

helper::AXElement focusedElement(helper::Accessibility& ax) {
  return ax.copyAttribute(ax.systemWide(), helper::axattr::focusedUIElement)
      .as<helper::AXElement>()
      .value_or(nullptr);
}

bool awaitFocusedRole(helper::Accessibility& ax, std::string_view role, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    if (helper::AXElement focused = focusedElement(ax)) {
      // An element without a readable role gives an empty optional, which equals no string, so
      // polling goes on.
      if (ax.copyAttribute(focused, helper::axattr::role).as<std::string>() == role) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

BrowserPage::BrowserPage() {
  namespace fs = std::filesystem;
  dir_ = fs::temp_directory_path() / ("atspi-browser-" + std::to_string(::getpid()));
  fs::create_directories(dir_ / "profile");
  std::ofstream(dir_ / "page.html")
      << R"(<!doctype html><html><head><meta charset="utf-8"><title>Page de test</title></head>)"
      << R"(<body><textarea id="note" class="big note" autofocus>)" << kText
      << "</textarea></body></html>";
  // Port 0 lets the system pick a free port, and -u makes Python print the line naming it without
  // buffering.
  server_ = std::make_unique<tools::HostProcess>(
      std::vector<std::string>{"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1",
                               "--directory", dir_.string(), "0"},
      STDOUT_FILENO);
  // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
  auto line = server_->nextLine(10);
  const auto at = line ? line->find("port ") : std::string::npos;
  if (at == std::string::npos) {
    error_ = "the page server did not start";
    return;
  }
  // Skips the 5 characters of "port "; stoi stops at the space, so "port 43817 (http" gives 43817.
  url_ = "http://127.0.0.1:" + std::to_string(std::stoi(line->substr(at + 5))) + "/page.html";
  browser_ = std::make_unique<tools::HostProcess>(
      std::vector<std::string>{"/usr/bin/chromium", "--no-sandbox", "--no-first-run",
                               "--disable-gpu", "--user-data-dir=" + (dir_ / "profile").string(),
                               url_},
      STDOUT_FILENO);
  if (!browser_->running()) error_ = "the browser did not start";
}

BrowserPage::~BrowserPage() {
  // The browser goes first, as it uses both the server and the profile directory removed below.
  browser_.reset();
  server_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

helper::AXElement BrowserPage::application(helper::Accessibility& ax) {
  // 200 tries 100 ms apart make the 20 s; without a browser the loop never runs.
  for (int i = 0; browser_ && i < 200; ++i) {
    helper::AXElement app = ax.application(browser_->pid());
    if (ax.copyAttribute(app, helper::axattr::role).as<std::string>() == "AXApplication")
      return app;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

int codePointsBefore(const std::string& utf8, std::int64_t units) {
  // In "un 😀 deux" the emoji takes two UTF-16 units, so 5 units give 4 code points.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  return text.countChar32(0, static_cast<int32_t>(units));
}

}  // namespace corvane::testing

#if defined(__SANITIZE_ADDRESS__)
// libatspi loses some of the events it delivers. Its frames are only seen with the slow
// unwinder (it is built without frame pointers), which the suppression needs.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libatspi.so\n";
}
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
#endif
