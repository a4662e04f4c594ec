#include "platform/atspi/atspi_tree.h"

#include "platform/atspi/atspi_names.h"

namespace corvane::helper::atspi {

bool timedOut(const GError* error) {
  return codeForError(error) == axcode::cannotComplete;
}

std::vector<AccessibleRef> childrenOf(AtspiAccessible* parent, bool* timeout) {
  std::vector<AccessibleRef> children;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(parent, &error);
  if (error) {
    if (timeout && timedOut(error)) *timeout = true;
    g_clear_error(&error);
    return children;
  }
  for (gint i = 0; i < count; ++i) {
    auto child = AccessibleRef::adopt(atspi_accessible_get_child_at_index(parent, i, &error));
    if (error) {
      if (timeout && timedOut(error)) *timeout = true;
      g_clear_error(&error);
      break;  // a failing application answers no further question in time either
    }
    if (child) children.push_back(std::move(child));
  }
  return children;
}

}  // namespace corvane::helper::atspi
