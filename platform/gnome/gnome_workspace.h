#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/main_queue.h"
#include "helper/system/workspace.h"
#include "platform/atspi/atspi_unresponsive.h"
#include "platform/linux/frontmost_observers.h"
#include "platform/linux/linux_catalogue.h"

typedef struct _GDBusConnection GDBusConnection;

typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;
typedef struct _GMainContext GMainContext;

namespace corvane::helper::gnome {

// The workspace of a GNOME Wayland session, from the accessibility bus: gnome-shell refuses
// its window list to other clients, so the front application is the one whose top-level
// window has the ACTIVE state, named by its accessible name (GTK's program name). Activation,
// the window list and full screen cannot be had: activations do nothing, the list is
// unavailable, and no window counts as full screen. Applications off the bus are unseen.
// Threading: main queue only (libatspi delivers its events on the main context).
class GnomeWorkspace final : public Workspace {
 public:
  // Nothing without an accessibility bus.
  static std::unique_ptr<GnomeWorkspace> connect(MainQueue& mainQueue, GMainContext* context,
                                                 std::shared_ptr<GDBusConnection> bus = nullptr);
  ~GnomeWorkspace() override;
  GnomeWorkspace(const GnomeWorkspace&) = delete;
  GnomeWorkspace& operator=(const GnomeWorkspace&) = delete;

  std::optional<RunningApp> frontmostApplication() override;
  std::vector<RunningApp> runningApplications(std::string_view id) override;
  std::optional<RunningApp> application(std::int32_t pid) override;
  RunningApp currentApplication() override;
  // The accessibility bus brings no window to the front.
  void activate(const RunningApp&) override {}
  TaskHandle observeActivations(ActivationHandler handler) override;
  std::optional<std::vector<WindowInfo>> windowList(WindowListScope) override {
    return std::nullopt;
  }
  bool frontmostWindowIsFullScreen() override { return false; }
  const ApplicationCatalogue& catalogue() const override { return catalogue_; }

 private:
  explicit GnomeWorkspace(MainQueue& mainQueue);
  static void onWindowEvent(AtspiEvent* event, void* self);

  linuxdesktop::LinuxCatalogue catalogue_;
  linuxdesktop::FrontmostObservers observers_;
  atspi::UnresponsiveApps unresponsive_;
  AtspiEventListener* listener_ = nullptr;
};

}  // namespace corvane::helper::gnome
