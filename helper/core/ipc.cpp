#include "helper/core/ipc.h"

namespace corvane::helper {

IPC::IPC(MainQueue& mainQueue, int inputFd, int outputFd)
    : mainQueue_(mainQueue), writer_(outputFd), reader_(inputFd) {}

IPC::~IPC() = default;

void IPC::start() {
  reader_.start([this](std::string_view chunk) { consume(chunk); },
                [this] {
                  mainQueue_.post(lifetime_.bind([this] {
                    if (onParentGone) onParentGone();
                  }));
                });
}

void IPC::consume(std::string_view chunk) {
  framer_.push(chunk, [this](std::string_view line) { handleLine(line); });
}

void IPC::handleLine(std::string_view line) {
  auto request = decodeRequest(line);
  if (!request) {
    log(level::warn, kUnreadableLineMessage);
    return;
  }
  mainQueue_.post(lifetime_.bind([this, request = std::move(*request)] {
    if (onRequest) onRequest(request);
  }));
}

void IPC::send(const HelperEvent& event) {
  writer_.write(encodeEvent(event));
}

}  // namespace corvane::helper
