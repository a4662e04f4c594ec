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

void LineWriter::write(std::string line) {
  line.push_back('\n');
  {
    std::lock_guard lock(mutex_);
    if (writesDirectly(line.size())) {
      writeAll(fd_, line);
      ++accepted_;
      ++done_;
      written_.notify_all();
      return;
    }
    if (heldBytes_ > 0 && heldBytes_ + line.size() > maxHeldBytes_)
      return;  // past the bound: dropped whole
    heldBytes_ += line.size();
    ++accepted_;
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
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
  return written_.wait_for(lock, budget, [&] { return done_ >= target; });
}

void LineWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping and drained
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    writeAll(fd_, line);
    lock.lock();
    heldBytes_ -= line.size();
    ++done_;
    written_.notify_all();
  }
}

void ignoreBrokenPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace corvane
