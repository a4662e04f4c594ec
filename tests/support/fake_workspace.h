#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "helper/system/workspace.h"

namespace corvane::testing {

using helper::RunningApp;
using helper::WindowInfo;

// The window system as the helper relies on it: running applications, a frontmost one,
// activations that take effect on the main queue after `activationDelay` (or never, for an
// application that refuses the focus), activation notifications and a window list.
class FakeWorkspace final : public helper::Workspace {
 public:
  explicit FakeWorkspace(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

  std::vector<RunningApp> running;  // in the platform's order
  std::optional<std::int32_t> frontmostPid;
  RunningApp self{4242, std::string("com.corvane.helper"), std::string("Helper"), {}};
  bool cooperativeActivation = true;
  double activationDelay = 0;
  std::set<std::int32_t> refusesFocus;  // activation requests for these pids never take effect
  std::optional<std::vector<WindowInfo>> windows = std::vector<WindowInfo>{};
  std::set<std::string> existingFiles;
  // Runs after each read of the frontmost application: the user switching applications
  // between two reads, say.
  std::function<void()> afterFrontmostRead;

  // What the helper asked for, in order: "activate <pid>[ ignoring]", "activateSelf",
  // "yield <pid>".
  std::vector<std::string> requests;

  RunningApp& add(RunningApp app);
  // Makes `pid` frontmost now and notifies observers on the main queue.
  void bringToFront(std::int32_t pid);

  std::optional<RunningApp> frontmostApplication() override;
  std::vector<RunningApp> runningApplications(std::string_view bundleIdentifier) override;
  std::optional<RunningApp> application(std::int32_t pid) override;
  RunningApp currentApplication() override { return self; }
  bool isCurrentApplicationActive() override { return frontmostPid == self.pid; }
  bool hasCooperativeActivation() override { return cooperativeActivation; }
  void activate(const RunningApp& app, bool ignoringOtherApps) override;
  void activateCurrentApplication() override;
  void yieldActivation(const RunningApp& app) override;
  TaskHandle observeActivations(ActivationHandler handler) override;
  std::optional<std::vector<WindowInfo>> windowList(helper::WindowListScope scope) override;
  bool fileExists(const std::string& path) override { return existingFiles.count(path) > 0; }

  std::optional<helper::WindowListScope> lastWindowScope;

 private:
  void requestFront(std::int32_t pid);

  MainQueue& mainQueue_;
  std::vector<std::pair<TaskHandle, ActivationHandler>> observers_;
};

}  // namespace corvane::testing
