#include "platform/gnome/gnome_workspace.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/atspi_status.h"
#include "platform/atspi/atspi_tree.h"

namespace corvane::helper::gnome {
namespace {

using atspi::AccessibleRef;

constexpr const char* kWindowEvents[] = {"window:activate", "window:deactivate"};

bool isActive(AtspiAccessible* object) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  if (!states) return false;
  const bool active = atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
  g_object_unref(states);
  return active;
}

// `timeout` is set when the application did not answer in time. libatspi answers a name it
// got no reply for with an empty one and no error: a read that lasted the whole call timeout
// is taken for one that got no answer.
std::optional<RunningApp> appOf(AtspiAccessible* app, bool* timeout = nullptr) {
  GError* error = nullptr;
  const guint pid = atspi_accessible_get_process_id(app, &error);
  const gint64 asked = g_get_monotonic_time();
  gchar* name = error ? nullptr : atspi_accessible_get_name(app, &error);
  const double waited = static_cast<double>(g_get_monotonic_time() - asked) / G_USEC_PER_SEC;
  if (timeout && ((error && atspi::timedOut(error)) ||
                  waited >= atspi::AtspiAccessibility::kDefaultTimeoutSeconds))
    *timeout = true;
  g_clear_error(&error);
  if (pid == 0) {
    g_free(name);
    return std::nullopt;
  }
  RunningApp result{static_cast<std::int32_t>(pid), std::nullopt, std::nullopt, std::nullopt};
  if (name && *name) {
    result.id = name;
    result.localizedName = name;
  }
  g_free(name);
  return result;
}

// Every application on the bus, in the registry's order.
std::vector<AccessibleRef> applications() {
  auto desktop = AccessibleRef::adopt(atspi_get_desktop(0));
  if (!desktop) return {};
  return atspi::childrenOf(desktop.get());
}

}  // namespace

std::unique_ptr<GnomeWorkspace> GnomeWorkspace::connect(MainQueue& mainQueue, GMainContext* context,
                                                        std::shared_ptr<GDBusConnection> bus) {
  if (!atspi::A11yStatus::connect(std::move(bus))) return nullptr;
  // libatspi keeps one connection per process, shared with the accessibility port.
  if (!atspi_is_initialized() && atspi_init() > 1) return nullptr;
  atspi_set_main_context(context);
  // A hung application would otherwise hold each call for libatspi's own 25 s; the
  // accessibility port applies the same bound when it comes.
  atspi_set_timeout(static_cast<int>(atspi::AtspiAccessibility::kDefaultTimeoutSeconds * 1000), -1);
  std::unique_ptr<GnomeWorkspace> self(new GnomeWorkspace(mainQueue));
  self->listener_ = atspi_event_listener_new(onWindowEvent, self.get(), nullptr);
  for (const char* event : kWindowEvents)
    atspi_event_listener_register(self->listener_, event, nullptr);
  return self;
}

GnomeWorkspace::GnomeWorkspace(MainQueue& mainQueue) : observers_(mainQueue) {}

GnomeWorkspace::~GnomeWorkspace() {
  if (!listener_) return;
  for (const char* event : kWindowEvents)
    atspi_event_listener_deregister(listener_, event, nullptr);
  g_object_unref(listener_);
}

void GnomeWorkspace::onWindowEvent(AtspiEvent* event, void* self) {
  auto* workspace = static_cast<GnomeWorkspace*>(self);
  // An application that sends events answers again.
  if (event && event->source)
    workspace->unresponsive_.answered(AccessibleRef::share(event->source).identity().first);
  workspace->observers_.check([workspace] { return workspace->frontmostApplication(); });
  if (event) g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Each walk of the bus leaves out the applications that did not answer in time lately: a hung
// one would cost every question about the front application its timeout.
std::optional<RunningApp> GnomeWorkspace::frontmostApplication() {
  for (const auto& app : applications()) {
    const std::string bus = app.identity().first;
    if (unresponsive_.skips(bus)) continue;
    bool timeout = false;
    for (const auto& window : atspi::childrenOf(app.get(), &timeout))
      if (isActive(window.get())) return appOf(app.get());
    if (timeout) unresponsive_.timedOut(bus);
  }
  return std::nullopt;
}

std::vector<RunningApp> GnomeWorkspace::runningApplications(std::string_view id) {
  std::vector<RunningApp> found;
  for (const auto& app : applications()) {
    const std::string bus = app.identity().first;
    if (unresponsive_.skips(bus)) continue;
    bool timeout = false;
    if (auto running = appOf(app.get(), &timeout); running && running->id == id)
      found.push_back(*running);
    if (timeout) unresponsive_.timedOut(bus);
  }
  return found;
}

std::optional<RunningApp> GnomeWorkspace::application(std::int32_t pid) {
  if (pid == ::getpid()) return currentApplication();
  if (auto app = atspi::applicationWithPid(pid)) return appOf(app.get());
  return std::nullopt;
}

RunningApp GnomeWorkspace::currentApplication() {
  return RunningApp{::getpid(), std::nullopt, std::nullopt, std::nullopt};
}

TaskHandle GnomeWorkspace::observeActivations(ActivationHandler handler) {
  return observers_.add(std::move(handler), [this] { return frontmostApplication(); });
}

}  // namespace corvane::helper::gnome
