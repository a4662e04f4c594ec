// The bluetooth program's data path: notifications from a ready recorder to lines on the event
// pipe (read by another thread), and the cost of the hex codec per kilobyte.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "bluetooth/hex_codec.h"
#include "bluetooth/ipc.h"
#include "bluetooth/link.h"
#include "tests/support/fake_central.h"
#include "tests/support/manual_loop.h"
#include "tests/support/memory_defaults_store.h"

namespace corvane::bluetooth {
namespace {

// Reads the event pipe on its own thread and counts the lines that arrive.
class Drain {
 public:
  explicit Drain(int fd)
      : thread_([this, fd] {
          char chunk[65536];
          ssize_t n;
          while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
            for (ssize_t i = 0; i < n; ++i)
              if (chunk[i] == '\n') lines_.fetch_add(1, std::memory_order_release);
        }) {}
  ~Drain() { thread_.join(); }
  void waitFor(std::int64_t lines) const {
    while (lines_.load(std::memory_order_acquire) < lines) std::this_thread::yield();
  }

 private:
  std::atomic<std::int64_t> lines_{0};
  std::thread thread_;
};

// Value update delivered on the BLE queue -> `notify` event -> line read from the pipe.
void BM_NotificationsForwarded(benchmark::State& state) {
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  std::int64_t forwarded = 0;
  {
    Drain drain(output[0]);
    {
      testing::ManualLoop ble;
      testing::ManualLoop main;
      testing::MemoryDefaultsStore defaults;
      IPC ipc(main, input[0], output[1], [] {});
      testing::FakeCentral* central = nullptr;
      Link link(ble, testing::FakeCentral::factory(central, CentralState::poweredOn), defaults,
                ipc);
      ble.runUntilIdle();
      const auto& layout = LAYOUTS[0];
      auto device = central->addPeripheral(
          *BluetoothUUID::parse("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"), "RiVesk_01",
          {{layout.service,
            {{layout.tx, 0}, {layout.proto, 0x10}, {layout.data, 0x10}, {*layout.online, 0x10}}}});
      link.handle(nlohmann::json{{"type", "scan"}});
      ble.runUntilIdle();
      central->advertise(device, {{}, "RiVesk_01"});
      ble.runUntilIdle();
      std::int64_t sent = 3;  // status, found log, connected

      Bytes value(static_cast<std::size_t>(state.range(0)));
      for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i * 7);
      constexpr int kBatch = 1000;
      for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) device->notify(layout.data, value);
        ble.runUntilIdle();
        sent += kBatch;
        forwarded += kBatch;
        drain.waitFor(sent);
      }
    }
    ::close(output[1]);
  }
  for (int fd : {input[0], input[1], output[0]}) ::close(fd);
  state.SetItemsProcessed(forwarded);
  state.SetBytesProcessed(forwarded * state.range(0));
}
// Wall-clock rates: the writer and the reader threads do part of the work.
BENCHMARK(BM_NotificationsForwarded)
    ->Arg(20)
    ->Arg(244)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Hex(benchmark::State& state) {
  Bytes value(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i * 13);
  for (auto _ : state) benchmark::DoNotOptimize(hex(value));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Hex)->Arg(1024);

void BM_BytesFromHex(benchmark::State& state) {
  Bytes value(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i * 13);
  std::string text = hex(value);
  for (char& c : text)
    if (c >= 'a' && (&c - text.data()) % 3 == 0) c = static_cast<char>(c - 'a' + 'A');
  for (auto _ : state) benchmark::DoNotOptimize(bytes(fromHex, text));
  state.SetBytesProcessed(state.iterations() * state.range(0));  // decoded bytes
}
BENCHMARK(BM_BytesFromHex)->Arg(1024);

}  // namespace
}  // namespace corvane::bluetooth

BENCHMARK_MAIN();
