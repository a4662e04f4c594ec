#include "bluetooth/ipc.h"

#include "bluetooth/messages.h"
#include "common/request_json.h"

namespace corvane::bluetooth {

namespace {

// Under a host that reads too slowly, notifications are dropped first; write answers and link
// events are what the host cannot do without.
LineKind kindOf(const nlohmann::json& event) {
  auto type = event.find("type");
  if (type == event.end() || !type->is_string()) return LineKind::ordinary;
  const auto& name = type->get_ref<const std::string&>();
  if (name == "notify") return LineKind::sheddable;
  if (name == "writeResult" || name == "connected" || name == "disconnected") return LineKind::kept;
  return LineKind::ordinary;
}

}  // namespace

IPC::IPC(MainQueue& mainQueue, int inputFd, int outputFd, std::function<void()> endOfInput)
    : mainQueue_(mainQueue), endOfInput_(std::move(endOfInput)), channel_(inputFd, outputFd) {
  channel_.setOverflowNotice(
      encodeEvent({{"type", "log"}, {"message", msg::notificationsDropped}}));
}

IPC::~IPC() = default;

void IPC::start() {
  channel_.start([this](std::string_view line) { handleLine(line); }, [] {},
                 [this] {
                   mainQueue_.post(lifetime_.bind([this] {
                     if (endOfInput_) endOfInput_();
                   }));
                 });
}

std::optional<nlohmann::json> IPC::decodeLine(std::string_view line) {
  return parseRequestObject(line);
}

std::string IPC::encodeEvent(const nlohmann::json& event) {
  return compactJson(event);
}

void IPC::handleLine(std::string_view line) {
  auto request = decodeLine(line);
  if (!request) return;
  mainQueue_.post(lifetime_.bind([this, request = std::move(*request)]() mutable {
    if (onRequest) onRequest(std::move(request));
  }));
}

void IPC::send(const nlohmann::json& event) {
  channel_.write(encodeEvent(event), kindOf(event));
}

}  // namespace corvane::bluetooth
