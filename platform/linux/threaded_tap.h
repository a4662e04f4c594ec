#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "helper/keyboard/event_tap.h"

namespace corvane::helper::linuxdesktop {

// A tap's connection to the desktop it reads keys from; used on the tap thread only.
class TapConnection {
 public:
  virtual ~TapConnection() = default;
  virtual int fd() const = 0;
  // True when events wait already read (the descriptor will not say so).
  virtual bool queued() const { return false; }
  // Registers with the desktop the keys the port wants now.
  virtual void registerKeys() = 0;
  // Reads and handles every event that has arrived; false once the connection is lost.
  virtual bool process() = 0;
  // The tap was enabled or disabled since the last call.
  virtual void enablingChanged() {}
};

// The thread half of a keyboard tap whose events come over one connection: the tap's own
// thread and its loop, enabling, and the connection's life. A lost connection ends the event
// stream, reported as the tap being disabled; enabling the tap again connects anew. The
// backend opens connections and answers the key state queries.
class ThreadedEventTap : public EventTap {
 public:
  using KeyHandler = std::function<TapVerdict(const TapKeyEvent&)>;
  // Whether events reach the key handler; checked by the connection for every event.
  using Enabled = std::function<bool()>;

  ThreadedEventTap() = default;
  // A backend stops its tap before its own members go; this is the last resort.
  ~ThreadedEventTap() override { stop(); }
  ThreadedEventTap(const ThreadedEventTap&) = delete;
  ThreadedEventTap& operator=(const ThreadedEventTap&) = delete;

  // The thread is named after `kTapThreadName`, fitted to Linux's 15 bytes.
  bool start(TapHandlers handlers) override;
  void stop() override;
  void setEnabled(bool enabled) override;
  bool isEnabled() override;

  // Tap thread. A new connection handing its events to `key` while `enabled` says so;
  // nothing when the desktop does not answer.
  virtual std::unique_ptr<TapConnection> openConnection(KeyHandler key, Enabled enabled) = 0;

 protected:
  // Any thread: the installed tap's connection registers its keys again, on the tap thread.
  void requestRegistration();
  // Any thread: true while the backend withholds every event (secure input).
  virtual bool withheld() const { return false; }

 private:
  class Running;
  void run(const std::shared_ptr<Running>& running, TapHandlers handlers,
           std::promise<bool>& installed);

  std::mutex mutex_;
  std::shared_ptr<Running> running_;
  std::thread thread_;
};

}  // namespace corvane::helper::linuxdesktop
