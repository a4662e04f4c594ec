#pragma once

#include <cstdint>
#include <string>

namespace corvane::helper {

// Wire names of the gestures.
namespace gesture {
inline constexpr const char* tap = "tap";
inline constexpr const char* doubleTap = "doubleTap";
inline constexpr const char* holdStart = "holdStart";
inline constexpr const char* holdEnd = "holdEnd";
inline constexpr const char* holdCancel = "holdCancel";
}  // namespace gesture

namespace tapstatus {
inline constexpr const char* idle = "idle";
inline constexpr const char* running = "running";
inline constexpr const char* refused = "refused";
}  // namespace tapstatus

inline constexpr const char* kTapRefusedMessage =
    "Création de l'event tap refusée — permission d'Accessibilité manquante ?";
inline constexpr const char* kTapDisabledBySystemMessage =
    "[clavier] Event tap désactivé par macOS, réactivé";
inline constexpr const char* kTapFoundDisabledMessage =
    "[clavier] Event tap retrouvé désactivé, réactivé";
// Re-enabling the tap failed (its display is gone); told once per outage.
inline constexpr const char* kTapReenableFailedMessage =
    "[clavier] Event tap désactivé, réactivation impossible — nouvel essai toutes les 2 s";

// The watchdog released a held shortcut whose key-up was lost.
std::string staleKeyMessage(std::int64_t keyCode);
// A key to swallow that another application already holds, so it reaches the applications.
std::string swallowRefusedMessage(std::int64_t keyCode);
// The hardware reports a held shortcut's key up although the tap lost nothing.
std::string disagreementMessage(std::int64_t keyCode, bool sessionKeyDown, bool hardwareFlag,
                                bool sessionFlag);

}  // namespace corvane::helper
