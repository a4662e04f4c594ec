#include <cstdio>
#include <cstdlib>

#include "bluetooth/file_defaults_store.h"
#include "bluetooth/ipc.h"
#include "bluetooth/link.h"
#include "bluetooth/messages.h"
#include "bluetooth/platform.h"
#include "common/glib_main_loop.h"
#include "common/line_writer.h"
#include "common/serial_queue.h"

namespace {
constexpr int kRequestFd = 0;
constexpr int kEventFd = 3;
}  // namespace

int main() {
  using namespace corvane;
  using namespace corvane::bluetooth;
  std::setbuf(stdout, nullptr);  // nothing of the protocol goes to standard output
  ignoreBrokenPipes();

  GLibMainLoop loop;
  // The host closing standard input ends the process at once, with no clean-up.
  IPC ipc(loop, kRequestFd, kEventFd, [] { std::exit(0); });
  SerialQueue bleQueue("com.corvane.bluetooth.ble");
  FileDefaultsStore defaults(FileDefaultsStore::standardDirectory());
  Link link(bleQueue, makeBleCentral, defaults, ipc);
  ipc.onRequest = [&link](nlohmann::json request) { link.handle(std::move(request)); };
  ipc.start();
  ipc.log(msg::ready);
  loop.run();
  bleQueue.stop();  // before the link its tasks use goes away
  return 0;
}
