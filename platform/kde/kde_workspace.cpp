/*
 * Answers questions about applications from the list of windows, an application being the process
 * id that its windows report. Some queries first wait for the compositor to catch up, while others
 * use the windows as last told. Window changes reach the activation observers through a callback
 * that reads only what is already known.
 */
#include "platform/kde/kde_workspace.h"

#include <unistd.h>

#include <set>

namespace corvane::helper::kde {
namespace {

// The window's app id serves as both identifier and name; when it is empty, both stay unset.
RunningApp appOf(const PlasmaWindow& window) {
  RunningApp app{window.pid, std::nullopt, std::nullopt, std::nullopt};
  if (!window.appId.empty()) app.id = app.localizedName = window.appId;
  return app;
}

}  // namespace

KdeWorkspace::KdeWorkspace(std::unique_ptr<KdeWindows> windows, MainQueue& mainQueue)
    : windows_(std::move(windows)), observers_(mainQueue) {
  // Called while the compositor's events are dispatched: no roundtrip from there.
  windows_->onChange([this] { observers_.check([this] { return frontAsKnown(); }); });
}

// The result of the wait is ignored: if the connection is lost, the last known window still
// answers.
std::optional<RunningApp> KdeWorkspace::frontmostApplication() {
  windows_->sync();
  return frontAsKnown();
}

std::optional<RunningApp> KdeWorkspace::frontAsKnown() const {
  auto front = windows_->active();
  if (!front) return std::nullopt;
  return appOf(*front);
}

// A process with several matching windows is listed once, at the place of its front-most one.
std::vector<RunningApp> KdeWorkspace::runningApplications(std::string_view id) {
  std::vector<RunningApp> apps;
  std::set<std::int32_t> seen;
  for (const auto& window : windows_->list())
    if (window.appId == id && seen.insert(window.pid).second) apps.push_back(appOf(window));
  return apps;
}

std::optional<RunningApp> KdeWorkspace::application(std::int32_t pid) {
  // This process is answered for without looking at the windows, so it needs none to be found.
  if (pid == ::getpid()) return currentApplication();
  for (const auto& window : windows_->list())
    if (window.pid == pid && pid > 0) return appOf(window);
  // A window whose process id hasn't been told holds 0, hence the test that keeps a query for 0
  // from matching it.
  return std::nullopt;
}

RunningApp KdeWorkspace::currentApplication() {
  return RunningApp{::getpid(), std::nullopt, std::nullopt, std::nullopt};
}

// The application's front-most window.
void KdeWorkspace::activate(const RunningApp& app) {
  // The list runs front to back, so the first match is the front-most. An application with only
  // panels or similar windows is left as it is.
  for (const auto& window : windows_->list())
    if (window.pid == app.pid && !window.skipTaskbar) {
      windows_->activate(window.uuid);
      return;
    }
}

TaskHandle KdeWorkspace::observeActivations(ActivationHandler handler) {
  // Unlike the constructor's query, this one waits for the compositor, so it must not run during
  // event dispatch.
  return observers_.add(std::move(handler), [this] { return frontmostApplication(); });
}

std::optional<std::vector<WindowInfo>> KdeWorkspace::windowList(WindowListScope scope) {
  // A lost connection gives nothing, which callers can tell from an empty list.
  if (!windows_->sync()) return std::nullopt;
  std::vector<WindowInfo> list;
  for (const auto& window : windows_->list()) {
    if (scope == WindowListScope::onScreenExcludeDesktopElements && window.minimized) continue;
    WindowInfo info;
    info.ownerPid = window.pid;
    // Panels and the desktop itself stay out of the task bar; they are not ordinary windows.
    info.layer = window.skipTaskbar ? 1 : 0;
    info.isOnscreen = !window.minimized;
    // Stays unset until the compositor has told the window's geometry.
    info.bounds = window.frame;
    list.push_back(info);
  }
  return list;
}

bool KdeWorkspace::frontmostWindowIsFullScreen() {
  windows_->sync();
  auto front = windows_->active();
  // Without an active window the answer is false.
  return front && front->fullScreen;
}

}  // namespace corvane::helper::kde
