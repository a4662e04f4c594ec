#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/main_queue.h"
#include "helper/protocol/protocol.h"
#include "helper/system/activation.h"
#include "helper/system/application_catalogue.h"
#include "helper/system/running_app.h"

namespace corvane::helper {

// One entry of the window server's window list. Each key may be missing or of another type
// in the system's answer; such a key is absent here. The numbers are the macOS window
// server's: layer 0 holds ordinary application windows, and bounds are in global coordinates
// (origin at the top-left of the main display, y downwards, points). Other desktops translate
// to them.
struct WindowInfo {
  std::optional<std::int32_t> ownerPid;
  std::optional<std::int64_t> layer;
  std::optional<bool> isOnscreen;
  std::optional<Rect> bounds;
};

enum class WindowListScope {
  excludeDesktopElements,          // every window but the desktop's
  onScreenExcludeDesktopElements,  // on-screen windows only, desktop excluded
};

// The window system's view of running applications, focus and windows. Main queue only.
// A requested activation may take effect later or not at all: callers check the frontmost
// application afterwards.
// Threading: called on the main queue; activation handlers are called back on the main queue.
class Workspace {
 public:
  using ActivationHandler = std::function<void(const RunningApp&)>;
  virtual ~Workspace() = default;

  // The application that receives keyboard input, if any.
  virtual std::optional<RunningApp> frontmostApplication() = 0;
  // Every running application with this id, in the platform's order.
  virtual std::vector<RunningApp> runningApplications(std::string_view id) = 0;
  virtual std::optional<RunningApp> application(std::int32_t pid) = 0;

  // This process's own application.
  virtual RunningApp currentApplication() = 0;
  // Asks for `app` to come to the front, taking the focus from whichever application has it.
  virtual void activate(const RunningApp& app) = 0;
  // This process's own part in activation; null where the desktop gives it none.
  virtual Activation* activation() { return nullptr; }

  // Calls `handler` on the main queue each time an application becomes frontmost, until the
  // returned handle is cancelled.
  virtual TaskHandle observeActivations(ActivationHandler handler) = 0;

  // Front to back; nothing when the list cannot be had.
  virtual std::optional<std::vector<WindowInfo>> windowList(WindowListScope scope) = 0;
  // Whether the frontmost application's focused window fills the screen; false when there is
  // no such window or it cannot be told. Each desktop answers from where it knows it (a window
  // manager's state, or the window's accessibility).
  virtual bool frontmostWindowIsFullScreen() = 0;

  // This desktop's facts about the applications it names.
  virtual const ApplicationCatalogue& catalogue() const = 0;
};

}  // namespace corvane::helper
