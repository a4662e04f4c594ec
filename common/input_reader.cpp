/*
 * Reads input on its own thread, polling a private pipe beside it. The destructor writes one byte
 * to that pipe, which wakes a thread waiting on silent input, and then joins it.
 */
#include "common/input_reader.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace corvane {

InputReader::InputReader(int fd) : fd_(fd) {
  if (::pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
}

InputReader::~InputReader() {
  if (thread_.joinable()) {
    char wake = 0;
    (void)!::write(stopPipe_[1], &wake, 1);
    thread_.join();
  }
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
}

void InputReader::start(DataHandler onData, EndHandler onEnd) {
  thread_ = std::thread(
      [this, onData = std::move(onData), onEnd = std::move(onEnd)] { run(onData, onEnd); });
}

void InputReader::run(const DataHandler& onData, const EndHandler& onEnd) {
  std::array<char, 64 * 1024> chunk{};
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    int ready = ::poll(fds, stopPipe_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    // Checked before the input, so a stop leaves waiting bytes unread and skips `onEnd`.
    if (ready > 0 && (fds[1].revents & POLLIN)) return;  // stopped by the owner
    ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      onEnd();
      return;
    }
    // The view covers the reused buffer, so a handler must copy what it keeps.
    onData(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
  }
}

}  // namespace corvane
