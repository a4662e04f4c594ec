#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "helper/system/keyboard_codes.h"

namespace corvane::helper {

// Event types a keyboard tap hands to its callback (macOS's numbers, which other backends use
// as they are).
namespace tapevent {
inline constexpr std::uint32_t keyDown = keyeventtype::keyDown;
inline constexpr std::uint32_t keyUp = keyeventtype::keyUp;
inline constexpr std::uint32_t flagsChanged = keyeventtype::flagsChanged;
// Not key events: the system has disabled the tap, because its callback was too slow or
// because of user input.
inline constexpr std::uint32_t disabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t disabledByUserInput = 0xFFFFFFFF;
// Not a system's number: a backend whose event stream ended (its connection to the display
// server was lost) reports it as this third disabled notification.
inline constexpr std::uint32_t disabledByStreamEnd = 0xFFFFFFFD;

inline constexpr bool isDisabledNotification(std::uint32_t type) {
  return type == disabledByTimeout || type == disabledByUserInput || type == disabledByStreamEnd;
}
}  // namespace tapevent

// One event as the tap callback receives it; valid only during the callback.
class TapEvent {
 public:
  virtual ~TapEvent() = default;
  virtual std::int64_t keyCode() const = 0;
  virtual std::uint64_t flags() const = 0;
  // The keyboard auto-repeat field: non-zero for a key down made by key repeat.
  virtual std::int64_t autorepeat() const = 0;
  // True for an event this process posted itself (its own synthetic keystrokes).
  virtual bool postedByThisProcess() const = 0;
};

// What the callback does with an event: let it reach the applications, or swallow it.
enum class TapVerdict { pass, swallow };

// `label` fitted to a system's limit of `maxBytes` bytes for a thread name: its last
// dot-separated parts that fit ("com.corvane.helper.eventtap" in 15 bytes is
// "helper.eventtap"), or the start of its last part when even that is too long.
std::string fitThreadName(std::string_view label, std::size_t maxBytes);

// Which key state a query reads: the combined session state or the hardware state.
enum class KeyStateSource { session = 0, hardware = 1 };

// A system-wide keyboard tap: an active filter on the login session, ahead of other taps,
// for key down, key up and flags changed. The tap lives on a thread of its own: the owner
// creates that thread and calls the "tap thread" operations from it. It also names the
// keystroke that pastes, so that the user's own paste is recognised.
class EventTap : public PasteKeystrokes {
 public:
  using Callback = std::function<TapVerdict(std::uint32_t type, const TapEvent& event)>;

  // Opaque handles of an installed tap and of the tap thread's run loop.
  class Tap {
   public:
    virtual ~Tap() = default;
  };
  class RunLoop {
   public:
    virtual ~RunLoop() = default;
  };

  virtual ~EventTap() = default;

  // Main queue. True when this process may watch the keyboard here, that is when `createTap`
  // can succeed: on macOS, when it has the accessibility permission the tap needs; on X11,
  // when the display is open, whatever the accessibility bus says. Accessibility trust
  // (`Accessibility::isProcessTrusted`) is another question: keys work wherever the display
  // allows them.
  virtual bool mayWatchKeyboard() = 0;

  // Tap thread. Names the calling thread and gives it the highest interactive priority the
  // system allows. A name longer than the system takes is shortened with `fitThreadName`.
  virtual void prepareThread(std::string_view name) = 0;
  // Tap thread. Creates the tap; nothing when this process may not watch the keyboard.
  // `callback` runs on the thread the tap is attached to, for every event, and for the
  // disabled notifications.
  virtual std::shared_ptr<Tap> createTap(Callback callback) = 0;
  // Tap thread. Attaches the tap to the calling thread's run loop.
  virtual void attachToCurrentRunLoop(Tap& tap) = 0;
  virtual std::shared_ptr<RunLoop> currentRunLoop() = 0;
  // Tap thread. Runs the calling thread's run loop until `stopRunLoop`; returns at once when
  // it was stopped before it ran.
  virtual void runCurrentRunLoop() = 0;
  // Tap thread. Detaches the tap from the run loop and invalidates it: its callback never
  // runs again.
  virtual void detachAndInvalidate(Tap& tap) = 0;

  // Any thread.
  virtual void setEnabled(Tap& tap, bool enabled) = 0;
  // False once the system has disabled the tap.
  virtual bool isEnabled(Tap& tap) = 0;
  virtual void stopRunLoop(RunLoop& runLoop) = 0;

  // Main queue. True while the key is down in that state.
  virtual bool keyState(KeyStateSource source, std::uint16_t keyCode) = 0;
  // Main queue. The modifier flags currently down in that state.
  virtual std::uint64_t flagsState(KeyStateSource source) = 0;
  // Main queue. True while some process has secure text entry on.
  virtual bool secureInputEnabled() = 0;
  // Main queue. The key codes whose flags-changed events the callback now swallows; told
  // whenever that set changes, tap or no tap. A backend that cannot drop events one by one
  // registers these keys ahead of time; the callback's answer stays the rule.
  virtual void setSwallowedKeys(const std::set<std::int64_t>& keyCodes) = 0;
  // Main queue. The keys of the swallowed set this backend could not register because another
  // client already holds them, so they reach the applications anyway; every key refused so
  // far. Empty where the callback's answer alone swallows.
  virtual std::set<std::int64_t> refusedSwallowedKeys() = 0;
  // Main queue. The keys of the configured shortcuts, told whenever that set changes. A backend
  // that hears only the keys it registers with the desktop (a compositor's key bindings)
  // registers these, and the modifiers of the swallowed set; one that hears every key has no
  // use for them.
  virtual void setShortcutKeys(const std::set<std::int64_t>&) {}
  // Main queue. Whether a new shortcut key is being recorded, told whenever that changes. A
  // backend that hears only the keys it registers registers meanwhile the keys a shortcut is
  // usually made of.
  virtual void setRecording(bool) {}
};

}  // namespace corvane::helper
