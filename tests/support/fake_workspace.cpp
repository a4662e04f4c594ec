#include "tests/support/fake_workspace.h"

#include "platform/macos/macos_front_window.h"

namespace corvane::testing {

RunningApp& FakeWorkspace::add(RunningApp app) {
  running.push_back(std::move(app));
  return running.back();
}

std::optional<RunningApp> FakeWorkspace::application(std::int32_t pid) {
  if (pid == self.pid) return self;
  for (const auto& app : running)
    if (app.pid == pid) return app;
  return std::nullopt;
}

std::optional<RunningApp> FakeWorkspace::frontmostApplication() {
  std::optional<RunningApp> front;
  if (frontmostPid) front = application(*frontmostPid);
  if (afterFrontmostRead) afterFrontmostRead();
  return front;
}

std::vector<RunningApp> FakeWorkspace::runningApplications(std::string_view id) {
  std::vector<RunningApp> matching;
  for (const auto& app : running)
    if (app.id == id) matching.push_back(app);
  return matching;
}

void FakeWorkspace::bringToFront(std::int32_t pid) {
  frontmostPid = pid;
  auto app = application(pid);
  if (!app) return;
  for (const auto& [handle, handler] : observers_) {
    mainQueue_.post([handle = handle, handler = handler, app = *app] {
      if (handle.pending()) handler(app);
    });
  }
}

void FakeWorkspace::requestFront(std::int32_t pid) {
  if (refusesFocus.count(pid)) return;
  mainQueue_.postAfter(activationDelay, [this, pid] { bringToFront(pid); });
}

void FakeWorkspace::activate(const RunningApp& app) {
  requests.push_back("activate " + std::to_string(app.pid) + " ignoring");
  requestFront(app.pid);
}

void FakeWorkspace::activateCooperatively(const RunningApp& app) {
  requests.push_back("activate " + std::to_string(app.pid));
  requestFront(app.pid);
}

void FakeWorkspace::activateCurrentApplication() {
  requests.push_back("activateSelf");
  requestFront(self.pid);
}

void FakeWorkspace::yieldActivation(const RunningApp& app) {
  requests.push_back("yield " + std::to_string(app.pid));
}

TaskHandle FakeWorkspace::observeActivations(ActivationHandler handler) {
  TaskHandle handle(std::make_shared<TaskHandle::State>());
  observers_.emplace_back(handle, std::move(handler));
  return handle;
}

std::optional<std::vector<WindowInfo>> FakeWorkspace::windowList(helper::WindowListScope scope) {
  lastWindowScope = scope;
  if (!windows || scope != helper::WindowListScope::onScreenExcludeDesktopElements) return windows;
  std::vector<WindowInfo> onScreen;
  for (const auto& window : *windows)
    if (window.isOnscreen == true) onScreen.push_back(window);
  return onScreen;
}

bool FakeWorkspace::frontmostWindowIsFullScreen() {
  if (!accessibility) return false;
  return helper::macos::focusedWindowIsFullScreen(*accessibility, frontmostApplication());
}

}  // namespace corvane::testing
