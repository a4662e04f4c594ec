#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "helper/keyboard/event_tap.h"

namespace corvane::testing {

using helper::KeyStateSource;
using helper::TapVerdict;

// The system keyboard tap as the keyboard service relies on it. `start` runs the fake's own
// tap thread; a test (from any thread) hands it events one at a time and gets the key
// handler's verdict back. While the tap is disabled key events never reach the handler, as on
// the real system; the disabled notifications always do.
class FakeEventTap final : public helper::EventTap {
 public:
  // Who posted an event: another process (the user's keyboard), or this one.
  enum class Poster { other, self };

  FakeEventTap() = default;
  ~FakeEventTap() override;
  FakeEventTap(const FakeEventTap&) = delete;
  FakeEventTap& operator=(const FakeEventTap&) = delete;

  // The next start fails, as for a process without permission.
  void refuse(bool refused);
  // Whether this process may watch the keyboard. By default it follows `trusted` once given
  // (the fake platform ties it to the fake accessibility's trust, as on a system whose tap
  // needs that permission), and is true before; `setMayWatchKeyboard` pins it. Where it is
  // false, start fails.
  void followTrust(std::function<bool()> trusted);
  void setMayWatchKeyboard(bool may);

  // Hands one event to the tap thread and waits until the handler has returned. Nothing when
  // the handler did not see it: no tap running, or tap disabled.
  std::optional<TapVerdict> deliver(helper::KeyEventKind kind, std::int64_t keyCode,
                                    std::uint64_t flags = 0, bool autorepeat = false,
                                    Poster poster = Poster::other);
  // The system disables the tap and tells the handler (which may enable it again); false when
  // no tap runs to hear it.
  bool disable(helper::TapDisabled why = helper::TapDisabled::byTimeout);
  // The system disables the tap without a word.
  void disableQuietly();
  // An enabling that was refused comes through later, on its own.
  void enableLate();

  void setKeyDown(KeyStateSource source, std::uint16_t keyCode, bool down);
  void setFlagsState(KeyStateSource source, std::uint64_t flags);
  void setSecureInput(bool on);
  // While refused, enabling the tap leaves it disabled, as a display gone for good does.
  void refuseEnabling(bool refused);
  // The swallowed keys another client holds, as the port reports them.
  void setRefusedSwallowedKeys(const std::set<std::int64_t>& keyCodes);
  // The keystroke that pastes in the focused application; the key catalogue's by default.
  void setPasteKeystroke(helper::Keystroke keystroke);
  // The longest thread name the system takes, in bytes.
  void setThreadNameLimit(std::size_t maxBytes);

  // What the service did with the tap.
  int tapsCreated() const;
  bool tapEnabled() const;
  // The last tap was stopped, and its thread has ended.
  bool tapStopped() const;
  bool threadEnded() const;
  std::string threadName() const;
  std::thread::id tapThreadId() const;
  std::vector<std::set<std::int64_t>> swallowedUpdates() const;
  std::vector<std::set<std::int64_t>> shortcutKeyUpdates() const;
  std::vector<bool> recordingUpdates() const;
  // How many times the paste keystroke was asked for.
  int pasteKeystrokesAsked() const;

  // The port.
  bool mayWatchKeyboard() override;
  bool start(helper::TapHandlers handlers) override;
  void stop() override;
  void setEnabled(bool enabled) override;
  bool isEnabled() override;
  bool keyState(KeyStateSource source, std::uint16_t keyCode) override;
  std::uint64_t flagsState(KeyStateSource source) override;
  bool secureInputEnabled() override;
  void setSwallowedKeys(const std::set<std::int64_t>& keyCodes) override;
  helper::Keystroke pasteKeystroke() override;
  // Answered from the keystroke already set, without counting as asking for it.
  bool mayBePasteKey(std::int64_t keyCode) override;
  std::set<std::int64_t> refusedSwallowedKeys() override;
  void setShortcutKeys(const std::set<std::int64_t>& keyCodes) override;
  void setRecording(bool recording) override;

 private:
  struct FakeTap;
  struct Job {
    std::optional<helper::TapKeyEvent> key;  // else a disabled notification
    helper::TapDisabled why = helper::TapDisabled::byTimeout;
    bool done = false;
    bool heard = false;
    std::optional<TapVerdict> verdict;
  };

  std::shared_ptr<Job> submit(Job job);
  void run(std::shared_ptr<FakeTap> tap);
  void runJob(std::unique_lock<std::mutex>& held, FakeTap& tap, Job& job);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool refused_ = false;
  bool enablingRefused_ = false;
  std::set<std::int64_t> refusedSwallowedKeys_;
  std::function<bool()> mayWatchKeyboard_ = [] { return true; };
  int tapsCreated_ = 0;
  std::shared_ptr<FakeTap> tap_;
  std::thread thread_;
  std::deque<std::shared_ptr<Job>> jobs_;
  std::string threadName_;
  std::thread::id tapThreadId_;
  std::set<std::uint16_t> hardwareKeys_;
  std::set<std::uint16_t> sessionKeys_;
  std::uint64_t hardwareFlags_ = 0;
  std::uint64_t sessionFlags_ = 0;
  bool secureInput_ = false;
  std::vector<std::set<std::int64_t>> swallowedUpdates_;
  std::vector<std::set<std::int64_t>> shortcutKeyUpdates_;
  std::vector<bool> recordingUpdates_;
  helper::Keystroke pasteKeystroke_ = helper::keystroke::commandV;
  int pasteKeystrokesAsked_ = 0;
  std::size_t threadNameLimit_ = 63;  // room for every label the helper uses
};

}  // namespace corvane::testing
