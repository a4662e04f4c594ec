#pragma once

#include <memory>

#include "helper/core/platform.h"

namespace corvane::helper::x11 {

// The Linux desktop's ports: with an X display, the keyboard tap, key synthesis and the
// workspace; the rest is left for the next connector. Nothing without a display.
std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context);

}  // namespace corvane::helper::x11
