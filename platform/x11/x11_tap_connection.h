#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "helper/keyboard/event_tap.h"
#include "platform/linux/key_layout.h"
#include "platform/linux/posted_keys.h"
#include "platform/x11/x11_display.h"

namespace corvane::helper::x11 {

// The tap's own connection, on the tap thread only: raw key events of every keyboard read on
// the root window and translated into the product's events through the keymap in use, and
// passive grabs that let the callback swallow the presses of chosen keys.
class X11TapConnection {
 public:
  using Callback = std::function<TapVerdict(const TapKeyEvent&)>;
  // The name of the unmapped window each tap connection owns.
  static constexpr const char* markerName = "com.corvane.helper.eventtap";
  // Whether events reach the callback; while not, grabbed presses pass on.
  using Enabled = std::function<bool()>;
  // Told once per key code whose grab another client already holds.
  using GrabRefused = std::function<void(std::int64_t keyCode)>;
  // Told the keymap's translation at open and whenever the keymap changes.
  using LayoutRead = std::function<void(std::shared_ptr<const linuxdesktop::KeyLayout>)>;

  // Nothing when no display with the needed extensions can be opened.
  static std::unique_ptr<X11TapConnection> open(Callback callback, Enabled enabled,
                                                std::shared_ptr<linuxdesktop::PostedKeys> posted,
                                                LayoutRead layoutRead = nullptr);

  int fd() const { return display_->fd(); }
  bool alive() const { return display_->alive(); }
  // True when events wait in Xlib's queue already (the descriptor will not say so).
  bool queued() const;

  // Passive grabs for exactly these product key codes, in every lock-modifier combination.
  void grab(const std::set<std::int64_t>& keyCodes, GrabRefused refused);
  // Reads and handles every event that has arrived; false once the connection is lost.
  bool process();

 private:
  X11TapConnection(std::unique_ptr<X11Display> display, Callback callback, Enabled enabled,
                   std::shared_ptr<linuxdesktop::PostedKeys> posted, LayoutRead layoutRead);
  void findPostingDevices();
  void readLayout();
  void handle(XEvent& event);
  void handleRaw(unsigned xKeyCode, int sourceDevice, bool press);
  std::optional<TapVerdict> report(unsigned xKeyCode, bool press, bool own);
  void answerGrab(XKeyEvent& event);
  void forwardToFocus(XKeyEvent& event);
  void regrab();

  std::unique_ptr<X11Display> display_;
  Callback callback_;
  Enabled enabled_;
  std::shared_ptr<linuxdesktop::PostedKeys> posted_;
  LayoutRead layoutRead_;
  std::shared_ptr<const linuxdesktop::KeyLayout> layout_;
  std::set<int> xtestDevices_;
  linuxdesktop::XKeySet down_;
  std::set<std::int64_t> wanted_;
  GrabRefused refused_;
  std::set<std::int64_t> grabbed_;
  std::array<std::optional<TapVerdict>, 256> verdicts_{};
  // Server time of the press that started the current grab; keys typed later than this window
  // after it are not handed on.
  static constexpr std::uint32_t kReplayWindowMs = 500;
  Time grabStartedAt_ = 0;
};

}  // namespace corvane::helper::x11
