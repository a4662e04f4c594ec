#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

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

// The tap-thread half of a keyboard tap whose events come over one connection: the thread's
// run loop, enabling, and the connection's life. A lost connection ends the event stream,
// reported to the callback as the tap being disabled; enabling the tap again connects anew.
// The backend opens connections and answers the key state queries.
class ThreadedEventTap : public EventTap {
 public:
  // Whether events reach the callback; checked by the connection for every event.
  using Enabled = std::function<bool()>;

  void prepareThread(std::string_view name) override;
  std::shared_ptr<Tap> createTap(Callback callback) override;
  void attachToCurrentRunLoop(Tap& tap) override;
  std::shared_ptr<RunLoop> currentRunLoop() override;
  void runCurrentRunLoop() override;
  void detachAndInvalidate(Tap& tap) override;
  void setEnabled(Tap& tap, bool enabled) override;
  bool isEnabled(Tap& tap) override;
  void stopRunLoop(RunLoop& runLoop) override;

  // Tap thread. A new connection handing its events to `callback` while `enabled` says so;
  // nothing when the desktop does not answer.
  virtual std::unique_ptr<TapConnection> openConnection(Callback callback, Enabled enabled) = 0;

 protected:
  // Any thread: the installed tap's connection registers its keys again, on the tap thread.
  void requestRegistration();
  // Any thread: true while the backend withholds every event (secure input).
  virtual bool withheld() const { return false; }

 private:
  std::mutex mutex_;
  std::weak_ptr<Tap> tap_;
};

}  // namespace corvane::helper::linuxdesktop
