// Where the keyboard focus is: the element that last gained it, while it still has it in the
// active window of the frontmost application; otherwise the focused element of that window,
// asked of the frontmost application (or, when the window system cannot name it, of every
// application on the bus within one time budget).
#include <glib.h>

#include <algorithm>
#include <vector>

#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/atspi_names.h"
#include "platform/atspi/atspi_states.h"
#include "platform/atspi/atspi_tree.h"

namespace corvane::helper::atspi {
namespace {

// Bounds the walk of a toolkit without the collection interface.
constexpr int kMaxWalkedElements = 4000;
// Bounds the climb from an element to its window.
constexpr int kMaxDepth = 256;

bool hasState(AtspiAccessible* object, AtspiStateType state) {
  const auto states = LiveStates::read(object);
  return states && states->has(state);
}

std::optional<std::int32_t> processOf(AtspiAccessible* object) {
  GError* error = nullptr;
  const guint pid = atspi_accessible_get_process_id(object, &error);
  if (error) {
    g_clear_error(&error);
    return std::nullopt;
  }
  return static_cast<std::int32_t>(pid);
}

// The top-level window holding `object` (the ancestor whose parent is the application).
AccessibleRef windowOf(AtspiAccessible* object) {
  AccessibleRef current = AccessibleRef::share(object);
  for (int depth = 0; current && depth < kMaxDepth; ++depth) {
    GError* error = nullptr;
    AccessibleRef parent = AccessibleRef::adopt(atspi_accessible_get_parent(current.get(), &error));
    if (error || !parent) {
      g_clear_error(&error);
      return {};
    }
    const AtspiRole role = atspi_accessible_get_role(parent.get(), &error);
    if (error) {
      g_clear_error(&error);
      return {};
    }
    if (role == ATSPI_ROLE_APPLICATION) return current;
    current = std::move(parent);
  }
  return {};
}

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

AccessibleRef focusedIn(AtspiAccessible* window) {
  if (auto found = focusedByCollection(window)) return std::move(*found);
  return focusedByWalk(window);
}

}  // namespace

std::optional<AccessibleRef> focusedByCollection(AtspiAccessible* window) {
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
  for (guint i = 0; i < matches->len; ++i) {
    AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
    if (!found && match) found = AccessibleRef::share(match);
    if (match) g_object_unref(match);
  }
  g_array_free(matches, TRUE);
  return found;
}

AtspiAccessibility::LookupBudget::LookupBudget(int callTimeoutMs)
    : callTimeoutMs_(callTimeoutMs),
      deadline_(g_get_monotonic_time() +
                static_cast<gint64>(kLookupBudgetSeconds * G_USEC_PER_SEC)) {}

bool AtspiAccessibility::LookupBudget::spent() const {
  return g_get_monotonic_time() >= deadline_;
}

void AtspiAccessibility::LookupBudget::boundNextCalls() const {
  const gint64 leftMs = (deadline_ - g_get_monotonic_time()) / 1000;
  const int ms = static_cast<int>(std::clamp<gint64>(leftMs, 1, callTimeoutMs_));
  atspi_set_timeout(ms, -1);
  LiveStates::setCallTimeoutMs(ms);
}

AXResult AtspiAccessibility::focusedElement() {
  const std::optional<std::int32_t> front = frontmost_ ? frontmost_() : std::nullopt;
  if (lastFocused_ && stillFocused(lastFocused_.get(), front))
    return {axcode::success, wrap(lastFocused_)};
  LookupBudget budget(callTimeoutMs_);
  Lookup found = front ? focusedInApplication(*front, budget) : focusedInAnyActiveWindow(budget);
  // The calls after the lookup run under their own handle's timeout again.
  atspi_set_timeout(callTimeoutMs_, -1);
  LiveStates::setCallTimeoutMs(callTimeoutMs_);
  lastFocused_ = std::move(found.element);
  if (lastFocused_) return {axcode::success, wrap(lastFocused_)};
  // Without an active window on the bus, the focus is in an application the bus does not see
  // (a toolkit without the bridge): that nothing is focused is then unknown, not known.
  return {found.activeWindowSeen ? axcode::noValue : axcode::failure, {}};
}

// Some toolkits (browsers) keep the focused state in windows that are no longer active.
bool AtspiAccessibility::stillFocused(AtspiAccessible* object, std::optional<std::int32_t> front) {
  // libatspi's cached states lag until the main loop handles the focus events; ask.
  const auto states = LiveStates::read(object);
  if (!states || !states->has(ATSPI_STATE_FOCUSED) || states->has(ATSPI_STATE_DEFUNCT))
    return false;
  if (front && processOf(object) != front) return false;
  AccessibleRef window = windowOf(object);
  return window && hasState(window.get(), ATSPI_STATE_ACTIVE);
}

AtspiAccessibility::Lookup AtspiAccessibility::focusedInApplication(std::int32_t pid,
                                                                    const LookupBudget& budget) {
  budget.boundNextCalls();
  AccessibleRef app = findApplication(pid);
  // Not on the bus, or just timed out: where its focus is cannot be told.
  if (!app || unresponsive_.skips(app.identity().first)) return {};
  return focusedInActiveWindows(app.get(), budget);
}

AtspiAccessibility::Lookup AtspiAccessibility::focusedInActiveWindows(AtspiAccessible* app,
                                                                      const LookupBudget& budget) {
  Lookup result;
  budget.boundNextCalls();
  const std::string bus = AccessibleRef::share(app).identity().first;
  bool timeout = false;
  for (const AccessibleRef& window : childrenOf(app, &timeout)) {
    if (budget.spent()) break;
    budget.boundNextCalls();
    const auto states = LiveStates::read(window.get());
    if (!states) {
      timeout = true;
      break;
    }
    if (!states->has(ATSPI_STATE_ACTIVE)) continue;
    result.activeWindowSeen = true;
    if ((result.element = focusedIn(window.get()))) break;
  }
  if (timeout) unresponsive_.timedOut(bus);
  return result;
}

AtspiAccessibility::Lookup AtspiAccessibility::focusedInAnyActiveWindow(
    const LookupBudget& budget) {
  Lookup result;
  budget.boundNextCalls();
  AccessibleRef desktop = AccessibleRef::adopt(atspi_get_desktop(0));
  for (const AccessibleRef& app : childrenOf(desktop.get())) {
    if (budget.spent()) break;
    if (unresponsive_.skips(app.identity().first)) continue;
    limitCache(app.get());
    Lookup found = focusedInActiveWindows(app.get(), budget);
    result.activeWindowSeen = result.activeWindowSeen || found.activeWindowSeen;
    if (found.element) {
      result.element = std::move(found.element);
      break;
    }
  }
  return result;
}

void AtspiAccessibility::focusGained(AtspiAccessible* source) {
  lastFocused_ = AccessibleRef::share(source);
  // An application that sends events answers again.
  unresponsive_.answered(lastFocused_.identity().first);
}

}  // namespace corvane::helper::atspi
