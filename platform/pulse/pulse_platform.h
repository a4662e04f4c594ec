#pragma once

#include <memory>

#include "helper/core/platform.h"

namespace corvane::helper::pulse {

// The sound server's port: audio ducking when a PulseAudio server (or PipeWire's) answers,
// with or without a display; nothing otherwise.
std::unique_ptr<HelperPlatform> connectPulseAudio(const BackendContext& context);

}  // namespace corvane::helper::pulse
