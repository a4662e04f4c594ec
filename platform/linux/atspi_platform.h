#pragma once

#include <memory>

#include "helper/core/platform.h"

namespace corvane::helper::linuxdesktop {

// The accessibility port over AT-SPI, whatever the display server: nothing when the session
// has no accessibility bus.
std::unique_ptr<HelperPlatform> connectAccessibility(const BackendContext& context);

}  // namespace corvane::helper::linuxdesktop
