#pragma once

#include <memory>

#include "helper/core/platform.h"

namespace corvane::helper::atspi {

// The accessibility port over AT-SPI, whatever the display server: nothing when the session
// has no accessibility bus.
std::unique_ptr<HelperPlatform> connectAccessibility(const BackendContext& context);

// Ties the AT-SPI focus to the workspace's frontmost application, when `platform` has both.
void followWorkspace(HelperPlatform& platform);

}  // namespace corvane::helper::atspi
