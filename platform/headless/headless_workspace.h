#pragma once

#include "helper/system/workspace.h"
#include "platform/macos/macos_catalogue.h"

namespace corvane::helper::headless {

// A machine without a desktop: no frontmost application, no other running application, no
// window list, so no full-screen window; activation requests have no effect. Its catalogue is
// the macOS-shaped one, which names applications that never run here.
class HeadlessWorkspace final : public Workspace {
 public:
  HeadlessWorkspace();

  std::optional<RunningApp> frontmostApplication() override { return std::nullopt; }
  std::vector<RunningApp> runningApplications(std::string_view) override { return {}; }
  std::optional<RunningApp> application(std::int32_t pid) override;
  RunningApp currentApplication() override;
  void activate(const RunningApp&) override {}
  TaskHandle observeActivations(ActivationHandler) override;
  std::optional<std::vector<WindowInfo>> windowList(WindowListScope) override {
    return std::nullopt;
  }
  bool frontmostWindowIsFullScreen() override { return false; }
  const ApplicationCatalogue& catalogue() const override { return catalogue_; }

 private:
  macos::MacCatalogue catalogue_;
};

}  // namespace corvane::helper::headless
