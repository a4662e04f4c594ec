#pragma once

#include "helper/system/workspace.h"

namespace corvane::helper::headless {

// A machine without a desktop: no frontmost application, no other running application, no
// window list; activation requests have no effect.
class HeadlessWorkspace final : public Workspace {
 public:
  std::optional<RunningApp> frontmostApplication() override { return std::nullopt; }
  std::vector<RunningApp> runningApplications(std::string_view) override { return {}; }
  std::optional<RunningApp> application(std::int32_t pid) override;
  RunningApp currentApplication() override;
  bool isCurrentApplicationActive() override { return false; }
  bool hasCooperativeActivation() override { return false; }
  void activate(const RunningApp&, bool) override {}
  void activateCurrentApplication() override {}
  void yieldActivation(const RunningApp&) override {}
  TaskHandle observeActivations(ActivationHandler) override;
  std::optional<std::vector<WindowInfo>> windowList(WindowListScope) override {
    return std::nullopt;
  }
  bool fileExists(const std::string& path) override;
};

}  // namespace corvane::helper::headless
