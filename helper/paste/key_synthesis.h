#pragma once

#include <cstdint>
#include <memory>

#include "helper/system/keyboard_codes.h"

namespace corvane::helper {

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

// Synthetic keystrokes injected as if typed, the modifier state of the session, and the
// keystrokes that paste. Main queue only.
class KeySynthesis : public PasteKeystrokes {
 public:
  // The keystroke a remote-desktop client forwards to the remote side as a paste.
  virtual Keystroke remotePasteKeystroke() = 0;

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
