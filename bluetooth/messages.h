#pragma once

// Every text this program puts on the wire, once each.
namespace corvane::bluetooth {

namespace msg {
inline constexpr const char* ready = "prêt";
inline constexpr const char* unknownRequest = "requête inconnue : ";
inline constexpr const char* pendingKnown = "connexion en attente sur l'appareil connu";
inline constexpr const char* foundByScan = "enregistreur trouvé par scan : ";
inline constexpr const char* connectionFailed = "échec de connexion : ";
inline constexpr const char* servicesMissing = "services Tandlet absents";
// Stands for a missing name or error description in the two messages above.
inline constexpr const char* unknownText = "?";
// The host read too slowly and notifications were dropped; said once per burst.
inline constexpr const char* notificationsDropped =
    "notifications perdues : l'application ne lit pas assez vite";
}  // namespace msg

namespace reason {
inline constexpr const char* notConnected = "non connecté";
inline constexpr const char* disconnected = "déconnecté";
inline constexpr const char* timeout = "timeout";
inline constexpr const char* connectFailed = "connect_failed";
// Followed by the power-state word.
inline constexpr const char* bluetoothPrefix = "bluetooth ";
}  // namespace reason

namespace channel {
inline constexpr const char* protocol = "protocol";
inline constexpr const char* data = "data";
inline constexpr const char* online = "online";
}  // namespace channel

}  // namespace corvane::bluetooth
