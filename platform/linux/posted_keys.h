#pragma once

#include <chrono>
#include <deque>
#include <mutex>

namespace corvane::helper::linuxdesktop {

// The key events this process has posted and the tap has not seen yet. Neither X11 nor sway
// says which client typed a key; the tap matches each synthetic key event against this
// list, oldest first. Shared by key synthesis (main queue) and the tap (its own thread).
class PostedKeys {
 public:
  using Clock = std::chrono::steady_clock;
  // A post the tap has not seen within this time never reached it (no tap, lost connection).
  static constexpr std::chrono::milliseconds expiry{2000};

  // Before posting.
  void add(unsigned xKeyCode, bool press, Clock::time_point now = Clock::now());
  // True, and forgotten, when an XTEST event of `xKeyCode` is this process's oldest unseen
  // post of that key and direction.
  bool take(unsigned xKeyCode, bool press, Clock::time_point now = Clock::now());

 private:
  struct Post {
    unsigned xKeyCode;
    bool press;
    Clock::time_point at;
  };
  void forgetExpired(Clock::time_point now);

  std::mutex mutex_;
  std::deque<Post> posts_;
};

}  // namespace corvane::helper::linuxdesktop
