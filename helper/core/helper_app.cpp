#include "helper/core/helper_app.h"

namespace corvane::helper {

HelperApp::HelperApp(MainQueue& mainQueue, Clock& clock, EventSink& events,
                     HelperPlatform& platform, ExitFunction exitProcess)
    : events_(events),
      exitProcess_(std::move(exitProcess)),
      sources_(platform.sources),
      keyboard_(mainQueue, clock, events, *platform.accessibility, *platform.eventTap),
      paste_(mainQueue, clock, events, *platform.accessibility, *platform.workspace,
             *platform.pasteboard, *platform.keySynthesis),
      context_(events, *platform.accessibility, *platform.workspace),
      observation_(mainQueue, clock, events, *platform.accessibility, *platform.workspace),
      audio_(mainQueue, events, *platform.audio, *platform.workspace),
      probe_(mainQueue, events, *platform.accessibility, *platform.workspace, keyboard_),
      screen_(mainQueue, events, *platform.workspace),
      settingsWindow_(mainQueue, events, *platform.workspace),
      webAccess_(events, *platform.accessibility, *platform.workspace, platform.processIds) {
  keyboard_.reportToProbe = [this] { probe_.emit(false); };
}

void HelperApp::connect(IPC& ipc) {
  ipc.onRequest = [this](const HelperRequest& request) { dispatch(request); };
  ipc.onParentGone = [this] { parentGone(); };
  ipc.start();
}

std::string portSourcesMessage(const PortSources& s) {
  return "Systèmes — raccourcis : " + s.eventTap + ", frappe : " + s.keySynthesis +
         ", presse-papier : " + s.pasteboard + ", fenêtres : " + s.workspace +
         ", accessibilité : " + s.accessibility + ", son : " + s.audio;
}

void HelperApp::announce() {
  trusted_ = keyboard_.isTrusted();
  const bool keysAvailable = keyboard_.mayWatchKeyboard();
  events_.send(ev::AccessibilityStatus{trusted_});
  // Keys and accessibility may come from different systems: each starts what it allows.
  if (keysAvailable)
    keyboard_.start();
  else
    events_.log(level::warn, trusted_ ? kKeysUnwatchableMessage : kUntrustedMessage);
  if (trusted_) webAccess_.start();
  probe_.start();
  events_.send(ev::Ready{std::string(helperVersion)});
  // Not one of the fixed start events, which `ready` closes.
  if (sources_ != PortSources{}) events_.log(level::info, portSourcesMessage(sources_));
}

void HelperApp::dispatch(const HelperRequest& request) {
  run(route(request));
}

struct HelperApp::Runner {
  HelperApp& app;

  void operator()(const cmd::UpdateShortcuts& c) const {
    app.keyboard_.updateShortcuts(c.shortcuts, c.holdMs, c.doubleTapMs);
  }
  void operator()(const cmd::CaptureKey& c) const { app.keyboard_.setCapture(c.enabled); }
  void operator()(const cmd::GetAccessibilityStatus&) const { sendStatus(); }
  void operator()(const cmd::RequestAccessibilityPermission&) const {
    app.keyboard_.requestPermission();
    sendStatus();
  }
  void operator()(const cmd::ProbeAccessibility&) const { app.probe_.emit(true); }
  void operator()(const cmd::PasteText& c) const { app.paste_.paste(c.text, c.restoreClipboard); }
  void operator()(const cmd::ObserveEdits& c) const {
    app.observation_.observe(c.pastedText, c.timeoutMs);
  }
  void operator()(const cmd::CancelObserveEdits&) const { app.observation_.cancel(); }
  void operator()(const cmd::GetContext& c) const {
    app.context_.capture(c.requestId, c.maxChars, c.rich);
  }
  void operator()(const cmd::SetAudioDucked& c) const {
    app.audio_.setDucked(c.enabled, c.level, c.rampSeconds, c.delaySeconds, c.ownPids);
  }
  void operator()(const cmd::WatchScreenAnchor& c) const { app.screen_.setWatching(c.enabled); }
  void operator()(const cmd::WatchSettingsWindow& c) const {
    app.settingsWindow_.setWatching(c.enabled);
  }
  void operator()(const cmd::WatchPaste& c) const { app.keyboard_.setPasteWatch(c.enabled); }
  void operator()(const cmd::Shutdown&) const { app.shutdown(); }
  void operator()(const cmd::Unknown& c) const {
    app.events_.log(level::warn, kUnknownRequestPrefix + c.type);
  }

  void sendStatus() const { app.events_.send(ev::AccessibilityStatus{app.keyboard_.isTrusted()}); }
};

void HelperApp::run(const Command& command) {
  std::visit(Runner{*this}, command);
}

void HelperApp::shutdown() {
  keyboard_.stop();
  observation_.cancel();
  screen_.setWatching(false);
  settingsWindow_.setWatching(false);
  audio_.restore();
  webAccess_.restore();
  paste_.handOffClipboard();
  exitProcess_();
}

void HelperApp::parentGone() {
  keyboard_.stop();
  audio_.restore();
  webAccess_.restore();
  paste_.handOffClipboard();
  exitProcess_();
}

}  // namespace corvane::helper
