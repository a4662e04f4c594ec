#include "platform/sway/sway_bindings.h"

#include <charconv>
#include <string_view>

namespace corvane::helper::sway {
namespace {

// The command of every binding of this process: a no-op that names it and the key.
constexpr std::string_view kCommandPrefix = "nop com.corvane.helper.eventtap ";
constexpr std::string_view kPress = "press ";
constexpr std::string_view kRelease = "release ";

std::string command(std::string_view direction, unsigned key) {
  return std::string(kCommandPrefix) + std::string(direction) + std::to_string(key);
}

}  // namespace

// No repeat: a held key is one press. Without --locked, a locked screen gets its keys.
std::string bindCommands(unsigned key) {
  const std::string code = std::to_string(key);
  return "bindcode --no-repeat " + code + " " + command(kPress, key) + "; bindcode --release " +
         code + " " + command(kRelease, key);
}

std::string unbindCommands(unsigned key) {
  const std::string code = std::to_string(key);
  return "unbindcode --no-repeat " + code + "; unbindcode --release " + code;
}

bool isReload(const nlohmann::json& workspaceEvent) {
  return workspaceEvent.is_object() && workspaceEvent.value("change", "") == "reload";
}

std::optional<BoundKeyEvent> boundKeyEventOf(const nlohmann::json& event) {
  if (!event.is_object() || event.value("change", "") != "run") return std::nullopt;
  auto binding = event.find("binding");
  if (binding == event.end() || !binding->is_object()) return std::nullopt;
  auto found = binding->find("command");
  if (found == binding->end() || !found->is_string()) return std::nullopt;
  std::string_view text = found->get_ref<const std::string&>();
  if (!text.starts_with(kCommandPrefix)) return std::nullopt;
  text.remove_prefix(kCommandPrefix.size());
  BoundKeyEvent out{0, text.starts_with(kPress)};
  if (!out.press && !text.starts_with(kRelease)) return std::nullopt;
  text.remove_prefix(out.press ? kPress.size() : kRelease.size());
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out.key);
  if (error != std::errc{} || end != text.data() + text.size() || out.key > 255)
    return std::nullopt;
  return out;
}

}  // namespace corvane::helper::sway
