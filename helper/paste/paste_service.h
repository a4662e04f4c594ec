#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/main_queue.h"
#include "helper/paste/focus_verdict.h"
#include "helper/paste/key_synthesis.h"
#include "helper/paste/lazy_text_provider.h"
#include "helper/paste/pasteboard.h"
#include "helper/protocol/event_sink.h"
#include "helper/system/accessibility.h"
#include "helper/system/workspace.h"

namespace corvane::helper {

// Inserts a transcript into the focused application and reports how it went: by a direct
// write through accessibility, by the pasteboard and Command+V, or, for remote-desktop
// clients, by the clipboard, a focus round trip and Control+V. Main queue only.
class PasteService {
 public:
  using FocusVerdict = helper::FocusVerdict;
  // One entry per pasteboard item, in pasteboard order.
  using Snapshot = std::vector<PasteboardItemData>;
  using Completion = std::function<void(bool)>;

  // Seconds.
  static constexpr double claimTimeout = 1.2;
  static constexpr double restoreSettle = 0.3;
  static constexpr double modifierSettleTimeout = 0.4;
  static constexpr double axTimeout = 0.5;
  static constexpr double remoteSyncDelay = 0.4;
  static constexpr double remoteSyncDelayPerThousand = 0.3;
  static constexpr double remoteSyncDelayMax = 1.5;
  static constexpr double remoteAwayDelay = 0.15;
  static constexpr double remoteReturnTimeout = 1.0;
  static constexpr double remoteKeyGap = 0.03;
  static constexpr double remoteControlLead = 0.1;
  static constexpr double remoteRestoreDelay = 1.5;
  static constexpr double focusQueryTimeout = 0.3;
  static constexpr double probeInterval = 0.02;
  // Reads of the user's clipboard per paste: a second one when it changed hands during the first.
  static constexpr int captureAttempts = 2;
  static constexpr std::uint64_t modifierMask =
      keyflag::command | keyflag::shift | keyflag::control | keyflag::option;

  PasteService(MainQueue& mainQueue, const Clock& clock, EventSink& events,
               Accessibility& accessibility, Workspace& workspace, Pasteboard& pasteboard,
               KeySynthesis& keys);

  // Ends with exactly one `pasteOutcome`.
  void paste(const std::string& text, bool restoreClipboard);

  // Focus classification.
  bool focusedIsSecureField();
  FocusVerdict focusVerdict();

  // Clipboard snapshot and restore.
  // Nothing when the capture failed: the item list could not be read, or nothing of a
  // pasteboard that had typed items could.
  static std::optional<Snapshot> capture(Pasteboard& pasteboard);
  void restore(Pasteboard& pasteboard);
  // Before the process exits: a restore still due is done first, and a kept transcript loses
  // its concealed marker, so that the clipboard manager the platform hands the clipboard to
  // keeps the user's clipboard.
  void handOffClipboard();
  // Whether the service's own write is on the pasteboard with the user's clipboard still to
  // come back.
  bool restorePending();
  // Runs `done` on the main queue, after the current task, once no restore is left scheduled
  // (the remote path restores after its outcome). Lets a process that pastes once and exits
  // wait until the user's clipboard is back.
  void whenRestored(std::function<void()> done);

  // Keystrokes.
  void waitForModifiersRelease(Completion completion);
  // Completion(true) after the last key is typed; completion(false) at once when its keys
  // cannot be typed.
  void sendControlV(Completion completion);

  // Remote-desktop clients: the client identifier of the frontmost application, if it is one.
  std::optional<std::string> frontmostRemoteClient();
  // Seconds between the focus return and Control+V for this text.
  static double remoteSyncDelayFor(const std::string& text);

  const Snapshot& snapshot() const { return snapshot_; }
  std::int64_t ownChangeCount() const { return ownChangeCount_; }
  const std::shared_ptr<LazyTextProvider>& provider() const { return provider_; }

 private:
  void continueAfterModifiers(const std::string& text, bool restoreClipboard);
  // True when the text was written and the outcome sent.
  bool directWrite(const std::string& text, double start);
  void performPaste(const std::string& text, bool restoreClipboard, FocusVerdict focus);
  void claimCheck(const std::shared_ptr<LazyTextProvider>& provider, std::uint64_t write,
                  double start, const FocusVerdict& focus, bool restoreClipboard);
  bool frontmostIsLazyAccessibility();
  // Reads the user's clipboard into `snapshot` off the main queue, again when it changed hands
  // meanwhile; then(false) after a warning when it could not be read whole.
  void captureClipboard(int attempts, std::function<void(bool)> then);
  void writeAndPaste(const std::string& text, bool restoring, FocusVerdict focus);

