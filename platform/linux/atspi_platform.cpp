#include "platform/linux/atspi_platform.h"

#include <atspi/atspi.h>

#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/atspi_status.h"

namespace corvane::helper::linuxdesktop {

std::unique_ptr<HelperPlatform> connectAccessibility(const BackendContext& context) {
  auto status = A11yStatus::connect();
  if (!status) return nullptr;
  // libatspi keeps one connection per process; a second connector call reuses it.
  if (!atspi_is_initialized() && atspi_init() > 1) return nullptr;
  atspi_set_main_context(context.mainContext);
  auto platform = std::make_unique<HelperPlatform>();
  platform->accessibility = std::make_unique<AtspiAccessibility>(std::move(status));
  return platform;
}

}  // namespace corvane::helper::linuxdesktop

#if defined(__SANITIZE_ADDRESS__)
// libatspi keeps the objects and events it has seen for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libatspi.so\n";
}
#endif
