#include "platform/linux/posted_keys.h"

namespace corvane::helper::linuxdesktop {

void PostedKeys::add(unsigned xKeyCode, bool press, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  forgetExpired(now);
  posts_.push_back({xKeyCode, press, now});
}

bool PostedKeys::take(unsigned xKeyCode, bool press, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  forgetExpired(now);
  for (auto it = posts_.begin(); it != posts_.end(); ++it) {
    if (it->xKeyCode != xKeyCode || it->press != press) continue;
    posts_.erase(it);
    return true;
  }
  return false;
}

void PostedKeys::forgetExpired(Clock::time_point now) {
  while (!posts_.empty() && now - posts_.front().at > expiry) posts_.pop_front();
}

}  // namespace corvane::helper::linuxdesktop
