#include <cstdio>
#include <cstdlib>

#include "common/glib_main_loop.h"
#include "common/line_writer.h"
#include "helper/core/exit_signals.h"
#include "helper/core/helper_app.h"
#include "helper/core/ipc.h"
#include "helper/core/platform.h"

namespace {
constexpr int kRequestFd = 0;
constexpr int kEventFd = 3;
}  // namespace

int main() {
  using namespace corvane;
  std::setbuf(stdout, nullptr);  // nothing of the protocol goes to standard output
  ignoreBrokenPipes();

  // There is no application object here: the GLib main loop drives the main queue,
  // timers and the desktop backend's notifications.
  GLibMainLoop loop;
  auto platform = helper::makeHelperPlatform({loop, loop.context()});
  helper::IPC ipc(loop, kRequestFd, kEventFd);
  // Whatever was sent before the exit reaches the host, unless it stopped reading.
  auto exitProcess = [&ipc] {
    ipc.flush(LineChannel::kExitFlushBudget);
    std::exit(0);
  };
  helper::HelperApp app(loop, loop, ipc, *platform, exitProcess);
  // A logout or a host stopping its child ends the helper as "shutdown" does.
  helper::ExitSignals signals(loop.context(), [&app] { app.shutdown(); });
  app.connect(ipc);
  app.announce();
  loop.run();
  return 0;
}
