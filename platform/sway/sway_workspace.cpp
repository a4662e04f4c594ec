#include "platform/sway/sway_workspace.h"

#include <unistd.h>

#include <algorithm>
#include <set>

namespace corvane::helper::sway {
namespace {

RunningApp appOf(const SwayWindow& window) {
  RunningApp app{window.pid, std::nullopt, std::nullopt, std::nullopt};
  if (!window.appId.empty()) app.id = app.localizedName = window.appId;
  return app;
}

bool sameWindow(const SwayWindow& window, const wayland::Toplevel& toplevel) {
  return window.appId == toplevel.appId && window.title == toplevel.title;
}

}  // namespace

SwayWorkspace::SwayWorkspace(std::unique_ptr<wayland::WlrToplevels> toplevels, SwayIpc ipc,
                             MainQueue& mainQueue)
    : toplevels_(std::move(toplevels)), ipc_(std::move(ipc)), observers_(mainQueue) {
  toplevels_->onChange([this] { changed(); });
}

std::vector<SwayWindow> SwayWorkspace::windows() {
  return ipc_.windows().value_or(std::vector<SwayWindow>{});
}

std::optional<RunningApp> SwayWorkspace::frontmostApplication() {
  toplevels_->sync();
  return frontAsKnown();
}

std::optional<RunningApp> SwayWorkspace::frontAsKnown() {
  auto front = toplevels_->activated();
  if (!front) return std::nullopt;
  // The focused window of the tree is the activated one; another of the same name stands in
  // while the tree lags behind.
  std::optional<SwayWindow> named;
  for (const auto& window : windows()) {
    if (!sameWindow(window, *front)) continue;
    if (window.focused) return appOf(window);
    if (!named) named = window;
  }
  if (named) return appOf(*named);
  return std::nullopt;
}

std::vector<RunningApp> SwayWorkspace::runningApplications(std::string_view id) {
  std::vector<RunningApp> apps;
  std::set<std::int32_t> seen;
  for (const auto& window : windows())
    if (window.appId == id && seen.insert(window.pid).second) apps.push_back(appOf(window));
  return apps;
}

std::optional<RunningApp> SwayWorkspace::application(std::int32_t pid) {
  if (pid == ::getpid()) return currentApplication();
  for (const auto& window : windows())
    if (window.pid == pid && pid > 0) return appOf(window);
  return std::nullopt;
}

RunningApp SwayWorkspace::currentApplication() {
  return RunningApp{::getpid(), std::nullopt, std::nullopt, std::nullopt};
}

void SwayWorkspace::activate(const RunningApp& app) {
  for (const auto& window : windows()) {
    if (window.pid != app.pid) continue;
    for (const auto& toplevel : toplevels_->list())
      if (sameWindow(window, toplevel)) {
        toplevels_->activate(toplevel.key);
        return;
      }
  }
}

TaskHandle SwayWorkspace::observeActivations(ActivationHandler handler) {
  return observers_.add(std::move(handler), [this] { return frontmostApplication(); });
}

// Called while the compositor's events are dispatched: no roundtrip from here.
void SwayWorkspace::changed() {
  observers_.check([this] { return frontAsKnown(); });
}

std::optional<std::vector<WindowInfo>> SwayWorkspace::windowList(WindowListScope scope) {
  auto all = ipc_.windows();
  if (!all) return std::nullopt;
  std::vector<WindowInfo> list;
  // The focused window first; sway's tree gives no stacking order beyond it.
  std::stable_partition(all->begin(), all->end(), [](const SwayWindow& w) { return w.focused; });
  for (const auto& window : *all) {
    if (scope == WindowListScope::onScreenExcludeDesktopElements && !window.visible) continue;
    WindowInfo info;
    info.ownerPid = window.pid;
    info.layer = 0;
    info.isOnscreen = window.visible;
    info.bounds = window.frame;
    list.push_back(info);
  }
  return list;
}

bool SwayWorkspace::frontmostWindowIsFullScreen() {
  toplevels_->sync();
  auto front = toplevels_->activated();
  return front && front->fullScreen;
}

}  // namespace corvane::helper::sway
