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

// The system keyboard tap as the keyboard service relies on it. The service's own tap thread
// runs the fake run loop; a test (from any thread) hands it events one at a time and gets the
// callback's verdict back. While the tap is disabled key events never reach the callback,
// as on the real system; the disabled notifications always do.
class FakeEventTap final : public helper::EventTap {
 public:
  // Who posted an event: another process (the user's keyboard), or this one.
  enum class Poster { other, self };

  struct Event final : public helper::TapEvent {
    std::int64_t code = 0;
    std::uint64_t flagBits = 0;
    std::int64_t repeat = 0;
    Poster poster = Poster::other;

    Event(std::int64_t c, std::uint64_t f, std::int64_t r, Poster p)
        : code(c), flagBits(f), repeat(r), poster(p) {}
    std::int64_t keyCode() const override { return code; }
    std::uint64_t flags() const override { return flagBits; }
    std::int64_t autorepeat() const override { return repeat; }
    bool postedByThisProcess() const override { return poster == Poster::self; }
  };

  // The next createTap fails, as for a process without permission.
  void refuse(bool refused);
  // Whether this process may watch the keyboard. By default it follows `trusted` once given
  // (the fake platform ties it to the fake accessibility's trust, as on a system whose tap
  // needs that permission), and is true before; `setMayWatchKeyboard` pins it. Where it is
  // false, createTap fails.
  void followTrust(std::function<bool()> trusted);
  void setMayWatchKeyboard(bool may);

  // Hands one event to the tap thread and waits until the callback has returned. Nothing when
  // the callback did not see it: no tap running, tap disabled, or the run loop stopped.
  std::optional<TapVerdict> deliver(std::uint32_t type, std::int64_t keyCode,
                                    std::uint64_t flags = 0, std::int64_t autorepeat = 0,
                                    Poster poster = Poster::other);
  // The system disables the tap and tells the callback (which may enable it again).
  std::optional<TapVerdict> disable(
      std::uint32_t notification = helper::tapevent::disabledByTimeout);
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
  bool tapInvalidated() const;
  bool runLoopEnded() const;
  std::string threadName() const;
  std::thread::id tapThreadId() const;
  std::vector<std::set<std::int64_t>> swallowedUpdates() const;
  std::vector<std::set<std::int64_t>> shortcutKeyUpdates() const;
  std::vector<bool> recordingUpdates() const;
  // How many times the paste keystroke was asked for.
  int pasteKeystrokesAsked() const;

  // The port.
  bool mayWatchKeyboard() override;
  void prepareThread(std::string_view name) override;
  std::shared_ptr<Tap> createTap(Callback callback) override;
  void attachToCurrentRunLoop(Tap& tap) override;
  std::shared_ptr<RunLoop> currentRunLoop() override;
  void runCurrentRunLoop() override;
  void detachAndInvalidate(Tap& tap) override;
  void setEnabled(Tap& tap, bool enabled) override;
  bool isEnabled(Tap& tap) override;
  void stopRunLoop(RunLoop& runLoop) override;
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
  struct FakeRunLoop;
  struct Job {
    std::uint32_t type;
    Event event;
    bool done = false;
    std::optional<TapVerdict> verdict;
  };

  std::optional<TapVerdict> submit(std::uint32_t type, Event event);
  void runJob(std::unique_lock<std::mutex>& held, Job& job);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool refused_ = false;
  bool enablingRefused_ = false;
  std::set<std::int64_t> refusedSwallowedKeys_;
  std::function<bool()> mayWatchKeyboard_ = [] { return true; };
  int tapsCreated_ = 0;
  std::shared_ptr<FakeTap> tap_;
  std::shared_ptr<FakeRunLoop> runLoop_;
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
