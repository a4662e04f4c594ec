#include "platform/sway/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace corvane::helper::sway {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;
// Longest wait for sway's answer, in milliseconds.
constexpr int kPatienceMs = 2000;
// A tree larger than this is no answer of a desktop's.
constexpr std::uint32_t kMaxPayload = 64u << 20;

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kPatienceMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<Rect> frameOf(const nlohmann::json& node) {
  auto rect = node.find("rect");
  if (rect == node.end() || !rect->is_object()) return std::nullopt;
  Rect frame;
  for (auto [name, field] :
       {std::pair{"x", &frame.x}, std::pair{"y", &frame.y}, std::pair{"width", &frame.width},
        std::pair{"height", &frame.height}}) {
    auto value = rect->find(name);
    if (value == rect->end() || !value->is_number()) return std::nullopt;
    *field = value->get<double>();
  }
  return frame;
}

void collectWindows(const nlohmann::json& node, bool visibleWorkspace,
                    std::vector<SwayWindow>& out) {
  if (!node.is_object()) return;
  const std::string type = node.value("type", "");
  // The scratchpad's hidden workspace and those not shown on an output.
  if (type == "workspace") visibleWorkspace = node.value("name", "") != "__i3_scratch";
  auto pid = node.find("pid");
  if ((type == "con" || type == "floating_con") && pid != node.end() && pid->is_number_integer()) {
    SwayWindow window;
    window.id = node.value("id", std::int64_t{0});
    window.pid = pid->get<std::int32_t>();
    if (auto appId = node.find("app_id"); appId != node.end() && appId->is_string())
      window.appId = appId->get<std::string>();
    if (auto name = node.find("name"); name != node.end() && name->is_string())
      window.title = name->get<std::string>();
    window.focused = node.value("focused", false);
    window.fullScreen = node.value("fullscreen_mode", 0) != 0;
    window.visible = visibleWorkspace && node.value("visible", false);
    window.frame = frameOf(node);
    out.push_back(std::move(window));
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    auto list = node.find(children);
    if (list == node.end() || !list->is_array()) continue;
    for (const auto& child : *list) collectWindows(child, visibleWorkspace, out);
  }
}

}  // namespace

std::optional<SwayIpc> SwayIpc::connect(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  SwayIpc ipc(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;
  return ipc;
}

bool SwayIpc::sendMessage(std::uint32_t type, std::string_view payload) {
  char header[kHeaderSize];
  std::memcpy(header, kMagic, sizeof kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  // Lengths and types in the machine's own byte order.
  std::memcpy(header + sizeof kMagic, &length, 4);
  std::memcpy(header + sizeof kMagic + 4, &type, 4);
  return writeAll(fd(), header, sizeof header) && writeAll(fd(), payload.data(), payload.size());
}

std::optional<std::pair<std::uint32_t, std::string>> SwayIpc::readMessage() {
  char header[kHeaderSize];
  if (!readAll(fd(), header, sizeof header)) return std::nullopt;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
  std::uint32_t length = 0;
  std::uint32_t type = 0;
  std::memcpy(&length, header + sizeof kMagic, 4);
  std::memcpy(&type, header + sizeof kMagic + 4, 4);
  if (length > kMaxPayload) return std::nullopt;
  std::string payload(length, '\0');
  if (!readAll(fd(), payload.data(), length)) return std::nullopt;
  return std::make_pair(type, std::move(payload));
}

std::optional<nlohmann::json> SwayIpc::request(std::uint32_t type, std::string_view payload) {
  if (!sendMessage(type, payload)) return std::nullopt;
  auto reply = readMessage();
  if (!reply || reply->first != type) return std::nullopt;
  auto parsed = nlohmann::json::parse(reply->second, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

bool SwayIpc::runCommands(std::string_view commands) {
  auto results = request(kRunCommand, commands);
  if (!results || !results->is_array() || results->empty()) return false;
  for (const auto& result : *results)
    if (!result.is_object() || !result.value("success", false)) return false;
  return true;
}

std::optional<std::pair<std::uint32_t, nlohmann::json>> SwayIpc::readEvent() {
  auto message = readMessage();
  if (!message) return std::nullopt;
  auto parsed = nlohmann::json::parse(message->second, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return std::make_pair(message->first, std::move(parsed));
}

std::optional<std::vector<SwayWindow>> SwayIpc::windows() {
  auto tree = request(kGetTree, {});
  if (!tree) return std::nullopt;
  return windowsOfTree(*tree);
}

std::vector<SwayWindow> windowsOfTree(const nlohmann::json& tree) {
  std::vector<SwayWindow> out;
  collectWindows(tree, true, out);
  return out;
}

}  // namespace corvane::helper::sway
