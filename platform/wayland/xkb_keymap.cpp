#include "platform/wayland/xkb_keymap.h"

#include <sys/mman.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

#include "common/file_descriptor.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wayland_proxy.h"

namespace corvane::helper::wayland {
namespace {

std::unique_ptr<xkb_context, XkbContextFree> newContext() {
  return std::unique_ptr<xkb_context, XkbContextFree>(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
}

std::optional<XkbKeymap> withText(XkbKeymapPtr keymap) {
  if (!keymap) return std::nullopt;
  char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!text) return std::nullopt;
  std::string copy(text);
  std::free(text);
  return XkbKeymap::fromText(copy);
}

}  // namespace

std::optional<XkbKeymap> XkbKeymap::fromText(const std::string& text) {
  auto context = newContext();
  if (!context) return std::nullopt;
  XkbKeymapPtr keymap(xkb_keymap_new_from_string(
      context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return std::nullopt;
  return XkbKeymap(std::move(keymap), text);
}

std::optional<XkbKeymap> XkbKeymap::standard() {
  auto context = newContext();
  if (!context) return std::nullopt;
  return withText(
      XkbKeymapPtr(xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)));
}

std::optional<XkbKeymap> XkbKeymap::withLayout(const std::string& layout) {
  auto context = newContext();
  if (!context) return std::nullopt;
  xkb_rule_names names{};
  names.layout = layout.c_str();
  return withText(
      XkbKeymapPtr(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS)));
}

linuxdesktop::KeymapFacts XkbKeymap::facts() const {
  linuxdesktop::KeymapFacts facts;
  xkb_keymap* keymap = keymap_.get();
  const xkb_layout_index_t groups = std::min<xkb_layout_index_t>(
      xkb_keymap_num_layouts(keymap), linuxdesktop::KeymapFacts::kMaxGroups);
  const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
  for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
    for (xkb_layout_index_t group = 0; group < groups; ++group) {
      const xkb_keysym_t* symbols = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap, key, group, 0, &symbols) > 0)
        facts.symbols[key][group] = symbols[0];
    }
    // The real modifiers a key sets while down: the first eight modifier indices are X11's
    // Shift, Lock, Control and Mod1 to Mod5.
    XkbStatePtr state(xkb_state_new(keymap));
    if (!state) continue;
    xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
    const xkb_mod_mask_t mods = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_EFFECTIVE);
    for (int bit = 0; bit < 8; ++bit)
      if (mods & (1u << bit)) facts.keysOfModifier[bit].set(key);
  }
  return facts;
}

void listenToSeatCapabilities(wl_seat* seat, std::uint32_t* capabilities) {
  static const wl_seat_listener listener = {
      [](void* data, wl_seat*, std::uint32_t given) { *static_cast<std::uint32_t*>(data) = given; },
      [](void*, wl_seat*, const char*) {}};
  wl_seat_add_listener(seat, &listener, capabilities);
}

std::optional<std::string> keymapTextOfSeat(WaylandDisplay& display, wl_seat* seat) {
  std::optional<std::string> text;
  static const wl_keyboard_listener listener = {
      [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        FileDescriptor file(fd);
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) return;
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (mapped == MAP_FAILED) return;
        // The text ends at its NUL, or at the end of the mapping.
        const auto* chars = static_cast<const char*>(mapped);
        *static_cast<std::optional<std::string>*>(data) =
            std::string(chars, ::strnlen(chars, size));
        ::munmap(mapped, size);
      },
      [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
      [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
      [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
      [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
         std::uint32_t) {},
      [](void*, wl_keyboard*, std::int32_t, std::int32_t) {}};
  auto keyboard = holdProxy(wl_seat_get_keyboard(seat), wl_keyboard_destroy);
  wl_keyboard_add_listener(keyboard.get(), &listener, &text);
  display.roundtrip();
  return text;
}

}  // namespace corvane::helper::wayland
