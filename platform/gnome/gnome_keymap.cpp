#include "platform/gnome/gnome_keymap.h"

#include <gio/gio.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wayland_proxy.h"

namespace corvane::helper::gnome {
namespace {

constexpr const char* kInputSources = "org.gnome.desktop.input-sources";

// A seat with a real keyboard answers at the first roundtrip; a headless one never gets one
// (a remote desktop session's virtual keyboard does not count): the wait is short.
constexpr auto kKeyboardWait = std::chrono::milliseconds(200);

// `capabilities` keeps being told until the seat's proxy goes.
bool awaitKeyboard(wayland::WaylandDisplay& display, wl_seat* seat, std::uint32_t& capabilities) {
  wayland::listenToSeatCapabilities(seat, &capabilities);
  const auto deadline = std::chrono::steady_clock::now() + kKeyboardWait;
  while (display.roundtrip() && !(capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
}

// The keymap a keyboard bound on the seat gets.
std::optional<std::string> seatKeymapText(wayland::WaylandDisplay* display) {
  if (!display) return std::nullopt;
  auto seat = wayland::holdProxy(static_cast<wl_seat*>(display->bind(wl_seat_interface, 1, 5)),
                                 wl_seat_destroy);
  if (!seat) return std::nullopt;
  // mutter sends a keymap only to a keyboard bound while the seat has a keyboard.
  std::uint32_t capabilities = 0;
  if (!awaitKeyboard(*display, seat.get(), capabilities)) return std::nullopt;
  auto text = wayland::keymapTextOfSeat(*display, seat.get());
  seat.reset();
  display->flush();
  return text;
}

struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};

// The first XKB source of `key` ("de+nodeadkeys" is layout de, variant nodeadkeys).
std::optional<std::pair<std::string, std::string>> firstXkbSource(GSettings* settings,
                                                                  const char* key) {
  GVariant* sources = g_settings_get_value(settings, key);
  std::optional<std::pair<std::string, std::string>> found;
  GVariantIter iter;
  g_variant_iter_init(&iter, sources);
  const gchar* type = nullptr;
  const gchar* id = nullptr;
  while (!found && g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
    if (std::string_view(type) != "xkb") continue;
    const std::string name = id;
    const auto plus = name.find('+');
    found.emplace(name.substr(0, plus), plus == std::string::npos ? "" : name.substr(plus + 1));
  }
  g_variant_unref(sources);
  return found;
}

std::optional<std::string> settingsKeymapText() {
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      schemas ? g_settings_schema_source_lookup(schemas, kInputSources, TRUE) : nullptr;
  if (!schema) return std::nullopt;
  g_settings_schema_unref(schema);
  GSettings* settings = g_settings_new(kInputSources);
  // The most recently used source is the current one.
  auto source = firstXkbSource(settings, "mru-sources");
  if (!source) source = firstXkbSource(settings, "sources");
  std::unique_ptr<gchar*, StrvFree> options(g_settings_get_strv(settings, "xkb-options"));
  g_object_unref(settings);
  if (!source) return std::nullopt;
  gchar* joined = g_strjoinv(",", options.get());
  const std::string optionText = joined;
  g_free(joined);
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) return std::nullopt;
  xkb_rule_names names{};
  names.layout = source->first.c_str();
  names.variant = source->second.c_str();
  names.options = optionText.c_str();
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_context_unref(context);
  if (!keymap) return std::nullopt;
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  xkb_keymap_unref(keymap);
  if (!text) return std::nullopt;
  std::string result = text;
  std::free(text);
  return result;
}

}  // namespace

std::optional<wayland::XkbKeymap> sessionKeymapOn(wayland::WaylandDisplay* display) {
  for (const auto& text : {seatKeymapText(display), settingsKeymapText()})
    if (text)
      if (auto keymap = wayland::XkbKeymap::fromText(*text)) return keymap;
  return wayland::XkbKeymap::standard();
}

std::optional<wayland::XkbKeymap> sessionKeymap(GMainContext* context) {
  return sessionKeymapOn(wayland::WaylandDisplay::connect(context).get());
}

}  // namespace corvane::helper::gnome
