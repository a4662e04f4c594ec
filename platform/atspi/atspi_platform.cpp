#include "platform/atspi/atspi_platform.h"

#include <atspi/atspi.h>

#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/atspi_status.h"
#include "platform/desktop_connections.h"

namespace corvane::helper::atspi {

std::unique_ptr<HelperPlatform> connectAccessibility(const BackendContext& context) {
  auto status = A11yStatus::connect(context.connections->sessionBus());
  if (!status) return nullptr;
  // libatspi keeps one connection per process; a second connector call reuses it.
  if (!atspi_is_initialized() && atspi_init() > 1) return nullptr;
  atspi_set_main_context(context.mainContext);
  auto platform = std::make_unique<HelperPlatform>();
  platform->accessibility = std::make_unique<AtspiAccessibility>(std::move(status));
  platform->sources.accessibility = "AT-SPI";
  return platform;
}

void followWorkspace(HelperPlatform& platform) {
  auto* atspi = dynamic_cast<AtspiAccessibility*>(platform.accessibility.get());
  if (!atspi || !platform.workspace) return;
  // The platform owns both; its workspace outlives every call the accessibility port serves.
  atspi->followFrontmost([workspace = platform.workspace.get()]() -> std::optional<std::int32_t> {
    auto front = workspace->frontmostApplication();
    if (!front || front->pid < 1) return std::nullopt;
    return front->pid;
  });
}

}  // namespace corvane::helper::atspi

#if defined(__SANITIZE_ADDRESS__)
// libatspi leaks a string of some events it dispatches while a call waits for its answer (seen
// with window events, on GNOME). Its frames are only seen with the slow unwinder (it is built
// without frame pointers), which the suppression needs.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libatspi.so\n";
}
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
#endif
