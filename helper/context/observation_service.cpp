#include "helper/context/observation_service.h"

namespace corvane::helper {

void ObservationService::observe(const std::string&, std::int64_t) {}

void ObservationService::cancel() {}

}  // namespace corvane::helper
