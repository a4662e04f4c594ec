#pragma once

#include <functional>
#include <vector>

typedef struct _GMainContext GMainContext;

namespace corvane::helper {

// The signals that end a session or a host's child (SIGTERM, SIGINT, SIGHUP) call `onExit` on
// the main loop, never inside a signal handler. The terminal's stop signals (SIGTSTP, SIGTTIN,
// SIGTTOU) are ignored: a stopped helper would keep its key grabs and freeze the keyboard.
class ExitSignals {
 public:
  ExitSignals(GMainContext* context, std::function<void()> onExit);
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

 private:
  static int dispatch(void* self);

  std::function<void()> onExit_;
  std::vector<unsigned> sources_;
  GMainContext* context_;
};

}  // namespace corvane::helper
