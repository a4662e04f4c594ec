// Pasting into remote-desktop and virtual-machine clients: the clipboard, a focus round trip
// so that the client copies it to the remote side (unless it watches the clipboard itself),
// then the paste keystroke it forwards.
#include <algorithm>

#include "helper/paste/paste_messages.h"
#include "helper/paste/paste_service.h"
#include "helper/text/grapheme_breaks.h"

namespace corvane::helper {

std::optional<std::string> PasteService::frontmostRemoteClient() {
  auto front = workspace_.frontmostApplication();
  if (!front) return std::nullopt;
  return remoteClientOf(*front);
}

std::optional<std::string> PasteService::remoteClientOf(const RunningApp& app) {
  auto match = workspace_.catalogue().remoteClientMatch(app);
  if (!match) return std::nullopt;
  // The client is named by its id where it has one, else by what recognised it.
  std::string id = app.id.value_or("");
  return id.empty() ? *match : id;
}

double PasteService::remoteSyncDelayFor(const std::string& text) {
  double characters = static_cast<double>(graphemeCount(text));
  return std::min(remoteSyncDelay + characters * remoteSyncDelayPerThousand / 1000.0,
                  remoteSyncDelayMax);
}

void PasteService::pasteIntoRemote(const std::string& text, const std::string& client,
                                   const RunningApp& app, bool restoreClipboard) {
  events_.log(level::info,
              std::string(pastelog::remoteTargetPrefix) + client + pastelog::remoteTargetSuffix);
  withUsersClipboard(restoreClipboard, [this, text, app](bool restoring) {
    remoteWriteAndPaste(text, app, restoring);
  });
}

void PasteService::remoteWriteAndPaste(const std::string& text, const RunningApp& app,
                                       bool restoring) {
  OwnWrite own = writePlainText(text, restoring);
  std::uint64_t write = own.number;
  double start = now();
  if (!own.offered) {
    // The client would copy whatever the clipboard holds instead: no keys are sent.
    sendOutcome(false, elapsedMsSince(start), pastereason::remoteKeysNotPosted);
    if (restoring) restoreIfLatest(write);
    return;
  }

  bringClipboardTo(app, lifetime_.bind([this, text, restoring, write, start](bool ok) {
    if (!ok) {
      events_.log(level::warn, pastelog::clientNotBack);
      sendOutcome(false, elapsedMsSince(start), pastereason::remoteFocusNotReturned);
      if (restoring) restoreIfLatest(write);
      return;
    }
    mainQueue_.postAfter(remoteSyncDelayFor(text), lifetime_.bind([this, restoring, write, start] {
      sendControlV(lifetime_.bind([this, restoring, write, start](bool posted) {
        // Keys that could not be made pasted nothing: say so rather than report success.
        if (!posted) {
          sendOutcome(false, elapsedMsSince(start), pastereason::remoteKeysNotPosted);
          if (restoring) restoreIfLatest(write);
          return;
        }
        sendOutcome(true, elapsedMsSince(start), std::nullopt);
        if (!restoring) return;
        ++scheduledRestores_;
        mainQueue_.postAfter(remoteRestoreDelay,
                             lifetime_.bind([this, write] { scheduledRestoreRan(write); }));
      }));
    }));
  }));
}

void PasteService::bringClipboardTo(const RunningApp& app, Completion completion) {
  if (workspace_.catalogue().remoteClientWatchesClipboard(app)) {
    completion(true);
    return;
  }
  bounceFocus(app, std::move(completion));
}

Activation* PasteService::cooperativeActivation() {
  Activation* own = workspace_.activation();
  return own && own->hasCooperativeActivation() ? own : nullptr;
}

bool PasteService::isFrontmost(const RunningApp& app) {
  auto front = workspace_.frontmostApplication();
  return front && front->pid == app.pid;
}

// Where the helper cannot take the focus, the client keeps it and the transit is tried.
void PasteService::bounceFocus(const RunningApp& app, Completion completion) {
  if (Activation* own = workspace_.activation()) own->activateCurrentApplication();
  mainQueue_.postAfter(remoteAwayDelay, lifetime_.bind([this, app, completion] {
    if (!isFrontmost(app)) {
      handFocusBack(app, completion);
      return;
    }
    tryFinderTransit(app, completion);
  }));
}

void PasteService::tryFinderTransit(const RunningApp& app, Completion completion) {
  auto warnAndHandBack = [&] {
    events_.log(level::warn, pastelog::clientKeptFocus);
    handFocusBack(app, completion);
  };
  auto transit = workspace_.catalogue().focusTransitApplication();
  if (!transit) return warnAndHandBack();
  auto finders = workspace_.runningApplications(*transit);
  if (finders.empty()) return warnAndHandBack();
  const RunningApp finder = finders.front();
  auto windows = workspace_.windowList(WindowListScope::excludeDesktopElements);
  if (!windows) return warnAndHandBack();
  for (const auto& window : *windows) {
    // A Finder window that is off screen would not take the focus when the Finder does.
    bool blocks =
        window.ownerPid == finder.pid && window.layer == 0 && !window.isOnscreen.value_or(false);
    if (blocks) return warnAndHandBack();
  }

  events_.log(level::info, pastelog::finderTransit);
  if (Activation* own = cooperativeActivation())
    own->activateCooperatively(finder);
  else
    workspace_.activate(finder);
  mainQueue_.postAfter(remoteAwayDelay, lifetime_.bind([this, app, completion] {
    if (isFrontmost(app)) events_.log(level::warn, pastelog::clientKeptFocus);
    handFocusBack(app, completion);
  }));
}

void PasteService::handFocusBack(const RunningApp& app, Completion completion) {
  if (Activation* own = cooperativeActivation()) {
    if (own->isCurrentApplicationActive()) own->yieldActivation(app);
    own->activateCooperatively(app);
  } else {
    workspace_.activate(app);
  }
  returnFocus(app, now() + remoteReturnTimeout, std::move(completion));
}

void PasteService::returnFocus(const RunningApp& app, double deadline, Completion completion) {
  if (isFrontmost(app)) {
    completion(true);
    return;
  }
  if (now() < deadline) {
    mainQueue_.postAfter(probeInterval, lifetime_.bind([this, app, deadline, completion] {
      returnFocus(app, deadline, completion);
    }));
    return;
  }
  completion(false);
}

}  // namespace corvane::helper
