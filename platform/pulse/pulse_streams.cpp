#include "platform/pulse/pulse_streams.h"

#include <string_view>

namespace corvane::helper::pulse {
namespace {

constexpr std::string_view kPeakDetection = "peaks";
constexpr const char* kStreamMonitor = "stream.monitor";

// PipeWire writes a boolean property as "true" (and reads "1" as true too).
bool isTrue(const char* text) {
  if (!text) return false;
  const std::string_view value = text;
  return value == "true" || value == "1";
}

}  // namespace

bool isLevelMeter(const pa_source_output_info& info) {
  if (info.resample_method && info.resample_method == kPeakDetection) return true;
  return info.proplist && isTrue(pa_proplist_gets(info.proplist, kStreamMonitor));
}

}  // namespace corvane::helper::pulse
