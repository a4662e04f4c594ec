#include "platform/atspi/atspi_unresponsive.h"

namespace corvane::helper::atspi {

bool UnresponsiveApps::skips(const std::string& bus) {
  auto found = since_.find(bus);
  if (found == since_.end()) return false;
  if (g_get_monotonic_time() - found->second < kRetrySeconds * G_USEC_PER_SEC) return true;
  since_.erase(found);  // asked again; a timeout puts it back
  return false;
}

}  // namespace corvane::helper::atspi
