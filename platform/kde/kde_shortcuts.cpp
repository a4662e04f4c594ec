/*
 * Turns X key symbols into Qt key codes by range arithmetic and a table, and turns key codes into
 * shortcut action names and back. The functions share no state and can be called in any order; a
 * symbol or a name that doesn't fit gives nothing.
 */
#include "platform/kde/kde_shortcuts.h"

#include <X11/keysym.h>

#include <charconv>
#include <string_view>

namespace corvane::helper::kde {
namespace {

struct Named {
  linuxdesktop::KeySymbol symbol;
  // Left and right symbols share a code, so the table can't be read backwards to tell which side
  // was pressed.
  std::int32_t qtKey;
};

// Qt's codes of the keys that are not characters (Qt::Key).
constexpr Named kNamedKeys[] = {
    {XK_Escape, 0x01000000},
    {XK_Tab, 0x01000001},
    {XK_ISO_Left_Tab, 0x01000002},
    {XK_BackSpace, 0x01000003},
    {XK_Return, 0x01000004},
    {XK_KP_Enter, 0x01000005},
    {XK_Insert, 0x01000006},
    {XK_Delete, 0x01000007},
    {XK_Pause, 0x01000008},
    {XK_Print, 0x01000009},
    {XK_Home, 0x01000010},
    {XK_End, 0x01000011},
    {XK_Left, 0x01000012},
    {XK_Up, 0x01000013},
    {XK_Right, 0x01000014},
    {XK_Down, 0x01000015},
    {XK_Prior, 0x01000016},
    {XK_Next, 0x01000017},
    {XK_Shift_L, 0x01000020},
    {XK_Shift_R, 0x01000020},
    {XK_Control_L, 0x01000021},
    {XK_Control_R, 0x01000021},
    {XK_Meta_L, 0x01000022},
    {XK_Meta_R, 0x01000022},
    // KWin reads the Super keys as Meta for global shortcuts.
    {XK_Super_L, 0x01000022},
    {XK_Super_R, 0x01000022},
    {XK_Alt_L, 0x01000023},
    {XK_Alt_R, 0x01000023},
    {XK_Caps_Lock, 0x01000024},
    {XK_Num_Lock, 0x01000025},
    {XK_Scroll_Lock, 0x01000026},
    {XK_Menu, 0x01000055},
    {XK_ISO_Level3_Shift, 0x01001103},
};

constexpr std::string_view kActionPrefix = "key-";

}  // namespace

std::optional<std::int32_t> qtKeyOf(linuxdesktop::KeySymbol symbol) {
  // The function key symbols are consecutive, as are Qt's codes: XK_F5 is 4 past XK_F1 and gives
  // 0x01000034.
  if (symbol >= XK_F1 && symbol <= XK_F35) return 0x01000030 + std::int32_t(symbol - XK_F1);
  for (const auto& named : kNamedKeys)
    if (named.symbol == symbol) return named.qtKey;
  // Latin-1 characters are their own code, letters in capitals.
  if (symbol >= XK_a && symbol <= XK_z) return std::int32_t(symbol - XK_a + XK_A);
  // The division sign lies among the small letters; without the exception, 0xf7 would become 0xd7,
  // the multiplication sign. ÿ (0xff) lies past thorn and keeps its own code below.
  if (symbol >= XK_agrave && symbol <= XK_thorn && symbol != XK_division)
    return std::int32_t(symbol - XK_agrave + XK_Agrave);
  if ((symbol >= XK_space && symbol <= XK_asciitilde) ||
      (symbol >= XK_nobreakspace && symbol <= XK_ydiaeresis))
    return std::int32_t(symbol);
  return std::nullopt;
}

std::string shortcutActionName(std::int64_t keyCode) {
  return std::string(kActionPrefix) + std::to_string(keyCode);
}

// Reads "key-12" as 12. Requiring the number to reach the end of the name refuses "key-12x", while
// "key-", "key--3" and a number too large for 64 bits give nothing either.
std::optional<std::int64_t> keyCodeOfAction(const std::string& action) {
  std::string_view name = action;
  if (!name.starts_with(kActionPrefix)) return std::nullopt;
  name.remove_prefix(kActionPrefix.size());
  std::int64_t code = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), code);
  if (error != std::errc{} || end != name.data() + name.size() || code < 0) return std::nullopt;
  return code;
}

}  // namespace corvane::helper::kde
