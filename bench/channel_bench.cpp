// Per-line cost of request decoding and event encoding, and the writer's throughput in
// events per second through a real pipe drained by another thread.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <thread>

#include "helper/core/ipc.h"
#include "helper/protocol/protocol.h"
#include "tests/support/manual_loop.h"

namespace corvane::helper {
namespace {

void BM_DecodeShortcutsRequest(benchmark::State& state) {
  const std::string line =
      R"({"type":"updateShortcuts","shortcuts":[{"id":"dictate","keyCode":61,"gestures":["holdStart","holdEnd","tap","doubleTap"]},{"id":"command","keyCode":54,"gestures":["tap"]}],"holdMs":200,"doubleTapMs":300})";
  for (auto _ : state) benchmark::DoNotOptimize(decodeRequest(line));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_DecodeShortcutsRequest);

void BM_DecodePasteRequest(benchmark::State& state) {
  const std::string line =
      R"({"type":"pasteText","text":")" + std::string(2000, 'a') + R"(","restoreClipboard":true})";
  for (auto _ : state) benchmark::DoNotOptimize(decodeRequest(line));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_DecodePasteRequest);

void BM_EncodeGestureEvent(benchmark::State& state) {
  HelperEvent event = ev::Gesture{"dictate", "holdStart", 42};
  for (auto _ : state) benchmark::DoNotOptimize(encodeEvent(event));
}
BENCHMARK(BM_EncodeGestureEvent);

void BM_EncodeContextEvent(benchmark::State& state) {
  HelperEvent event = ev::Context{7,
                                  std::string(120, 'b'),
                                  std::string(120, 'a'),
                                  std::string("com.example.editor"),
                                  "ok",
                                  ContextSurroundings{"Éditeur", "Sans titre — Éditeur", {}}};
  for (auto _ : state) benchmark::DoNotOptimize(encodeEvent(event));
}
BENCHMARK(BM_EncodeContextEvent);

// send() on the caller's thread up to the last byte read from the pipe.
void BM_WriterThroughput(benchmark::State& state) {
  for (auto _ : state) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    std::size_t received = 0;
    std::thread drain([&] {
      char chunk[65536];
      ssize_t n;
      while ((n = ::read(output[0], chunk, sizeof chunk)) > 0)
        received += static_cast<std::size_t>(n);
    });
    {
      testing::ManualLoop loop;
      IPC ipc(loop, input[0], output[1]);
      for (std::int64_t i = 0; i < state.range(0); ++i) ipc.send(ev::Gesture{"dictate", "tap", i});
    }
    ::close(output[1]);
    drain.join();
    for (int fd : {input[0], input[1], output[0]}) ::close(fd);
    benchmark::DoNotOptimize(received);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriterThroughput)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::helper

BENCHMARK_MAIN();
