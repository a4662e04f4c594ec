// Where the keyboard focus is when no focus event told it: the focused element of the
// active window, asked of each application on the bus.
#include <vector>

#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/atspi_names.h"
#include "platform/linux/atspi_states.h"

namespace corvane::helper::linuxdesktop {
namespace {

// Bounds the walk of a toolkit without the collection interface.
constexpr int kMaxWalkedElements = 4000;

// A failed count gives an empty list, so callers can't tell a failing parent from a childless one.
// A failure part way keeps the children read so far.
std::vector<AccessibleRef> childrenOf(AtspiAccessible* parent) {
  std::vector<AccessibleRef> children;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(parent, &error);
  if (error) {
    g_clear_error(&error);
    return children;
  }
  for (gint i = 0; i < count; ++i) {
    auto child = AccessibleRef::adopt(atspi_accessible_get_child_at_index(parent, i, &error));
    if (error) {
      g_clear_error(&error);
      break;  // a failing application answers no further question in time either
    }
    if (child) children.push_back(std::move(child));
  }
  return children;
}

// States that can't be read count as the state being absent, so a failing object is passed over.
bool hasState(AtspiAccessible* object, AtspiStateType state) {
  const auto states = LiveStates::read(object);
  return states && states->has(state);
}

// One call where the toolkit offers it.
std::optional<AccessibleRef> focusedByCollection(AtspiAccessible* window) {
  // The result has three forms: nothing when the interface is missing or the query failed, which
  // sends the caller to the walk; an empty reference when the query ran and matched no element;
  // otherwise the focused element.
  AtspiCollection* collection = atspi_accessible_get_collection_iface(window);
  if (!collection) return std::nullopt;
  AtspiStateSet* wanted = atspi_state_set_new(nullptr);
  atspi_state_set_add(wanted, ATSPI_STATE_FOCUSED);
  AtspiMatchRule* rule = atspi_match_rule_new(
      wanted, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
      ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
  GError* error = nullptr;
  GArray* matches = atspi_collection_get_matches(
      collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
  g_object_unref(rule);
  g_object_unref(wanted);
  g_object_unref(collection);
  if (error || !matches) {
    g_clear_error(&error);
    if (matches) g_array_free(matches, TRUE);
    return std::nullopt;
  }
  AccessibleRef found;
  // Freeing the array doesn't drop the references its elements carry, so each is released here.
  // The first match is shared before that release and so outlives it.
  for (guint i = 0; i < matches->len; ++i) {
    AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
    if (!found && match) found = AccessibleRef::share(match);
    if (match) g_object_unref(match);
  }
  g_array_free(matches, TRUE);
  return found;
}

// Depth first from the window's children, last child first; the window itself is not tested. The
// limit counts elements taken off the list, not those still waiting on it.
AccessibleRef focusedByWalk(AtspiAccessible* window) {
  std::vector<AccessibleRef> pending = childrenOf(window);
  for (int visited = 0; !pending.empty() && visited < kMaxWalkedElements; ++visited) {
    AccessibleRef next = std::move(pending.back());
    pending.pop_back();
    if (hasState(next.get(), ATSPI_STATE_FOCUSED)) return next;
    for (auto& child : childrenOf(next.get())) pending.push_back(std::move(child));
  }
  return {};
}

}  // namespace

// The flag is only ever set to true here, so the caller must clear it beforehand. True with an
// empty result means an active window was met but no focused element was found in it.
AccessibleRef AtspiAccessibility::focusedInActiveWindow(bool& activeWindowSeen) {
  AccessibleRef desktop = AccessibleRef::adopt(atspi_get_desktop(0));
  for (const AccessibleRef& app : childrenOf(desktop.get())) {
    limitCache(app.get());
    for (const AccessibleRef& window : childrenOf(app.get())) {
      if (!hasState(window.get(), ATSPI_STATE_ACTIVE)) continue;
      activeWindowSeen = true;
      // An empty answer from the collection is final for this window: the search moves on to the
      // next one without walking the tree.
      if (auto found = focusedByCollection(window.get())) {
        if (*found) return std::move(*found);
        continue;
      }
      if (AccessibleRef found = focusedByWalk(window.get())) return found;
    }
  }
  return {};
}

}  // namespace corvane::helper::linuxdesktop
