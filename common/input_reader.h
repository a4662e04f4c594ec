#pragma once

#include <functional>
#include <string_view>
#include <thread>

namespace corvane {

// Reads a descriptor on a dedicated thread and hands each chunk to `onData`, one call at a
// time, then calls `onEnd` once at end of file (or on a read error, which ends input too).
class InputReader {
 public:
  using DataHandler = std::function<void(std::string_view chunk)>;
  using EndHandler = std::function<void()>;

  explicit InputReader(int fd);
  // Stops the thread if it is still reading. Never closes the descriptor.
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Starts the reader thread; call once.
  void start(DataHandler onData, EndHandler onEnd);

 private:
  void run(const DataHandler& onData, const EndHandler& onEnd);

  int fd_;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace corvane
