#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bluetooth/event_sink.h"
#include "common/line_channel.h"
#include "common/main_queue.h"

namespace corvane::bluetooth {

// This program's channel: each standard-input line that holds a JSON object is handed, whole,
// to the main queue in line order; any other line (over-long ones too) is dropped without a
// word. Events are serialised on the sender's thread and written in order by the writer thread.
class IPC final : public EventSink {
 public:
  // `endOfInput` runs on the main queue once the host has closed standard input.
  IPC(MainQueue& mainQueue, int inputFd, int outputFd, std::function<void()> endOfInput);
  ~IPC() override;

  // Set before `start` and not changed afterwards.
  // The request is handed over by value, to be moved on: a deep one must never be copied.
  std::function<void(nlohmann::json request)> onRequest;

  // Begins reading requests. Call once.
  void start();
  void send(const BluetoothEvent& event) override;
  // Waits, at most `budget`, until every event sent before the call is written.
  bool flush(std::chrono::milliseconds budget) { return channel_.flush(budget); }

  // The line, when it is a request: a JSON object, free of NUL bytes, at most
  // `kMaxRequestDepth` deep.
  static std::optional<nlohmann::json> decodeLine(std::string_view line);

 private:
  void handleLine(std::string_view line);

  MainQueue& mainQueue_;
  std::function<void()> endOfInput_;
  LifetimeToken lifetime_;
  LineChannel channel_;  // last: its reader thread stops before the members it uses go away
};

}  // namespace corvane::bluetooth
