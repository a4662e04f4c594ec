#include "bluetooth/ipc.h"

#include "bluetooth/messages.h"
#include "common/request_json.h"

namespace corvane::bluetooth {

namespace {

// Under a host that reads too slowly, notifications are dropped first; write answers and link
// events are what the host cannot do without.
LineKind kindOf(const BluetoothEvent& event) {
  if (std::holds_alternative<ev::Notify>(event)) return LineKind::sheddable;
  if (std::holds_alternative<ev::WriteResult>(event) ||
      std::holds_alternative<ev::Connected>(event) ||
      std::holds_alternative<ev::Disconnected>(event))
    return LineKind::kept;
  return LineKind::ordinary;
}

}  // namespace

IPC::IPC(MainQueue& mainQueue, int inputFd, int outputFd, std::function<void()> endOfInput)
    : mainQueue_(mainQueue), endOfInput_(std::move(endOfInput)), channel_(inputFd, outputFd) {
  channel_.setOverflowNotice(encodeEvent(ev::Log{msg::notificationsDropped}));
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

void IPC::handleLine(std::string_view line) {
  auto request = decodeLine(line);
  if (!request) return;
  mainQueue_.post(lifetime_.bind([this, request = std::move(*request)]() mutable {
    if (onRequest) onRequest(std::move(request));
  }));
}

void IPC::send(const BluetoothEvent& event) {
  channel_.write(encodeEvent(event), kindOf(event));
}

}  // namespace corvane::bluetooth
