#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/main_queue.h"
#include "helper/core/protocol.h"

namespace corvane::helper {

// A running application as the window system describes it.
struct RunningApp {
  std::int32_t pid = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
  // Location of the application bundle on disk.
  std::optional<std::string> bundlePath;

  bool operator==(const RunningApp&) const = default;
};

// Where an event names an application: the bundle identifier, else the localized name.
inline std::optional<std::string> applicationIdentifier(const RunningApp& app) {
  return app.bundleIdentifier ? app.bundleIdentifier : app.localizedName;
}

// One entry of the window server's window list. Each key may be missing or of another type
// in the system's answer; such a key is absent here.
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

// Bundle identifiers the helper looks up by name.
namespace bundleid {
inline constexpr const char* finder = "com.apple.finder";
inline constexpr const char* dock = "com.apple.dock";
inline constexpr const char* systemSettings = "com.apple.systempreferences";
}  // namespace bundleid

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
  // Every running application with this bundle identifier, in the platform's order.
  virtual std::vector<RunningApp> runningApplications(std::string_view bundleIdentifier) = 0;
  virtual std::optional<RunningApp> application(std::int32_t pid) = 0;

  // This process's own application.
  virtual RunningApp currentApplication() = 0;
  virtual bool isCurrentApplicationActive() = 0;
  // True when activation is cooperative: the active application yields it before another
  // takes it (newer systems); false when activation simply takes the focus.
  virtual bool hasCooperativeActivation() = 0;
  virtual void activate(const RunningApp& app, bool ignoringOtherApps) = 0;
  // Takes the focus for this process.
  virtual void activateCurrentApplication() = 0;
  // Lets `app` take the focus from this process (cooperative activation only).
  virtual void yieldActivation(const RunningApp& app) = 0;

  // Calls `handler` on the main queue each time an application becomes frontmost, until the
  // returned handle is cancelled.
  virtual TaskHandle observeActivations(ActivationHandler handler) = 0;

  // Front to back; nothing when the list cannot be had.
  virtual std::optional<std::vector<WindowInfo>> windowList(WindowListScope scope) = 0;

  virtual bool fileExists(const std::string& path) = 0;
};

}  // namespace corvane::helper
