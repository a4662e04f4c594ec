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

// One installed tap. Its connection is touched only on the tap thread; other threads set
// flags and wake that thread.
class ConnectionTap final {
 public:
  using Open = std::function<std::unique_ptr<TapConnection>(ThreadedEventTap::Enabled)>;
  using Disabled = std::function<void(TapDisabled)>;

  ConnectionTap(Open open, Disabled disabled, std::function<bool()> withheld)
      : open_(std::move(open)),
        disabled_(std::move(disabled)),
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
  const Disabled disabled_;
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

// Tap thread. A lost connection ends the event stream: the handler hears that the tap was
// disabled, and may enable it again at once, which connects anew.
void ConnectionTap::serviceConnection() {
  if (!connection_ || connection_->process()) return;
  connection_.reset();
  connected_ = false;
  if (enabled_ && !invalidated_) disabled_(TapDisabled::byStreamEnd);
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

class TapRunLoop final {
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

}  // namespace

class ThreadedEventTap::Running {
 public:
  std::shared_ptr<ConnectionTap> tap;  // set on the tap thread, under the port's mutex
  TapRunLoop loop;
};

// The highest interactive priority an unprivileged thread has is the default one: the thread
// is only named.
bool ThreadedEventTap::start(TapHandlers handlers) {
  auto running = std::make_shared<Running>();
  {
    std::lock_guard guard(mutex_);
    if (running_) return true;
    running_ = running;
  }
  // Shared: the thread may still be inside `set_value` when `start` has its answer.
  auto installed = std::make_shared<std::promise<bool>>();
  auto answer = installed->get_future();
  std::thread thread([this, running, installed, handlers = std::move(handlers)]() mutable {
    pthread_setname_np(pthread_self(), fitThreadName(kTapThreadName, kThreadNameBytes).c_str());
    run(running, std::move(handlers), *installed);
  });
  if (!answer.get()) {
    thread.join();
    std::lock_guard guard(mutex_);
    running_.reset();
    return false;
  }
  std::lock_guard guard(mutex_);
  thread_ = std::move(thread);
  return true;
}

// Tap thread. Tells `installed` on every path, so `start` never waits forever.
void ThreadedEventTap::run(const std::shared_ptr<Running>& running, TapHandlers handlers,
                           std::promise<bool>& installed) {
  auto open = [this, key = std::move(handlers.key)](Enabled enabled) {
    return openConnection(key, std::move(enabled));
  };
  auto tap = std::make_shared<ConnectionTap>(std::move(open), std::move(handlers.disabled),
                                             [this] { return withheld(); });
  if (!tap->connect()) {
    installed.set_value(false);
    return;
  }
  tap->setEnabled(true);
  running->loop.tap = tap;
  {
    std::lock_guard guard(mutex_);
    running->tap = tap;
  }
  installed.set_value(true);
  running->loop.run();
  tap->close();
}

// Takes the tap away first: a handler running meanwhile finds none to enable again.
void ThreadedEventTap::stop() {
  std::shared_ptr<Running> running;
  std::shared_ptr<ConnectionTap> tap;
  std::thread thread;
  {
    std::lock_guard guard(mutex_);
    running = std::move(running_);
    if (running) tap = running->tap;
    thread = std::move(thread_);
  }
  if (!running) return;
  if (tap) tap->setEnabled(false);
  running->loop.stopped = true;
  running->loop.stop.signal();
  if (thread.joinable()) thread.join();
}

void ThreadedEventTap::setEnabled(bool enabled) {
  std::shared_ptr<ConnectionTap> tap;
  {
    std::lock_guard guard(mutex_);
    if (running_) tap = running_->tap;
  }
  if (tap) tap->setEnabled(enabled);
}

bool ThreadedEventTap::isEnabled() {
  std::shared_ptr<ConnectionTap> tap;
  {
    std::lock_guard guard(mutex_);
    if (running_) tap = running_->tap;
  }
  return tap && tap->isEnabled();
}

void ThreadedEventTap::requestRegistration() {
  std::shared_ptr<ConnectionTap> tap;
  {
    std::lock_guard guard(mutex_);
    if (running_) tap = running_->tap;
  }
  if (tap) tap->requestRegistration();
}

}  // namespace corvane::helper::linuxdesktop
