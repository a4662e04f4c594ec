#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/main_queue.h"
#include "helper/system/workspace.h"
#include "platform/linux/frontmost_observers.h"
#include "platform/linux/linux_catalogue.h"
#include "platform/sway/sway_ipc.h"
#include "platform/wayland/wlr_toplevels.h"

namespace corvane::helper::sway {

// The workspace of a sway session: the windows, their focus and full-screen state and their
// activation from foreign-toplevel; their processes from sway's tree, since the protocol names
// none. A window is tied to its process by app id and title. An application is named by its
// app id; its display name is the app id too (the title names a document, not the
// application). The helper has no window: it never takes the focus.
// Threading: main queue only; activation handlers are posted to the main queue.
class SwayWorkspace final : public Workspace {
 public:
  SwayWorkspace(std::unique_ptr<wayland::WlrToplevels> toplevels, SwayIpc ipc,
                MainQueue& mainQueue);
  SwayWorkspace(const SwayWorkspace&) = delete;
  SwayWorkspace& operator=(const SwayWorkspace&) = delete;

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
  std::vector<SwayWindow> windows();
  // The front application as the windows last told; `frontmostApplication` first waits for
  // the compositor's news, so that its answer and the tree's are of the same moment.
  std::optional<RunningApp> frontAsKnown();
  void changed();

  std::unique_ptr<wayland::WlrToplevels> toplevels_;
  SwayIpc ipc_;
  linuxdesktop::LinuxCatalogue catalogue_;
  linuxdesktop::FrontmostObservers observers_;
};

}  // namespace corvane::helper::sway
