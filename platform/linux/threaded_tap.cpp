// A keyboard tap's thread: its loop, its connection's life, and enabling from any thread.
#include "platform/linux/threaded_tap.h"

#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/linux/wake_fd.h"

namespace corvane::helper::linuxdesktop {
namespace {

// Linux takes 15 bytes of thread name.
constexpr std::size_t kThreadNameBytes = 15;
// How long another thread waits for the tap thread to try a new connection.
constexpr auto kReconnectWait = std::chrono::seconds(1);

struct NoKey final : public TapEvent {
  std::int64_t keyCode() const override { return 0; }
  std::uint64_t flags() const override { return 0; }
  std::int64_t autorepeat() const override { return 0; }
  bool postedByThisProcess() const override { return false; }
};

// One installed tap. Its connection is touched only on the tap thread; other threads set
// flags and wake that thread.
class ConnectionTap final : public EventTap::Tap {
 public:
  using Open = std::function<std::unique_ptr<TapConnection>(ThreadedEventTap::Enabled)>;

  ConnectionTap(Open open, EventTap::Callback callback, std::function<bool()> withheld)
      : open_(std::move(open)),
        callback_(std::move(callback)),
        withheld_(std::move(withheld)),
        owner_(std::this_thread::get_id()) {}

  bool connect();
  // Tap thread.
  void serviceRequests();
  void serviceConnection();
  void close() {
    invalidated_ = true;
    connection_.reset();
  }
  TapConnection* connection() { return connection_.get(); }
  int wakeFd() const { return wake_.fd(); }
  void drainWake() { wake_.drain(); }

  // Any thread.
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_ && connected_ && !invalidated_; }
  void requestRegistration() {
    registrationWanted_ = true;
    wake_.signal();
  }

 private:
  void reconnectFromOtherThread();

  const Open open_;
  const EventTap::Callback callback_;
  const std::function<bool()> withheld_;
  const std::thread::id owner_;
  std::unique_ptr<TapConnection> connection_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> invalidated_{false};
  std::atomic<bool> registrationWanted_{false};
  std::atomic<bool> enablingChanged_{false};
  WakeFd wake_;
  std::mutex mutex_;
  std::condition_variable attempted_;
  bool reconnectWanted_ = false;
  std::uint64_t attempts_ = 0;
};

bool ConnectionTap::connect() {
  connection_ = open_([this] { return enabled_ && !invalidated_ && !withheld_(); });
  connected_ = connection_ != nullptr;
  if (connection_) connection_->registerKeys();
  return connected_;
}

void ConnectionTap::serviceRequests() {
  bool reconnect;
  {
    std::lock_guard guard(mutex_);
    reconnect = reconnectWanted_;
    reconnectWanted_ = false;
  }
  if (reconnect) {
    if (!connected_ && !invalidated_) connect();
    std::lock_guard guard(mutex_);
    ++attempts_;
    attempted_.notify_all();
  }
  if (registrationWanted_.exchange(false) && connection_) connection_->registerKeys();
  if (enablingChanged_.exchange(false) && connection_) connection_->enablingChanged();
}

// Tap thread. A lost connection ends the event stream: the callback hears that the tap was
// disabled, and may enable it again at once, which connects anew.
void ConnectionTap::serviceConnection() {
  if (!connection_ || connection_->process()) return;
  connection_.reset();
  connected_ = false;
  if (enabled_ && !invalidated_) callback_(tapevent::disabledByStreamEnd, NoKey{});
}

void ConnectionTap::setEnabled(bool enabled) {
  if (enabled_.exchange(enabled) != enabled) {
    enablingChanged_ = true;
    wake_.signal();
  }
  if (!enabled || connected_ || invalidated_) return;
  if (std::this_thread::get_id() == owner_) {
    connect();
    return;
  }
  reconnectFromOtherThread();
}

// The connection is the tap thread's: ask it, and wait a little for its attempt.
void ConnectionTap::reconnectFromOtherThread() {
  std::unique_lock lock(mutex_);
  std::uint64_t wanted = attempts_ + 1;
  reconnectWanted_ = true;
  wake_.signal();
  attempted_.wait_for(lock, kReconnectWait, [&] { return attempts_ >= wanted; });
}

class TapRunLoop final : public EventTap::RunLoop {
 public:
  std::shared_ptr<ConnectionTap> tap;
  std::atomic<bool> stopped{false};
  WakeFd stop;

