#include "common/line_writer.h"

#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace corvane {
namespace {

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader is gone; drop the rest of this line
    done += static_cast<std::size_t>(n);
  }
}

bool isPipe(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

}  // namespace

LineWriter::LineWriter(int fd, std::size_t maxHeldBytes)
    : fd_(fd), isPipe_(isPipe(fd)), maxHeldBytes_(maxHeldBytes), thread_([this] { run(); }) {}

LineWriter::~LineWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void LineWriter::setOverflowNotice(std::string line) {
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  overflowNotice_ = std::move(line);
}

void LineWriter::write(std::string line, LineKind kind) {
  line.push_back('\n');
  {
    std::lock_guard lock(mutex_);
    if (writesDirectly(line.size())) {
      writeAll(fd_, line);
      ++accepted_;
      return;
    }
    if (!makeRoom(line.size(), kind)) {
      dropped();  // past the bound: dropped whole
      return;
    }
    enqueue(std::move(line), kind);
  }
  wake_.notify_one();
}

// Whether a line of `size` bytes may be held, after dropping queued sheddable lines (newest
// first) when it is not sheddable itself.
bool LineWriter::makeRoom(std::size_t size, LineKind kind) {
  auto fits = [&](std::size_t bound) { return heldBytes_ == 0 || heldBytes_ + size <= bound; };
  if (fits(maxHeldBytes_)) return true;
  if (kind == LineKind::sheddable) return false;
  bool shed = false;
  for (auto at = queue_.end(); at != queue_.begin() && !fits(maxHeldBytes_);) {
    --at;
    if (at->kind != LineKind::sheddable) continue;
    heldBytes_ -= at->line.size();
    at = queue_.erase(at);
    shed = true;
  }
  if (shed) {
    written_.notify_all();  // a flush may have waited for them
    dropped();
  }
  if (fits(maxHeldBytes_)) return true;
  return kind == LineKind::kept && fits(maxHeldBytes_ * kKeptBoundFactor);
}

void LineWriter::dropped() {
  if (overflowNotice_.empty() || noticed_) return;
  noticed_ = true;
  enqueue(overflowNotice_, LineKind::kept);
}

void LineWriter::enqueue(std::string line, LineKind kind) {
  heldBytes_ += line.size();
  queue_.push_back({std::move(line), kind, ++accepted_});
}

// Waking the writer thread is most of an event's latency on an idle machine. A short line may
// skip it: with nothing queued or being written, order holds, and at most PIPE_BUF bytes into
// an empty pipe are written at once and whole, so the caller does not block.
bool LineWriter::writesDirectly(std::size_t size) const {
  if (!isPipe_ || size > PIPE_BUF || heldBytes_ > 0 || !queue_.empty()) return false;
  int unread = 0;
  return ::ioctl(fd_, FIONREAD, &unread) == 0 && unread == 0;
}

bool LineWriter::flush(std::chrono::milliseconds budget) {
  std::unique_lock lock(mutex_);
  std::uint64_t target = accepted_;
  // Lines go out in order, and dropped ones leave the queue: once neither the line being
  // written nor the first queued one was accepted before the call, all of those are out.
  return written_.wait_for(lock, budget, [&] {
    return (writing_ == 0 || writing_ > target) &&
           (queue_.empty() || queue_.front().number > target);
  });
}

void LineWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping and drained
    std::string line = std::move(queue_.front().line);
    writing_ = queue_.front().number;
    queue_.pop_front();
    lock.unlock();
    writeAll(fd_, line);
    lock.lock();
    heldBytes_ -= line.size();
    if (heldBytes_ == 0) noticed_ = false;  // caught up: the burst is over
    writing_ = 0;
    written_.notify_all();
  }
}

void ignoreBrokenPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace corvane
