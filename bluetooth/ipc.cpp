#include "bluetooth/ipc.h"

#include "common/request_json.h"

namespace corvane::bluetooth {

IPC::IPC(MainQueue& mainQueue, int inputFd, int outputFd, std::function<void()> endOfInput)
    : mainQueue_(mainQueue), endOfInput_(std::move(endOfInput)), channel_(inputFd, outputFd) {}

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
  channel_.write(encodeEvent(event));
}

}  // namespace corvane::bluetooth
