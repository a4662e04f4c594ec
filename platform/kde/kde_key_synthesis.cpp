#include "platform/kde/kde_key_synthesis.h"

#include <wayland-client.h>

#include "protocols/kde-fake-input-client.h"

namespace corvane::helper::kde {
namespace {

using FakeInputPtr = wayland::WaylandProxy<org_kde_kwin_fake_input>;

// The fake input device, once KWin accepted this process.
FakeInputPtr bindFakeInput(wayland::WaylandDisplay& display) {
  FakeInputPtr fake = wayland::holdProxy(
      static_cast<org_kde_kwin_fake_input*>(display.bind(org_kde_kwin_fake_input_interface, 4, 4)),
      org_kde_kwin_fake_input_destroy);
  if (!fake) return fake;
  // KWin asks no one: the desktop entry that made the global visible is the permission.
  org_kde_kwin_fake_input_authenticate(fake.get(), "corvane-helper", "Insertion du texte dicté");
  display.roundtrip();
  return fake;
}

}  // namespace

std::unique_ptr<KdeKeySynthesis> KdeKeySynthesis::create(
    std::shared_ptr<wayland::WaylandDisplay> display) {
  if (!display) return nullptr;
  FakeInputPtr fake = bindFakeInput(*display);
  if (!fake) return nullptr;
  auto seat = wayland::BoundSeat::bind(*display);
  if (!seat) return nullptr;
  // Keys of fake input are read with the seat's keymap: no other may stand in.
  std::optional<wayland::XkbKeymap> keymap = seat->keymap();
  if (!keymap) return nullptr;
  return std::unique_ptr<KdeKeySynthesis>(new KdeKeySynthesis(std::move(display), std::move(*seat),
                                                              std::move(*keymap), std::move(fake)));
}

KdeKeySynthesis::KdeKeySynthesis(std::shared_ptr<wayland::WaylandDisplay> display,
                                 wayland::BoundSeat seat, wayland::XkbKeymap keymap,
                                 FakeInputPtr fakeInput)
    : WaylandKeySynthesis(std::move(display), std::move(seat), std::move(keymap)),
      fakeInput_(std::move(fakeInput)) {}

KdeKeySynthesis::~KdeKeySynthesis() {
  releaseAll();
}

// KWin's modifiers are the seat's, whichever keyboard holds them, and no client may read them:
// a modifier the user still holds would join the keystroke (Control+Alt+V pastes nothing).
// Releasing every other modifier key (locks aside) just before a key is pressed lets go of them;
// the compositor ignores the release of a key that is not down.
void KdeKeySynthesis::letGoOfOtherModifiers() {
  for (unsigned key = 8; key < 256; ++key) {
    auto code = layout().productKeyCode(key);
    if (!code || !linuxdesktop::modifierFlagsOf(*code) || held().test(key)) continue;
    org_kde_kwin_fake_input_keyboard_key(fakeInput_.get(), key - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
  }
}

// The protocol's key codes are evdev's, XKB's less 8.
void KdeKeySynthesis::type(unsigned key, bool down) {
  if (down && !layout().isModifier(key)) letGoOfOtherModifiers();
  org_kde_kwin_fake_input_keyboard_key(
      fakeInput_.get(), key - 8,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

}  // namespace corvane::helper::kde
