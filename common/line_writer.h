#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace corvane {

// The ordered event writer: a dedicated thread writes each queued line, followed by one
// 0x0A, to a descriptor. Callers never block on the pipe: `write` enqueues, except that a
// short line finding the writer idle and the pipe empty is written by the caller at once.
// Write errors (closed pipe, bad descriptor) are ignored and later lines are still attempted.
//
// The lines held (queued or being written) never pass `maxHeldBytes` unless a single line
// does so alone: a line that would go past the bound while others are held is dropped whole,
// so a host that stops reading costs bounded memory, and lines are never split.
//
// An owner may rank its lines: `sheddable` ones are the first to go (queued ones are dropped
// to make room for any other line), and `kept` ones are not dropped at the bound, only past
// `kKeptBoundFactor` times it, where the host has stopped reading for good. With an overflow
// notice set, the first line dropped in a burst (until the writer has caught up) queues that
// notice, as a kept line, so that the host learns of the gap once.
enum class LineKind { ordinary, sheddable, kept };

class LineWriter {
 public:
  // Many times what a burst of events takes; one larger line is still accepted alone.
  static constexpr std::size_t kMaxHeldBytes = 16 * 1024 * 1024;
  static constexpr std::size_t kKeptBoundFactor = 4;

  explicit LineWriter(int fd, std::size_t maxHeldBytes = kMaxHeldBytes);
  // Writes what is queued, then stops the thread. Never closes the descriptor.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Set before the first write. `line` must not contain 0x0A.
  void setOverflowNotice(std::string line);
  // Thread-safe; `line` must not contain 0x0A.
  void write(std::string line, LineKind kind = LineKind::ordinary);
  // Waits until every line accepted before the call has been written (or has failed), or
  // until `budget` has passed, whichever comes first; true when all were written. A write
  // stuck on a full pipe does not extend the wait.
  bool flush(std::chrono::milliseconds budget);

 private:
  void run();
  // Under the lock.
  bool writesDirectly(std::size_t size) const;
  bool makeRoom(std::size_t size, LineKind kind);
  void dropped();
  void enqueue(std::string line, LineKind kind);

  int fd_;
  bool isPipe_;
  std::size_t maxHeldBytes_;
  std::mutex mutex_;
  std::condition_variable wake_;     // the writer thread: work or stop
  std::condition_variable written_;  // flushers: progress
  struct Held {
    std::string line;
    LineKind kind;
    std::uint64_t number;  // in order of acceptance, from 1
  };
  std::deque<Held> queue_;
  std::string overflowNotice_;
  bool noticed_ = false;        // the notice went out in this burst
  std::size_t heldBytes_ = 0;   // queued plus the line being written
  std::uint64_t accepted_ = 0;  // lines accepted so far
  std::uint64_t writing_ = 0;   // number of the line being written; 0 when none
  bool stopping_ = false;
  std::thread thread_;
};

// A host that closes its end of a pipe must not kill the process with SIGPIPE.
void ignoreBrokenPipes();

}  // namespace corvane
