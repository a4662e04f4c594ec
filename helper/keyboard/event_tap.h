#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "helper/system/keyboard_codes.h"

namespace corvane::helper {

// What a key event is: a key going down (again, with key repeat) or up, or a modifier key
// whose change the event's flags tell (see `modifierIsDown`).
enum class KeyEventKind { keyDown, keyUp, modifierChanged };

// One key event as the tap hands it over.
struct TapKeyEvent {
  KeyEventKind kind = KeyEventKind::keyDown;
  std::int64_t keyCode = 0;
  std::uint64_t flags = 0;
  // A key down made by key repeat.
  bool autorepeat = false;
  // An event this process posted itself (its own synthetic keystrokes).
  bool own = false;

  bool operator==(const TapKeyEvent&) const = default;
};

// Why the tap stopped handing events over: the system disabled it because a handler was too
// slow or because of user input, or its event stream ended (the connection to the display
// server was lost).
enum class TapDisabled { byTimeout, byUserInput, byStreamEnd };

// What a key handler does with an event: let it reach the applications, or swallow it.
enum class TapVerdict { pass, swallow };

// What the tap calls on its thread: every key event while it is enabled, and each time it
// was disabled without being asked to.
struct TapHandlers {
  std::function<TapVerdict(const TapKeyEvent&)> key;
  std::function<void(TapDisabled)> disabled;
};

// The label of the tap's thread, which a backend fits to its system's limit.
inline constexpr const char* kTapThreadName = "com.corvane.helper.eventtap";

// `label` fitted to a system's limit of `maxBytes` bytes for a thread name: its last
// dot-separated parts that fit ("com.corvane.helper.eventtap" in 15 bytes is
// "helper.eventtap"), or the start of its last part when even that is too long.
std::string fitThreadName(std::string_view label, std::size_t maxBytes);

// Which key state a query reads: the combined session state or the hardware state.
enum class KeyStateSource { session = 0, hardware = 1 };

// A system-wide keyboard tap: an active filter on the login session, ahead of other taps,
// for key down, key up and modifier changes. The backend runs it on a thread of its own, named
// after `kTapThreadName` and given the highest interactive priority the system allows. It is
// told the keys to watch (the shortcut keys, the recording) and those to swallow. It also names
// the keystroke that pastes, so that the user's own paste is recognised.
class EventTap : public PasteKeystrokes {
 public:
  virtual ~EventTap() = default;

  // Main queue. True when this process may watch the keyboard here, that is when `start`
  // can succeed: on macOS, when it has the accessibility permission the tap needs; on X11,
  // when the display is open, whatever the accessibility bus says. Accessibility trust
  // (`Accessibility::isProcessTrusted`) is another question: keys work wherever the display
  // allows them.
  virtual bool mayWatchKeyboard() = 0;

  // Main queue. Installs the tap, enabled, and runs it on its thread, which calls `handlers`
  // from then on; false, with no thread left, when this process may not watch the keyboard.
  virtual bool start(TapHandlers handlers) = 0;
  // Main queue. Disables the tap and ends its thread: no handler runs once this returns.
  // Nothing when the tap is not running.
  virtual void stop() = 0;

  // Any thread, the tap's handlers too. Enabling connects anew where the stream had ended.
  virtual void setEnabled(bool enabled) = 0;
  // False once the system has disabled the tap, and without a tap.
  virtual bool isEnabled() = 0;

  // Main queue. True while the key is down in that state.
  virtual bool keyState(KeyStateSource source, std::uint16_t keyCode) = 0;
  // Main queue. The modifier flags currently down in that state.
  virtual std::uint64_t flagsState(KeyStateSource source) = 0;
  // Main queue. True while some process has secure text entry on.
  virtual bool secureInputEnabled() = 0;
  // Main queue. The key codes whose modifier changes the key handler now swallows; told
  // whenever that set changes, tap or no tap. A backend that cannot drop events one by one
  // registers these keys ahead of time; the handler's answer stays the rule.
  virtual void setSwallowedKeys(const std::set<std::int64_t>& keyCodes) = 0;
  // Main queue. The keys of the swallowed set this backend could not register because another
  // client already holds them, so they reach the applications anyway; every key refused so
  // far. Empty where the handler's answer alone swallows.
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
