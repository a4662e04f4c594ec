#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/main_queue.h"
#include "helper/system/workspace.h"
#include "platform/linux/frontmost_observers.h"
#include "platform/linux/linux_catalogue.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_workspace_identity.h"
#include "platform/x11/x11_workspace_props.h"

namespace corvane::helper::x11 {

// The workspace of an X desktop with an EWMH window manager. An application is a process
// with top-level windows in the window manager's client list; the frontmost one owns the
// active window. The helper has no window: it cannot take the focus, so activating it does
// nothing and it is never active.
// Threading: main queue only; activation handlers are posted to the main queue.
class X11Workspace final : public Workspace {
 public:
  X11Workspace(std::shared_ptr<MainDisplay> main, MainQueue& mainQueue);
  ~X11Workspace() override;
  X11Workspace(const X11Workspace&) = delete;
  X11Workspace& operator=(const X11Workspace&) = delete;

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
  // The main context's connection; nothing without a display.
  X11Display* connection() { return main_->get(); }
  // Readies a new connection for this workspace: atoms, root events, the timestamp window.
  void setUp(X11Display& display);
  void rootEvent(const XEvent& event);
  Window activeWindow(X11Display& display);
  const AppIdentity& identity(X11Display& display, Window window);
  std::optional<RunningApp> appOf(X11Display& display, Window window);
  // The client windows, bottom to top; forgets the identities of windows that are gone.
  std::vector<Window> clients(X11Display& display);
  Window topWindowOf(X11Display& display, std::int32_t pid);
  Time serverTime(X11Display& display);
  void activeWindowChanged();

  std::shared_ptr<MainDisplay> main_;
  linuxdesktop::LinuxCatalogue catalogue_;
  WorkspaceAtoms atoms_{};
  Window timeWindow_ = None;
  struct KnownWindow {
    AppIdentity identity;
    // The value of `clientListChanges_` when the window's process was last checked.
    std::uint64_t checkedAt = 0;
  };
  // Counts the changes of the client list seen so far, queued ones included.
  void countQueuedClientListChanges(X11Display& display);

  std::map<Window, KnownWindow> identities_;
  std::uint64_t clientListChanges_ = 0;
  linuxdesktop::FrontmostObservers observers_;
  MainDisplay::Subscription subscription_ = 0;
};

}  // namespace corvane::helper::x11
