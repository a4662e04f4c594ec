#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "common/main_queue.h"
#include "helper/keyboard/event_tap.h"
#include "helper/paste/key_synthesis.h"
#include "helper/paste/pasteboard.h"
#include "helper/system/accessibility.h"
#include "helper/system/workspace.h"
#include "helper/watchers/audio_system.h"
#include "helper/watchers/process_ids.h"

typedef struct _GMainContext GMainContext;

namespace corvane::helper {

class DesktopConnections;

// The system that serves each port, as the start log names it; empty where none was named.
struct PortSources {
  std::string eventTap;
  std::string keySynthesis;
  std::string pasteboard;
  std::string workspace;
  std::string accessibility;
  std::string audio;

  bool operator==(const PortSources&) const = default;
};

// The system the helper runs on: one implementation of every port.
struct HelperPlatform {
  std::unique_ptr<Accessibility> accessibility;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<AudioSystem> audio;
  ProcessIds processIds = currentProcessIds();
  std::unique_ptr<EventTap> eventTap;
  std::unique_ptr<Pasteboard> pasteboard;
  std::unique_ptr<KeySynthesis> keySynthesis;
  PortSources sources;
};

// What a backend attaches to: the main queue its callbacks are delivered on, and the GLib
// context that runs that queue, for the backend's own sources (a display connection, a bus).
struct BackendContext {
  MainQueue& mainQueue;
  GMainContext* mainContext;
  // The connections the connectors of one selection share (platform/desktop_connections.h);
  // the selector sets it for the connectors it runs.
  DesktopConnections* connections = nullptr;
};

// Opens one desktop's systems. Returns nothing when that desktop is absent; otherwise the ports
// it can serve, leaving empty those whose system is missing, for the next connector to fill.
using HelperConnector = std::function<std::unique_ptr<HelperPlatform>(const BackendContext&)>;

// Tries `desktops` in order, each port taken from the first connector that serves it; whatever
// no desktop serves is answered by the headless backend, which is always tried last.
std::unique_ptr<HelperPlatform> selectHelperPlatform(std::span<const HelperConnector> desktops,
                                                     const BackendContext& context);

// The selector over the desktops this build knows.
std::unique_ptr<HelperPlatform> makeHelperPlatform(const BackendContext& context);

}  // namespace corvane::helper
