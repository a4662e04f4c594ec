#include "helper/context/context_service.h"

namespace corvane::helper {

void ContextService::capture(std::int64_t, std::int64_t, bool) {}

}  // namespace corvane::helper