  // The snapshot rule, before a paste writes: calls `write` with whether the paste restores the
  // user's clipboard (not when it was not asked to). A clipboard that could not be read whole
  // is left as it is and the paste refused; `write` is then not called.
  void withUsersClipboard(bool restoreClipboard, std::function<void(bool)> write);
  // The service's own write is still on the pasteboard: the snapshot to restore stays (or
  // becomes the text a paste kept).
  bool keepOwnSnapshot();
  // A write of the service to the pasteboard: its number, 0 when not even the clear took
  // effect (the pasteboard is as it was), and whether the text is on the pasteboard.
  struct OwnWrite {
    std::uint64_t number = 0;
    bool offered = false;
  };
  OwnWrite writeLazyItem(const std::shared_ptr<LazyTextProvider>& provider, bool restoring,
                         std::optional<std::int32_t> pasterPid);
  OwnWrite writePlainText(const std::string& text, bool restoring);
  // `keptText`: the text now on the pasteboard when its paste does not restore.
  OwnWrite recordOwnWrite(std::optional<std::string> keptText, bool offered);
  // The pasteboard's count when this write is due: the service's own last write if it is still
  // there (replaced without a new capture), else the count the user's clipboard was read at.
  std::int64_t writeBase() const;
  void restoreIfLatest(std::uint64_t write);
  // The snapshot back, in place of the service's own write only.
  Pasteboard::Replaced writeSnapshot(Pasteboard& pasteboard);
  OwnWrite recordReplacement(Pasteboard::Replaced written, const std::string& text, bool restoring);
  void scheduledRestoreRan(std::uint64_t write);

  void probeModifiers(double deadline, Completion completion);
  static std::string describe(std::uint64_t flags);
  void postCommandV();

  std::optional<std::string> remoteClientOf(const RunningApp& app);
  void pasteIntoRemote(const std::string& text, const std::string& client, const RunningApp& app,
                       bool restoreClipboard);
  void remoteWriteAndPaste(const std::string& text, const RunningApp& app, bool restoring);
  // Completion(true) once the client can have the new clipboard: at once for a client that
  // watches the clipboard itself, else after the focus round trip.
  void bringClipboardTo(const RunningApp& app, Completion completion);
  void bounceFocus(const RunningApp& app, Completion completion);
  void tryFinderTransit(const RunningApp& app, Completion completion);
  void handFocusBack(const RunningApp& app, Completion completion);
  void returnFocus(const RunningApp& app, double deadline, Completion completion);
  bool isFrontmost(const RunningApp& app);
  // The workspace's activation when it is cooperative; null otherwise.
  Activation* cooperativeActivation();

  void sendOutcome(bool requested, std::int64_t elapsedMs, std::optional<std::string> reason);
  double now() const { return clock_.monotonicSeconds(); }
  std::int64_t elapsedMsSince(double start) const;

  MainQueue& mainQueue_;
  const Clock& clock_;
  EventSink& events_;
  Accessibility& accessibility_;
  Workspace& workspace_;
  Pasteboard& pasteboard_;
  KeySynthesis& keys_;

  std::shared_ptr<LazyTextProvider> provider_;
  Snapshot snapshot_;
  std::int64_t ownChangeCount_ = -1;
  // The pasteboard's change count when `snapshot_` was read.
  std::int64_t capturedChangeCount_ = -1;
  // The text of the service's own write on the pasteboard when its paste does not restore:
  // the host kept it there, so for the next paste it is the user's clipboard. Taken from the
  // text itself, since reading the item would claim it.
  std::optional<std::string> keptText_;
  // Number of the service's last own pasteboard write; only the paste that made it may
  // restore the clipboard, so an older paste never takes a newer one's text away.
  std::uint64_t latestWrite_ = 0;
  int scheduledRestores_ = 0;
  std::vector<std::function<void()>> restoreWaiters_;
  LifetimeToken lifetime_;
};

// Whole milliseconds in `seconds`, truncated; a nanosecond of rounding error in the clock's
// arithmetic does not cost a millisecond.
std::int64_t wholeMilliseconds(double seconds);

}  // namespace corvane::helper
