#pragma once

#include <optional>
#include <string>

namespace corvane::helper::gnome {

// The local channel on which the desktop's own custom shortcuts hand a gesture to the running
// helper: a Unix socket in the user's runtime folder, one request line per connection and
// one answer line back. Shared by the helper and the command a custom shortcut runs.
namespace gesture {
inline constexpr const char* tapRequest = "tap";
// Answers.
inline constexpr const char* delivered = "ok";
inline constexpr const char* tapOff = "off";              // the helper watches no keys now
inline constexpr const char* noShortcut = "no-shortcut";  // no such shortcut key configured
inline constexpr const char* badRequest = "bad-request";
// Longest line either side sends.
inline constexpr std::size_t maxLineBytes = 64;
}  // namespace gesture

// The socket's path, in a folder of the runtime folder (`$XDG_RUNTIME_DIR`) that only this
// user may enter; with `create`, the folder is made if missing. Nothing when there is no
// runtime folder, or the folder is someone else's or open to others.
std::optional<std::string> gestureSocketPath(bool create);

// True when the process at the other end of the connected Unix socket `fd` runs as this user.
bool peerIsThisUser(int fd);

}  // namespace corvane::helper::gnome
