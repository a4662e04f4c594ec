/*
 * Takes both ids from POSIX at the time of the call; the parent id changes if the parent exits.
 */
#include "helper/watchers/process_ids.h"

#include <unistd.h>

namespace corvane::helper {

ProcessIds currentProcessIds() {
  return {static_cast<std::int32_t>(::getpid()), static_cast<std::int32_t>(::getppid())};
}

}  // namespace corvane::helper
