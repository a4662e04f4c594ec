#pragma once

#include <cstdint>

namespace corvane::helper {

// Reads the text around the cursor. The capture comes with its own change; until then the
// service only holds the operation the dispatcher calls.
class ContextService {
 public:
  void capture(std::int64_t requestId, std::int64_t maxChars, bool rich);
};

}  // namespace corvane::helper
