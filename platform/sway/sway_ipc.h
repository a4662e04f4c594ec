#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/file_descriptor.h"
#include "helper/protocol/protocol.h"

namespace corvane::helper::sway {

// One application window of sway's tree.
struct SwayWindow {
  std::int64_t id = 0;  // sway's container id
  std::int32_t pid = 0;
  std::string appId;  // empty for an XWayland window (it has a class instead)
  std::string title;
  bool focused = false;
  bool fullScreen = false;
  bool visible = false;
  // The window's frame (decorations included) in the layout's coordinates.
  std::optional<Rect> frame;
};

// A client of sway's IPC socket (the session names it in SWAYSOCK): requests answered in
// order, each read whole before the next. Blocking, with a bound on every wait, since sway
// answers at once when it answers at all.
class SwayIpc {
 public:
  // The message types this backend uses.
  static constexpr std::uint32_t kRunCommand = 0;
  static constexpr std::uint32_t kSubscribe = 2;
  static constexpr std::uint32_t kGetTree = 4;
  // Events carry the high bit.
  static constexpr std::uint32_t kWorkspaceEvent = 0x80000000;
  static constexpr std::uint32_t kBindingEvent = 0x80000005;

  // Nothing when no sway listens at `socketPath`.
  static std::optional<SwayIpc> connect(const std::string& socketPath);

  // The answer to one request; nothing when the connection fails or the answer is no JSON.
  std::optional<nlohmann::json> request(std::uint32_t type, std::string_view payload);
  // Runs sway commands (several separated by ';'); true when every one succeeded.
  bool runCommands(std::string_view commands);
  // The next message sway sends, an event after a subscription; nothing when the connection
  // is lost or the message is no JSON.
  std::optional<std::pair<std::uint32_t, nlohmann::json>> readEvent();
  // Every application window of the tree, in the tree's order; nothing when it cannot be had.
  std::optional<std::vector<SwayWindow>> windows();

  int fd() const { return socket_->get(); }

 private:
  explicit SwayIpc(int fd) : socket_(std::make_unique<FileDescriptor>(fd)) {}
  bool sendMessage(std::uint32_t type, std::string_view payload);
  std::optional<std::pair<std::uint32_t, std::string>> readMessage();

  std::unique_ptr<FileDescriptor> socket_;
};

// The application windows of a `get_tree` answer (exposed for tests of odd trees).
std::vector<SwayWindow> windowsOfTree(const nlohmann::json& tree);

}  // namespace corvane::helper::sway
