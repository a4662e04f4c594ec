#pragma once

#include <functional>
#include <memory>

#include "helper/paste/key_synthesis.h"
#include "helper/system/workspace.h"
#include "platform/linux/held_keys.h"
#include "platform/linux/posted_keys.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/xkb_keymap.h"

struct org_kde_kwin_fake_input;
struct wl_seat;
struct zwp_virtual_keyboard_v1;

namespace corvane::helper::wayland {

// Keystrokes typed on a keyboard of the seat, on the keys that do the job in its keymap. Keys
// translate as on X11 (positions, modifiers by what they do). Two kinds of keyboard:
// - wlroots' virtual keyboard, with the keymap it uploads: the seat's own when the seat has a
//   keyboard, else the system's default. The compositor does not derive modifiers from a
//   virtual keyboard's keys: the state is sent with every key.
// - KWin's fake input (version 4), offered only to the programs a desktop entry authorises:
//   evdev key codes that the compositor reads with the seat's keymap, and derives modifiers
//   from, as for a real keyboard.
// The keyboard is made at creation and kept, since a seat without a keyboard gives no
// application the keyboard focus, and an application only gets keys once it has bound the
// seat's new keyboard.
// The compositor tells no client the other keyboards' modifiers: the session's flags are those
// of the keys held here.
class WaylandKeySynthesis final : public KeySynthesis {
 public:
  // Nothing when the compositor offers neither keyboard or no seat, or no keymap compiles.
  // `keymap`: the one to upload instead of the seat's (virtual keyboard only).
  static std::unique_ptr<WaylandKeySynthesis> create(
      std::shared_ptr<WaylandDisplay> display, std::optional<XkbKeymap> keymap = std::nullopt);
  ~WaylandKeySynthesis() override;
  WaylandKeySynthesis(const WaylandKeySynthesis&) = delete;
  WaylandKeySynthesis& operator=(const WaylandKeySynthesis&) = delete;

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

  // The keymap its keys are read with.
  const XkbKeymap& keymap() const { return keymap_; }
  // The kind of keyboard: "wlroots" or "KWin".
  const char* system() const { return fakeInput_ ? "KWin" : "wlroots"; }
  // The keys held down now, by XKB key code.
  const linuxdesktop::XKeySet& held() const { return keys_.held(); }
  // True once the seat announces a keyboard (this one, or another).
  bool seatHasKeyboard() const { return seatCapabilities_ & 2u; }

 private:
  WaylandKeySynthesis(std::shared_ptr<WaylandDisplay> display, wl_seat* seat,
                      std::uint32_t seatCapabilities, XkbKeymap keymap,
                      org_kde_kwin_fake_input* fakeInput);
  void makeVirtualKeyboard();
  // Also tells the seat's capabilities as announced at binding.
  static std::optional<std::string> seatKeymap(WaylandDisplay& display, wl_seat* seat,
                                               std::uint32_t& capabilities);
  void send(unsigned key, bool down);
  void letGoOfOtherModifiers();

  std::shared_ptr<WaylandDisplay> display_;
  wl_seat* seat_;
  std::uint32_t seatCapabilities_ = 0;
  XkbKeymap keymap_;
  linuxdesktop::KeyLayout layout_;
  XkbStatePtr state_;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  org_kde_kwin_fake_input* fakeInput_ = nullptr;
  linuxdesktop::HeldKeys keys_;
  std::shared_ptr<linuxdesktop::PostedKeys> posted_;
  Front front_;
};

}  // namespace corvane::helper::wayland
