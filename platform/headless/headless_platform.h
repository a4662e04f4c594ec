#pragma once

#include <memory>

#include "helper/core/platform.h"

namespace corvane::helper::headless {

// The name the start log gives this backend's ports.
inline constexpr const char* kSource = "aucun";

// Every port of a machine without a desktop; it serves them all, always.
std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context);

}  // namespace corvane::helper::headless
