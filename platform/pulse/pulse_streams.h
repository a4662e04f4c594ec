#pragma once

#include <pulse/pulseaudio.h>

namespace corvane::helper::pulse {

// A level meter's recording (a volume control showing peaks), not someone using the
// microphone. PulseAudio shows one by its peak-detection resampler; PipeWire's PulseAudio
// service reports its own name as every stream's resampler and marks meters with the
// "stream.monitor" property instead.
bool isLevelMeter(const pa_source_output_info& info);

}  // namespace corvane::helper::pulse
