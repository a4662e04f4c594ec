#pragma once

#include <functional>

#include "common/main_queue.h"
#include "helper/context/context_service.h"
#include "helper/context/observation_service.h"
#include "helper/core/commands.h"
#include "helper/core/ipc.h"
#include "helper/core/platform.h"
#include "helper/keyboard/keyboard_service.h"
#include "helper/paste/paste_service.h"
#include "helper/protocol/event_sink.h"
#include "helper/watchers/accessibility_probe.h"
#include "helper/watchers/audio_service.h"
#include "helper/watchers/screen_service.h"
#include "helper/watchers/settings_window_service.h"
#include "helper/watchers/web_access_service.h"

namespace corvane::helper {

inline constexpr const char* kUntrustedMessage =
    "Permission d'Accessibilité absente — surveillance clavier inactive";
// Accessibility is trusted, but this desktop offers no way to watch the shortcut keys.
inline constexpr const char* kKeysUnwatchableMessage =
    "Surveillance clavier impossible sur ce bureau — raccourcis inactifs";
inline constexpr const char* kUnknownRequestPrefix = "Requête inconnue : ";
// The log right after `ready`: which system serves each port.
std::string portSourcesMessage(const PortSources& sources);

// The composition root: builds every service once, brings the helper up in its fixed order
// and routes each request to its service.
class HelperApp {
 public:
  using ExitFunction = std::function<void()>;

  HelperApp(MainQueue& mainQueue, Clock& clock, EventSink& events, HelperPlatform& platform,
            ExitFunction exitProcess);

  // Installs the request and parent-gone handlers on the channel, then starts it.
  void connect(IPC& ipc);
  // Reads accessibility trust and whether keys may be watched, starts what each allows (the
  // keyboard, web accessibility), starts the probe and announces readiness, then logs which
  // system serves each port.
  void announce();

  void dispatch(const HelperRequest& request);
  void run(const Command& command);
  void shutdown();
  void parentGone();

  bool trustedAtLaunch() const { return trusted_; }
  KeyboardService& keyboard() { return keyboard_; }
  AccessibilityProbe& probe() { return probe_; }

 private:
  struct Runner;

  EventSink& events_;
  ExitFunction exitProcess_;
  PortSources sources_;
  bool trusted_ = false;

  KeyboardService keyboard_;
  PasteService paste_;
  ContextService context_;
  ObservationService observation_;
  AudioService audio_;
  AccessibilityProbe probe_;
  ScreenService screen_;
  SettingsWindowService settingsWindow_;
  WebAccessService webAccess_;
};

}  // namespace corvane::helper
