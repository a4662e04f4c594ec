#include "tests/support/recording_key_synthesis.h"

#include <algorithm>
#include <cmath>

namespace corvane::testing {

std::ostream& operator<<(std::ostream& out, const PostedKey& key) {
  return out << "{" << key.atMs << " ms, key " << key.keyCode << (key.down ? " down" : " up")
             << ", flags 0x" << std::hex << key.flags << std::dec << "}";
}

RecordingKeySynthesis::RecordingKeySynthesis(const Clock& clock)
    : clock_(clock), start_(clock.monotonicSeconds()) {}

std::uint64_t RecordingKeySynthesis::heldModifiers() {
  ++flagReads;
  return heldFlags;
}

bool RecordingKeySynthesis::play(std::span<const helper::KeyStep> keys) {
  if (!std::ranges::all_of(keys, [this](const auto& step) { return canType(step.keyCode); }))
    return false;
  for (const helper::KeyStep& step : keys) {
    PostedKey key{std::llround((clock_.monotonicSeconds() - start_) * 1000.0), step.keyCode,
                  step.down, step.flags};
    posted.push_back(key);
    if (onPost) onPost(key);
  }
  return true;
}

}  // namespace corvane::testing
