#include "platform/wayland/wayland_key_synthesis.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>

#include "common/file_descriptor.h"
#include "protocols/kde-fake-input-client.h"
#include "protocols/virtual-keyboard-unstable-v1-client.h"

namespace corvane::helper::wayland {
namespace {

// Milliseconds of a monotonic clock, as key events carry them.
std::uint32_t nowMs() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// The keymap text in a sealed memory file, as the protocol passes it.
int keymapFile(const std::string& text) {
  const int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // The text with its terminating NUL, as XKB's readers expect.
  std::size_t done = 0;
  while (done <= text.size()) {
    const ssize_t n = ::write(fd, text.c_str() + done, text.size() + 1 - done);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return fd;
}

// The fake input device, once KWin accepted this process; the device gives the seat a keyboard.
org_kde_kwin_fake_input* bindFakeInput(WaylandDisplay& display) {
  auto* fake =
      static_cast<org_kde_kwin_fake_input*>(display.bind(org_kde_kwin_fake_input_interface, 4, 4));
  if (!fake) return nullptr;
  // KWin asks no one: the desktop entry that made the global visible is the permission.
  org_kde_kwin_fake_input_authenticate(fake, "corvane-helper", "Insertion du texte dicté");
  display.roundtrip();
  return fake;
}

}  // namespace

std::unique_ptr<WaylandKeySynthesis> WaylandKeySynthesis::create(
    std::shared_ptr<WaylandDisplay> display, std::optional<XkbKeymap> keymap) {
  if (!display) return nullptr;
  const bool virtualKeyboard = display->global(zwp_virtual_keyboard_manager_v1_interface.name);
  org_kde_kwin_fake_input* fake = virtualKeyboard ? nullptr : bindFakeInput(*display);
  if (!virtualKeyboard && !fake) return nullptr;
  // Keys of fake input are read with the seat's keymap: no other may stand in.
  if (fake) keymap.reset();
  auto* seat = static_cast<wl_seat*>(display->bind(wl_seat_interface, 1, 2));
  if (!seat) {
    if (fake) org_kde_kwin_fake_input_destroy(fake);
    return nullptr;
  }
  std::uint32_t capabilities = 0;
  auto text = seatKeymap(*display, seat, capabilities);
  if (!keymap && text) keymap = XkbKeymap::fromText(*text);
  if (!keymap) keymap = XkbKeymap::standard();
  if (!keymap) {
    wl_seat_destroy(seat);
    if (fake) org_kde_kwin_fake_input_destroy(fake);
    return nullptr;
  }
  std::unique_ptr<WaylandKeySynthesis> self(
      new WaylandKeySynthesis(std::move(display), seat, capabilities, std::move(*keymap), fake));
  if (!self->keyboard_ && !self->fakeInput_) return nullptr;
  return self;
}

// The keymap of the seat's keyboard, when it has one.
std::optional<std::string> WaylandKeySynthesis::seatKeymap(WaylandDisplay& display, wl_seat* seat,
                                                           std::uint32_t& capabilities) {
  listenToSeatCapabilities(seat, &capabilities);
  if (!display.roundtrip() || !(capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) return std::nullopt;
  return keymapTextOfSeat(display, seat);
}

WaylandKeySynthesis::WaylandKeySynthesis(std::shared_ptr<WaylandDisplay> display, wl_seat* seat,
                                         std::uint32_t seatCapabilities, XkbKeymap keymap,
                                         org_kde_kwin_fake_input* fakeInput)
    : LayoutKeySynthesis(linuxdesktop::KeyLayout(keymap.facts())),
      display_(std::move(display)),
      seat_(seat),
      seatCapabilities_(seatCapabilities),
      keymap_(std::move(keymap)),
      state_(xkb_state_new(keymap_.get())),
      fakeInput_(fakeInput) {
  // The seat's capabilities from now on: the listener set in `seatKeymap` points elsewhere.
  wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(seat_), &seatCapabilities_);
  if (!fakeInput_) makeVirtualKeyboard();
}

void WaylandKeySynthesis::makeVirtualKeyboard() {
  auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
      display_->bind(zwp_virtual_keyboard_manager_v1_interface, 1, 1));
  if (!manager || !state_) return;
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat_);
  zwp_virtual_keyboard_manager_v1_destroy(manager);
  FileDescriptor file(keymapFile(keymap_.text()));
  if (file.get() < 0) return;
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.get(),
                                 static_cast<std::uint32_t>(keymap_.text().size() + 1));
  display_->roundtrip();
}

WaylandKeySynthesis::~WaylandKeySynthesis() {
  releaseAll();
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (fakeInput_) org_kde_kwin_fake_input_destroy(fakeInput_);
  wl_seat_destroy(seat_);
  display_->flush();
}

// KWin's modifiers are the seat's, whichever keyboard holds them, and no client may read them:
// a modifier the user still holds would join the keystroke (Control+Alt+V pastes nothing).
// Releasing every other modifier key (locks aside) just before a key is pressed lets go of them;
// the compositor ignores the release of a key that is not down.
void WaylandKeySynthesis::letGoOfOtherModifiers() {
  for (unsigned key = 8; key < 256; ++key) {
    auto code = layout().productKeyCode(key);
    if (!code || !linuxdesktop::modifierFlagsOf(*code) || held().test(key)) continue;
    org_kde_kwin_fake_input_keyboard_key(fakeInput_, key - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
  }
}

void WaylandKeySynthesis::send(unsigned key, bool down) {
  if (posted_) posted_->add(key, down);
  // The protocols' key codes are evdev's, XKB's less 8.
  if (fakeInput_) {
    if (down && !layout().isModifier(key)) letGoOfOtherModifiers();
    org_kde_kwin_fake_input_keyboard_key(
        fakeInput_, key - 8, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    return;
  }
  if (!keyboard_) return;
  zwp_virtual_keyboard_v1_key(
      keyboard_, nowMs(), key - 8,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  xkb_state_update_key(state_.get(), key, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  zwp_virtual_keyboard_v1_modifiers(
      keyboard_, xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_DEPRESSED),
      xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LATCHED),
      xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LOCKED),
      xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE));
}

}  // namespace corvane::helper::wayland
