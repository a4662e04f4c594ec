#pragma once

#include <optional>

#include "helper/system/accessibility.h"
#include "helper/system/running_app.h"

namespace corvane::helper::macos {

// Seconds allowed to each accessibility read of the full-screen question.
inline constexpr double frontWindowReadTimeout = 0.25;

// Whether the focused window of `front` is in full-screen mode, as the macOS window tells its
// accessibility: false without trust, without a frontmost application, or when the window or
// its attribute cannot be read.
bool focusedWindowIsFullScreen(Accessibility& accessibility,
                               const std::optional<RunningApp>& front);

}  // namespace corvane::helper::macos
