#pragma once

#include <cstdint>
#include <string>

namespace corvane::helper {

// Watches the user's corrections after an insertion. The observation comes with its own
// change; until then the service only holds the operations the dispatcher calls.
class ObservationService {
 public:
  void observe(const std::string& pastedText, std::int64_t timeoutMs);
  void cancel();
};

}  // namespace corvane::helper
