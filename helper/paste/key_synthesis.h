#pragma once

#include <cstdint>
#include <memory>

namespace corvane::helper {

// Event flag bits of the modifier keys, as the platform's events carry them.
namespace keyflag {
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t leftControlDevice = 0x1;
}  // namespace keyflag

// Virtual key codes of the platform's keyboard layout.
namespace keycode {
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t leftCommand = 55;
inline constexpr std::uint16_t leftControl = 59;
}  // namespace keycode

// Event type numbers; key down and key up come from the keyboard-event constructor.
namespace keyeventtype {
inline constexpr std::uint32_t keyDown = 10;
inline constexpr std::uint32_t keyUp = 11;
inline constexpr std::uint32_t flagsChanged = 12;
}  // namespace keyeventtype

class KeyEventSourceObject {
 public:
  virtual ~KeyEventSourceObject() = default;
};
class KeyEventObject {
 public:
  virtual ~KeyEventObject() = default;
};
// Opaque handles of the backend; null when the platform could not create one.
using KeyEventSource = std::shared_ptr<KeyEventSourceObject>;
using KeyEvent = std::shared_ptr<KeyEventObject>;

// Synthetic keystrokes injected as if typed, and the modifier state of the session.
// Main queue only.
class KeySynthesis {
 public:
  virtual ~KeySynthesis() = default;

  // Union of the modifier flags of all keyboards, as the window server sees them now.
  virtual std::uint64_t combinedSessionFlags() = 0;
  // A source for the combined session state; may be null, which events accept.
  virtual KeyEventSource createSource() = 0;
  // A key down or key up event; null when it cannot be created.
  virtual KeyEvent createKeyboardEvent(const KeyEventSource& source, std::uint16_t keyCode,
                                       bool keyDown) = 0;
  virtual void setType(const KeyEvent& event, std::uint32_t type) = 0;
  // The flags given replace the event's flags.
  virtual void setFlags(const KeyEvent& event, std::uint64_t flags) = 0;
  // Injects at the hardware event location, where every event tap sees it.
  virtual void post(const KeyEvent& event) = 0;
};

}  // namespace corvane::helper
