#include "common/line_writer.h"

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

}  // namespace

LineWriter::LineWriter(int fd, std::size_t maxHeldBytes)
    : fd_(fd), maxHeldBytes_(maxHeldBytes), thread_([this] { run(); }) {}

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
    if (heldBytes_ > 0 && heldBytes_ + line.size() > maxHeldBytes_)
      return;  // past the bound: dropped whole
    heldBytes_ += line.size();
    ++accepted_;
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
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
