#pragma once

#include <memory>

#include "helper/core/platform.h"

namespace corvane::helper::headless {

// Every port of a machine without a desktop; it serves them all, always.
std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context);

}  // namespace corvane::helper::headless
