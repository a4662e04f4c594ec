#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace corvane {

// The ordered event writer: a dedicated thread writes each queued line, followed by one
// 0x0A, to a descriptor. `write` only enqueues, so callers never block on the pipe. Write
// errors (closed pipe, bad descriptor) are ignored and later lines are still attempted.
class LineWriter {
 public:
  explicit LineWriter(int fd);
  // Writes what is queued, then stops the thread. Never closes the descriptor.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Thread-safe; `line` must not contain 0x0A.
  void write(std::string line);

 private:
  void run();

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// A host that closes its end of a pipe must not kill the process with SIGPIPE.
void ignoreBrokenPipes();

}  // namespace corvane
