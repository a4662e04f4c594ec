#pragma once

#include <cstdint>
#include <set>

namespace corvane::helper {

// Lowers other audio while the host records. Ducking comes with its own change; until then
// the service only holds the operations the dispatcher calls.
class AudioService {
 public:
  void setDucked(bool enabled, float level, float rampSeconds, double delaySeconds,
                 const std::set<std::int32_t>& ownPids);
  void restore();
};

}  // namespace corvane::helper
