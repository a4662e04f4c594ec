#pragma once

#include <functional>

#include "common/line_channel.h"
#include "common/main_queue.h"
#include "helper/protocol/event_sink.h"

namespace corvane::helper {

inline constexpr const char* kUnreadableLineMessage = "Ligne IPC illisible, ignorée";

// The helper's channel: requests from `inputFd` cut into lines, decoded and handed to the
// main queue in order; events serialised on the sender's thread and written in order to
// `outputFd` by the writer thread.
class IPC final : public EventSink {
 public:
  IPC(MainQueue& mainQueue, int inputFd, int outputFd);
  ~IPC() override;

  // Both are set before `start` and not changed afterwards.
  std::function<void(const HelperRequest&)> onRequest;
  std::function<void()> onParentGone;

  // Begins reading requests. Call once.
  void start();
  void send(const HelperEvent& event) override;
  // Waits, at most `budget`, until every event sent before the call is written.
  bool flush(std::chrono::milliseconds budget) { return channel_.flush(budget); }

 private:
  void handleLine(std::string_view line);

  MainQueue& mainQueue_;
  LifetimeToken lifetime_;
  LineChannel channel_;  // last: its reader thread stops before the members it uses go away
};

}  // namespace corvane::helper
