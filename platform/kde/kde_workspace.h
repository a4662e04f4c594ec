#pragma once

#include <memory>

#include "common/main_queue.h"
#include "helper/system/workspace.h"
#include "platform/kde/kde_windows.h"
#include "platform/linux/frontmost_observers.h"
#include "platform/linux/linux_catalogue.h"

namespace corvane::helper::kde {

// The workspace of a KDE Plasma session: windows, their processes, stacking, focus, full-screen
// state and activation, all from KWin's window management protocol. An application is named by
// its app id, which is also its display name. The helper has no window: it never takes the
// focus.
// Threading: main queue only; activation handlers are posted to the main queue.
class KdeWorkspace final : public Workspace {
 public:
  KdeWorkspace(std::unique_ptr<KdeWindows> windows, MainQueue& mainQueue);
  KdeWorkspace(const KdeWorkspace&) = delete;
  KdeWorkspace& operator=(const KdeWorkspace&) = delete;

  std::optional<RunningApp> frontmostApplication() override;
  std::vector<RunningApp> runningApplications(std::string_view id) override;
  std::optional<RunningApp> application(std::int32_t pid) override;
  RunningApp currentApplication() override;
  void activate(const RunningApp& app) override;
  TaskHandle observeActivations(ActivationHandler handler) override;
  std::optional<std::vector<WindowInfo>> windowList(WindowListScope scope) override;
  bool frontmostWindowIsFullScreen() override;
  const ApplicationCatalogue& catalogue() const override { return catalogue_; }

 private:
  std::optional<RunningApp> frontAsKnown() const;

  std::unique_ptr<KdeWindows> windows_;
  linuxdesktop::LinuxCatalogue catalogue_;
  linuxdesktop::FrontmostObservers observers_;
};

}  // namespace corvane::helper::kde
