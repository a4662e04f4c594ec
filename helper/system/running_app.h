#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::helper {

// A running application as the desktop describes it.
struct RunningApp {
  std::int32_t pid = 0;
  // The desktop's own application id: what events name the application by, and what its
  // application catalogue knows it by.
  std::optional<std::string> id;
  // Display name.
  std::optional<std::string> localizedName;
  // Where the application's bundle is on disk, on desktops that have bundles. Read only by
  // that desktop's catalogue; the services never look at it.
  std::optional<std::string> bundlePath;

  bool operator==(const RunningApp&) const = default;
};

// Where an event names an application: its id, else its display name.
inline std::optional<std::string> applicationIdentifier(const RunningApp& app) {
  return app.id ? app.id : app.localizedName;
}

}  // namespace corvane::helper
