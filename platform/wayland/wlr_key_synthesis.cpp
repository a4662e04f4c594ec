#include "platform/wayland/wlr_key_synthesis.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>

#include "common/file_descriptor.h"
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

}  // namespace

std::unique_ptr<WlrKeySynthesis> WlrKeySynthesis::create(std::shared_ptr<WaylandDisplay> display,
                                                         std::optional<XkbKeymap> keymap) {
  if (!display || !display->global(kManager)) return nullptr;
  auto seat = BoundSeat::bind(*display);
  if (!seat) return nullptr;
  if (!keymap) keymap = seat->keymap();
  if (!keymap) return nullptr;
  std::unique_ptr<WlrKeySynthesis> self(
      new WlrKeySynthesis(std::move(display), std::move(*seat), std::move(*keymap)));
  if (!self->makeKeyboard()) return nullptr;
  return self;
}

WlrKeySynthesis::WlrKeySynthesis(std::shared_ptr<WaylandDisplay> display, BoundSeat seat,
                                 XkbKeymap keymap)
    : WaylandKeySynthesis(std::move(display), std::move(seat), std::move(keymap)),
      state_(xkb_state_new(this->keymap().get())) {}

bool WlrKeySynthesis::makeKeyboard() {
  auto manager = holdProxy(static_cast<zwp_virtual_keyboard_manager_v1*>(
                               display().bind(zwp_virtual_keyboard_manager_v1_interface, 1, 1)),
                           zwp_virtual_keyboard_manager_v1_destroy);
  if (!manager || !state_) return false;
  keyboard_ =
      holdProxy(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager.get(), seat()),
                zwp_virtual_keyboard_v1_destroy);
  manager.reset();
  const std::string& text = keymap().text();
  FileDescriptor file(keymapFile(text));
  if (file.get() >= 0) {
    zwp_virtual_keyboard_v1_keymap(keyboard_.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.get(),
                                   static_cast<std::uint32_t>(text.size() + 1));
    display().roundtrip();
  }
  return true;
}

WlrKeySynthesis::~WlrKeySynthesis() {
  releaseAll();
}

// The protocol's key codes are evdev's, XKB's less 8.
void WlrKeySynthesis::type(unsigned key, bool down) {
  zwp_virtual_keyboard_v1_key(
      keyboard_.get(), nowMs(), key - 8,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  xkb_state_update_key(state_.get(), key, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  zwp_virtual_keyboard_v1_modifiers(
      keyboard_.get(), xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_DEPRESSED),
      xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LATCHED),
      xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LOCKED),
      xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE));
}

}  // namespace corvane::helper::wayland
