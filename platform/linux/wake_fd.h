#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace corvane::helper::linuxdesktop {

// An event descriptor another thread signals to wake a thread that polls it.
class WakeFd {
 public:
  WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~WakeFd() {
    if (fd_ >= 0) close(fd_);
  }
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  int fd() const { return fd_; }
  void signal() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(fd_, &one, sizeof(one));
  }
  void drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read_ = read(fd_, &count, sizeof(count));
  }

 private:
  int fd_;
};

}  // namespace corvane::helper::linuxdesktop