  void run();

 private:
  bool waitForInput(bool& wake, bool& input);
};

bool TapRunLoop::waitForInput(bool& wake, bool& input) {
  pollfd fds[3] = {{stop.fd(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
  if (tap) {
    fds[1].fd = tap->wakeFd();
    if (tap->connection()) fds[2].fd = tap->connection()->fd();
  }
  int ready = poll(fds, 3, -1);
  if (ready < 0 && errno != EINTR) return false;
  wake = fds[1].revents != 0;
  input = fds[2].revents != 0;
  return true;
}

void TapRunLoop::run() {
  while (!stopped) {
    if (tap && tap->connection() && tap->connection()->queued()) {
      tap->serviceConnection();
      continue;
    }
    bool wake = false;
    bool input = false;
    if (!waitForInput(wake, input)) break;
    if (stopped || !tap) continue;
    if (wake) {
      tap->drainWake();
      tap->serviceRequests();
    }
    if (input) tap->serviceConnection();
  }
}

thread_local std::shared_ptr<TapRunLoop> threadRunLoop;

ConnectionTap& asConnectionTap(EventTap::Tap& tap) {
  return static_cast<ConnectionTap&>(tap);
}

}  // namespace

void ThreadedEventTap::prepareThread(std::string_view name) {
  pthread_setname_np(pthread_self(), fitThreadName(name, kThreadNameBytes).c_str());
  // The highest interactive priority an unprivileged thread has is the default one.
}

std::shared_ptr<EventTap::Tap> ThreadedEventTap::createTap(Callback callback) {
  auto open = [this, callback](Enabled enabled) {
    return openConnection(callback, std::move(enabled));
  };
  auto tap = std::make_shared<ConnectionTap>(std::move(open), std::move(callback),
                                             [this] { return withheld(); });
  if (!tap->connect()) return nullptr;
  std::lock_guard guard(mutex_);
  tap_ = tap;
  return tap;
}

void ThreadedEventTap::attachToCurrentRunLoop(Tap& tap) {
  auto loop = std::static_pointer_cast<TapRunLoop>(currentRunLoop());
  std::lock_guard guard(mutex_);
  auto current = tap_.lock();
  if (current.get() == &tap) loop->tap = std::static_pointer_cast<ConnectionTap>(current);
}

std::shared_ptr<EventTap::RunLoop> ThreadedEventTap::currentRunLoop() {
  if (!threadRunLoop) threadRunLoop = std::make_shared<TapRunLoop>();
  return threadRunLoop;
}

void ThreadedEventTap::runCurrentRunLoop() {
  auto loop = std::static_pointer_cast<TapRunLoop>(currentRunLoop());
  loop->run();
  threadRunLoop.reset();  // a later run on this thread starts afresh
}

void ThreadedEventTap::detachAndInvalidate(Tap& tap) {
  asConnectionTap(tap).close();
  std::lock_guard guard(mutex_);
  if (tap_.lock().get() == &tap) tap_.reset();
}

void ThreadedEventTap::setEnabled(Tap& tap, bool enabled) {
  asConnectionTap(tap).setEnabled(enabled);
}

bool ThreadedEventTap::isEnabled(Tap& tap) {
  return asConnectionTap(tap).isEnabled();
}

void ThreadedEventTap::stopRunLoop(RunLoop& runLoop) {
  auto& loop = static_cast<TapRunLoop&>(runLoop);
  loop.stopped = true;
  loop.stop.signal();
}

void ThreadedEventTap::requestRegistration() {
  std::shared_ptr<Tap> tap;
  {
    std::lock_guard guard(mutex_);
    tap = tap_.lock();
  }
  if (tap) asConnectionTap(*tap).requestRegistration();
}

}  // namespace corvane::helper::linuxdesktop
