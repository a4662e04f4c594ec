#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "helper/system/accessibility.h"
#include "helper/system/workspace.h"
#include "platform/macos/macos_catalogue.h"

namespace corvane::testing {

using helper::RunningApp;
using helper::WindowInfo;

// The window system as the helper relies on it: running applications, a frontmost one,
// activations that take effect on the main queue after `activationDelay` (or never, for an
// application that refuses the focus), activation notifications and a window list. It is
// macOS-shaped: applications are named by bundle identifier, its catalogue is the macOS one,
// and full screen is read from the focused window's accessibility, through `accessibility`.
class FakeWorkspace final : public helper::Workspace, public helper::Activation {
 public:
  explicit FakeWorkspace(MainQueue& mainQueue, helper::Accessibility* accessibility = nullptr)
      : accessibility(accessibility), mainQueue_(mainQueue) {}
  // The catalogue looks into this instance's files.
  FakeWorkspace(const FakeWorkspace&) = delete;
  FakeWorkspace& operator=(const FakeWorkspace&) = delete;

  std::vector<RunningApp> running;  // in the platform's order
  std::optional<std::int32_t> frontmostPid;
  RunningApp self{4242, std::string("com.corvane.helper"), std::string("Helper"), {}};
  // Whether the helper takes part in activation, as on macOS; cooperatively or not.
  bool offersActivation = true;
  bool cooperativeActivation = true;
  double activationDelay = 0;
  std::set<std::int32_t> refusesFocus;  // activation requests for these pids never take effect
  std::optional<std::vector<WindowInfo>> windows = std::vector<WindowInfo>{};
  std::set<std::string> existingFiles;  // what the catalogue finds inside bundles
  // Where full screen is read; no window is full screen without it.
  helper::Accessibility* accessibility = nullptr;
  // Runs after each read of the frontmost application: the user switching applications
  // between two reads, say.
  std::function<void()> afterFrontmostRead;

  // What the helper asked for, in order: "activate <pid> ignoring" (taking the focus),
  // "activate <pid>" (cooperatively), "activateSelf", "yield <pid>".
  std::vector<std::string> requests;

  RunningApp& add(RunningApp app);
  // Makes `pid` frontmost now and notifies observers on the main queue.
  void bringToFront(std::int32_t pid);

  std::optional<RunningApp> frontmostApplication() override;
  std::vector<RunningApp> runningApplications(std::string_view id) override;
  std::optional<RunningApp> application(std::int32_t pid) override;
  RunningApp currentApplication() override { return self; }
  void activate(const RunningApp& app) override;
  helper::Activation* activation() override { return offersActivation ? this : nullptr; }
  bool isCurrentApplicationActive() override { return frontmostPid == self.pid; }
  bool hasCooperativeActivation() override { return cooperativeActivation; }
  void activateCurrentApplication() override;
  void yieldActivation(const RunningApp& app) override;
  void activateCooperatively(const RunningApp& app) override;
  TaskHandle observeActivations(ActivationHandler handler) override;
  // Front to back as given in `windows`; the on-screen scope leaves out windows not known to
  // be on screen, as the system's list does.
  std::optional<std::vector<WindowInfo>> windowList(helper::WindowListScope scope) override;
  bool frontmostWindowIsFullScreen() override;
  const helper::ApplicationCatalogue& catalogue() const override {
    return otherCatalogue ? *otherCatalogue : catalogue_;
  }
  // Answers in place of the macOS catalogue when set.
  const helper::ApplicationCatalogue* otherCatalogue = nullptr;

  std::optional<helper::WindowListScope> lastWindowScope;

 private:
  void requestFront(std::int32_t pid);

  MainQueue& mainQueue_;
  helper::macos::MacCatalogue catalogue_{
      [this](const std::string& path) { return existingFiles.count(path) > 0; }};
  std::vector<std::pair<TaskHandle, ActivationHandler>> observers_;
};

}  // namespace corvane::testing
