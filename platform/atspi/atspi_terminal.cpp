#include "platform/atspi/atspi_terminal.h"

#include <atspi/atspi.h>

#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/atspi_states.h"

namespace corvane::helper::atspi {

std::optional<bool> focusIsOnTerminal(std::int32_t pid) {
  if (pid <= 0 || !atspi_is_initialized()) return std::nullopt;
  AccessibleRef app = applicationWithPid(pid);
  if (!app) return std::nullopt;
  GError* error = nullptr;
  const gint windows = atspi_accessible_get_child_count(app.get(), &error);
  if (error) {
    g_clear_error(&error);
    return std::nullopt;
  }
  for (gint i = 0; i < windows; ++i) {
    AccessibleRef window =
        AccessibleRef::adopt(atspi_accessible_get_child_at_index(app.get(), i, &error));
    g_clear_error(&error);
    const auto states = window ? LiveStates::read(window.get()) : std::nullopt;
    if (!states || !states->has(ATSPI_STATE_ACTIVE)) continue;
    auto focused = focusedByCollection(window.get());
    if (!focused) return std::nullopt;
    if (!*focused) return false;
    const AtspiRole role = atspi_accessible_get_role(focused->get(), &error);
    const bool failed = error != nullptr;
    g_clear_error(&error);
    if (failed) return std::nullopt;
    return role == ATSPI_ROLE_TERMINAL;
  }
  return std::nullopt;
}

}  // namespace corvane::helper::atspi
