#pragma once

#include <functional>
#include <memory>

#include "helper/paste/key_synthesis.h"
#include "helper/system/workspace.h"
#include "platform/linux/held_keys.h"
#include "platform/linux/posted_keys.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/xkb_keymap.h"

struct wl_seat;
struct zwp_virtual_keyboard_v1;

namespace corvane::helper::wayland {

// Control and the key that types v in the first group of `layout`; which application has the
// focus is not known on Wayland.
Keystroke controlPasteKeystroke(const linuxdesktop::KeyLayout& layout);

// Keystrokes typed on a virtual keyboard of the seat (wlroots' virtual-keyboard protocol),
// on the keys that do the job in the keymap it uploads: the seat's own when the seat has a
// keyboard, else the system's default. Keys translate as on X11 (positions, modifiers by
// what they do). The compositor does not derive modifiers from a virtual keyboard's keys: the
// state is sent with every key. The keyboard is made at creation and kept, since a seat
// without a keyboard gives no application the keyboard focus, and an application only gets
// keys once it has bound the seat's new keyboard.
// The compositor tells no client the other keyboards' modifiers: the session's flags are those
// of the keys held here.
class WlrKeySynthesis final : public KeySynthesis {
 public:
  // Nothing when the compositor lacks the virtual keyboard or a seat, or no keymap compiles.
  // `keymap`: the one to upload instead of the seat's.
  static std::unique_ptr<WlrKeySynthesis> create(std::shared_ptr<WaylandDisplay> display,
                                                 std::optional<XkbKeymap> keymap = std::nullopt);
  ~WlrKeySynthesis() override;
  WlrKeySynthesis(const WlrKeySynthesis&) = delete;
  WlrKeySynthesis& operator=(const WlrKeySynthesis&) = delete;

  Keystroke pasteKeystroke() override;
  bool mayBePasteKey(std::int64_t keyCode) override { return layout_.mayBePasteKey(keyCode); }
  Keystroke remotePasteKeystroke() override { return keystroke::controlV; }
  std::uint64_t combinedSessionFlags() override;
  KeyEventSource createSource() override;
  KeyEvent createKeyboardEvent(const KeyEventSource& source, std::uint16_t keyCode,
                               bool keyDown) override;
  void setType(const KeyEvent& event, std::uint32_t type) override;
  void setFlags(const KeyEvent& event, std::uint64_t flags) override;
  void post(const KeyEvent& event) override;

  // The front application, asked for each paste keystroke: terminal emulators paste with
  // Control+Shift+V. Without it, Control+V.
  using Front = std::function<std::optional<RunningApp>()>;
  void followFront(Front front) { front_ = std::move(front); }

  // Every key sent from now on is told to `posted` first, for a tap that hears this
  // keyboard's keys too.
  void tellPostsTo(std::shared_ptr<linuxdesktop::PostedKeys> posted) {
    posted_ = std::move(posted);
  }

  // The keymap uploaded.
  const XkbKeymap& keymap() const { return keymap_; }
  // The keys held down now, by XKB key code.
  const linuxdesktop::XKeySet& held() const { return keys_.held(); }
  // True once the seat announces a keyboard (this one, or another).
  bool seatHasKeyboard() const { return seatCapabilities_ & 2u; }

 private:
  WlrKeySynthesis(std::shared_ptr<WaylandDisplay> display, wl_seat* seat,
                  std::uint32_t seatCapabilities, XkbKeymap keymap);
  // Also tells the seat's capabilities as announced at binding.
  static std::optional<std::string> seatKeymap(WaylandDisplay& display, wl_seat* seat,
                                               std::uint32_t& capabilities);
  void send(unsigned key, bool down);

  std::shared_ptr<WaylandDisplay> display_;
  wl_seat* seat_;
  std::uint32_t seatCapabilities_ = 0;
  XkbKeymap keymap_;
  linuxdesktop::KeyLayout layout_;
  XkbStatePtr state_;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  linuxdesktop::HeldKeys keys_;
  std::shared_ptr<linuxdesktop::PostedKeys> posted_;
  Front front_;
};

}  // namespace corvane::helper::wayland
