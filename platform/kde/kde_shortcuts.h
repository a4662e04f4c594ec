#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/key_layout.h"

namespace corvane::helper::kde {

// KDE's global shortcut service (kglobalaccel, hosted by KWin) names keys as Qt does: one code
// per key symbol, with no left or right, a letter by its capital.
std::optional<std::int32_t> qtKeyOf(linuxdesktop::KeySymbol symbol);

// The name of the shortcut action that stands for a product key, and back.
std::string shortcutActionName(std::int64_t keyCode);
std::optional<std::int64_t> keyCodeOfAction(const std::string& action);

// The service's names for this program.
inline constexpr const char* kShortcutService = "org.kde.kglobalaccel";
inline constexpr const char* kShortcutComponent = "corvane-helper";

}  // namespace corvane::helper::kde
