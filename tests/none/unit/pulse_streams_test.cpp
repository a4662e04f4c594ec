/*
 * Checks how a recording stream is told from a mere level meter, using stream descriptions built
 * by hand, so no sound server is needed. Each row varies the resampler name and the stream.monitor
 * property.
 */
#include "platform/pulse/pulse_streams.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvane::helper::pulse {
namespace {

TEST(PulseStreams, LevelMetersAreToldFromRecordingsOnBothSoundServers) {
  struct Case {
    const char* name;
    const char* resampler;
    const char* streamMonitor;  // nullptr: not set
    bool meter;
  };
  // The resampler name peaks is enough by itself. With the name PipeWire the property decides:
  // true or 1 marks a meter, while false, 0 or no property means a recording.
  const Case cases[] = {
      {"PulseAudio meter", "peaks", nullptr, true},
      {"PulseAudio recording", "speex-float-1", nullptr, false},
      {"PulseAudio recording without resampler", nullptr, nullptr, false},
      {"PipeWire meter", "PipeWire", "true", true},
      {"PipeWire meter, numeric flag", "PipeWire", "1", true},
      {"PipeWire recording", "PipeWire", nullptr, false},
      {"PipeWire recording, flag off", "PipeWire", "false", false},
      {"PipeWire recording, flag zero", "PipeWire", "0", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> properties(pa_proplist_new(),
                                                                         pa_proplist_free);
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "recorder");
    if (c.streamMonitor) pa_proplist_sets(properties.get(), "stream.monitor", c.streamMonitor);
    // The info struct only borrows the property list, which the unique_ptr frees at the end of the
    // iteration, after the check.
    pa_source_output_info info{};
    info.resample_method = c.resampler;
    info.proplist = properties.get();
    EXPECT_EQ(isLevelMeter(info), c.meter) << c.name;
  }
}

}  // namespace
}  // namespace corvane::helper::pulse
