#pragma once

// The AT-SPI accessibility backend as the desktop tests use it, and the GTK fixture app as the
// applications it reads.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "helper/system/accessibility.h"
#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/atspi_status.h"
#include "tests/x11/fixture_app.h"
#include "tools/host_process.h"

namespace corvane::testing {

// What a shell command prints on standard output ("" when it cannot be started).
std::string run(const std::string& command);

// Switches the session's accessibility to `enabled` and puts it back as it was when destroyed.
class SessionAccessibility {
 public:
  explicit SessionAccessibility(bool enabled);
  ~SessionAccessibility();
  SessionAccessibility(const SessionAccessibility&) = delete;
  SessionAccessibility& operator=(const SessionAccessibility&) = delete;
  helper::atspi::A11yStatus& status() { return *status_; }

 private:
  std::unique_ptr<helper::atspi::A11yStatus> status_;
  std::optional<bool> was_;
};

// A backend of its own on the session's accessibility bus.
std::unique_ptr<helper::atspi::AtspiAccessibility> openAtspi();

// The element with the keyboard focus, as the port reports it.
helper::AXElement focusedElement(helper::Accessibility& ax);

// Waits until the port sees the focus on an element whose role is `role` (the application's
// tree reaches the bus a little after its window maps); false after a few seconds.
bool awaitFocusedRole(helper::Accessibility& ax, std::string_view role, double seconds = 8);

// A page with a focused text area, served over HTTP on the loopback interface, and the browser
// (Debian's chromium, as root without its sandbox) showing it. The session's accessibility must
// be on before: the browser joins the bus only if it is at its start.
class BrowserPage {
 public:
  BrowserPage();
  ~BrowserPage();
  BrowserPage(const BrowserPage&) = delete;
  BrowserPage& operator=(const BrowserPage&) = delete;

  // Empty when started; otherwise what went wrong.
  const std::string& error() const { return error_; }
  const std::string& url() const { return url_; }
  pid_t pid() const { return browser_ ? browser_->pid() : -1; }
  // The browser's application element, once it is on the bus; nullptr after 20 s.
  helper::AXElement application(helper::Accessibility& ax);

  // The text area's text: 9 code points.
  static constexpr const char* kText = "un 😀 deux";

 private:
  std::filesystem::path dir_;
  std::string url_;
  std::string error_;
  std::unique_ptr<tools::HostProcess> server_;
  std::unique_ptr<tools::HostProcess> browser_;
};

// Code point index of UTF-16 unit `units` of `utf8`.
int codePointsBefore(const std::string& utf8, std::int64_t units);

}  // namespace corvane::testing
