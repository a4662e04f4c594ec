#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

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

// The host closing standard input ends the process once the requests already handed to the
// BLE queue have run, the tracked device is let go (BlueZ would keep the link after the
// process) and the events sent are written; all within one budget, so that a busy queue, a
// slow Bluetooth service or a host that stopped reading cannot hold the exit.
[[noreturn]] void exitWhenSettled(corvane::bluetooth::Link* link, corvane::bluetooth::IPC& ipc) {
  using namespace std::chrono;
  auto deadline = steady_clock::now() + corvane::LineChannel::kExitFlushBudget;
  auto reached = std::make_shared<std::promise<void>>();
  auto settled = reached->get_future();
  if (link)
    link->release([reached] { reached->set_value(); });
  else
    reached->set_value();
  settled.wait_until(deadline);
  auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
  ipc.flush(std::max(left, milliseconds(0)));
  std::exit(0);
}

}  // namespace

int main() {
  using namespace corvane;
  using namespace corvane::bluetooth;
  std::setbuf(stdout, nullptr);  // nothing of the protocol goes to standard output
  ignoreBrokenPipes();

  GLibMainLoop loop;
  SerialQueue bleQueue("com.corvane.bluetooth.ble");
  Link* running = nullptr;  // set once made; the end of input can only come after `start`
  IPC ipc(loop, kRequestFd, kEventFd, [&running, &ipc] { exitWhenSettled(running, ipc); });
  FileDefaultsStore defaults(FileDefaultsStore::standardDirectory());
  auto makeCentral = [&bleQueue](CentralDelegate& delegate, MainQueue& queue) {
    return makeBleCentral(delegate, {queue, bleQueue.context()});
  };
  Link link(bleQueue, makeCentral, defaults, ipc);
  running = &link;
  ipc.onRequest = [&link](nlohmann::json request) { link.handle(std::move(request)); };
  ipc.start();
  ipc.log(msg::ready);
  loop.run();
  bleQueue.stop();  // before the link its tasks use goes away
  return 0;
}
