/*
 * Tells whether the focused element of an application's active window has the terminal role. The
 * process id leads to the application, its windows are tried in order until one is active, and the
 * collection query then finds the focused element in it. A plain false needs an answer from the
 * toolkit; whatever could not be determined comes back as nothing.
 */
#include "platform/linux/atspi_terminal.h"

#include <atspi/atspi.h>

#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/atspi_states.h"

namespace corvane::helper::linuxdesktop {
namespace {

// The focused object under `window`, through the collection interface (one call).
std::optional<AccessibleRef> focusedUnder(AtspiAccessible* window) {
  AtspiCollection* collection = atspi_accessible_get_collection_iface(window);
  if (!collection) return std::nullopt;
  AtspiStateSet* states = atspi_state_set_new(nullptr);
  atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
  AtspiMatchRule* rule = atspi_match_rule_new(
      states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
      ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
  GError* error = nullptr;
  GArray* matches = atspi_collection_get_matches(
      collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
  g_object_unref(rule);
  g_object_unref(states);
  g_object_unref(collection);
  const bool failed = error != nullptr;
  g_clear_error(&error);
  std::optional<AccessibleRef> found;
  // An empty reference records that the query ran; it stays empty when there was no match, while a
  // failed query leaves the optional unset.
  if (!failed) found = AccessibleRef();
  if (matches) {
    if (matches->len > 0 && found)
      found = AccessibleRef::share(g_array_index(matches, AtspiAccessible*, 0));
    for (guint i = 0; i < matches->len; ++i)
      g_object_unref(g_array_index(matches, AtspiAccessible*, i));
    g_array_free(matches, TRUE);
  }
  return found;
}

}  // namespace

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
    // A window that can't be read is only skipped, and the error must be null again before the
    // next call may use it.
    g_clear_error(&error);
    const auto states = window ? LiveStates::read(window.get()) : std::nullopt;
    if (!states || !states->has(ATSPI_STATE_ACTIVE)) continue;
    auto focused = focusedUnder(window.get());
    if (!focused) return std::nullopt;
    // The query worked and nothing in the active window has the focus, so this is a definite no
    // rather than an unknown.
    if (!*focused) return false;
    const AtspiRole role = atspi_accessible_get_role(focused->get(), &error);
    const bool failed = error != nullptr;
    g_clear_error(&error);
    if (failed) return std::nullopt;
    return role == ATSPI_ROLE_TERMINAL;
  }
  return std::nullopt;
}

}  // namespace corvane::helper::linuxdesktop
