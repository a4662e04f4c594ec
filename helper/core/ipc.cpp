#include "helper/core/ipc.h"

namespace corvane::helper {

IPC::IPC(MainQueue& mainQueue, int inputFd, int outputFd)
    : mainQueue_(mainQueue), channel_(inputFd, outputFd) {}

IPC::~IPC() = default;

void IPC::start() {
  channel_.start([this](std::string_view line) { handleLine(line); },
                 [this] { log(level::warn, kUnreadableLineMessage); },
                 [this] {
                   mainQueue_.post(lifetime_.bind([this] {
                     if (onParentGone) onParentGone();
                   }));
                 });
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
  channel_.write(encodeEvent(event));
}

}  // namespace corvane::helper
