#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane::helper::sway {

// The run-time key bindings through which sway hands the keyboard tap its keys: a binding
// for the press and one for the release of each key, by XKB key code, whose command does
// nothing but name the key, so that sway's binding events tell the tap. A bound key no longer
// reaches the applications.
struct BoundKeyEvent {
  unsigned key;  // XKB key code
  bool press;
};

std::string bindCommands(unsigned key);
std::string unbindCommands(unsigned key);
// The key of a binding event of these bindings; nothing for any other event or binding.
std::optional<BoundKeyEvent> boundKeyEventOf(const nlohmann::json& event);
// True for the workspace event that tells of a configuration reload.
bool isReload(const nlohmann::json& workspaceEvent);

}  // namespace corvane::helper::sway
