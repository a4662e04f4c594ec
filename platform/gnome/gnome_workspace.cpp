#include "platform/gnome/gnome_workspace.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/atspi_status.h"

namespace corvane::helper::gnome {
namespace {

using linuxdesktop::AccessibleRef;

constexpr const char* kWindowEvents[] = {"window:activate", "window:deactivate"};

std::vector<AccessibleRef> childrenOf(AtspiAccessible* parent) {
  std::vector<AccessibleRef> children;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(parent, &error);
  for (gint i = 0; !error && i < count; ++i) {
    auto child = AccessibleRef::adopt(atspi_accessible_get_child_at_index(parent, i, &error));
    if (child) children.push_back(std::move(child));
  }
  g_clear_error(&error);
  return children;
}

bool isActive(AtspiAccessible* object) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  if (!states) return false;
  const bool active = atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
  g_object_unref(states);
  return active;
}

std::optional<RunningApp> appOf(AtspiAccessible* app) {
  GError* error = nullptr;
  const guint pid = atspi_accessible_get_process_id(app, &error);
  gchar* name = error ? nullptr : atspi_accessible_get_name(app, &error);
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
  return childrenOf(desktop.get());
}

}  // namespace

std::unique_ptr<GnomeWorkspace> GnomeWorkspace::connect(MainQueue& mainQueue,
                                                        GMainContext* context) {
  if (!linuxdesktop::A11yStatus::connect()) return nullptr;
  // libatspi keeps one connection per process, shared with the accessibility port.
  if (!atspi_is_initialized() && atspi_init() > 1) return nullptr;
  atspi_set_main_context(context);
  // A hung application would otherwise hold each call for libatspi's own 25 s; the
  // accessibility port applies the same bound when it comes.
  atspi_set_timeout(
      static_cast<int>(linuxdesktop::AtspiAccessibility::kDefaultTimeoutSeconds * 1000), -1);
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
  workspace->observers_.check([workspace] { return workspace->frontmostApplication(); });
  if (event) g_boxed_free(ATSPI_TYPE_EVENT, event);
}

std::optional<RunningApp> GnomeWorkspace::frontmostApplication() {
  for (const auto& app : applications())
    for (const auto& window : childrenOf(app.get()))
      if (isActive(window.get())) return appOf(app.get());
  return std::nullopt;
}

std::vector<RunningApp> GnomeWorkspace::runningApplications(std::string_view id) {
  std::vector<RunningApp> found;
  for (const auto& app : applications())
    if (auto running = appOf(app.get()); running && running->id == id) found.push_back(*running);
  return found;
}

std::optional<RunningApp> GnomeWorkspace::application(std::int32_t pid) {
  if (pid == ::getpid()) return currentApplication();
  if (auto app = linuxdesktop::applicationWithPid(pid)) return appOf(app.get());
  return std::nullopt;
}

RunningApp GnomeWorkspace::currentApplication() {
  return RunningApp{::getpid(), std::nullopt, std::nullopt, std::nullopt};
}

TaskHandle GnomeWorkspace::observeActivations(ActivationHandler handler) {
  return observers_.add(std::move(handler), [this] { return frontmostApplication(); });
}

}  // namespace corvane::helper::gnome
