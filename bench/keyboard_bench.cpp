// Per key event: the gesture engine's cost by number of shortcuts, the tap callback's own
// cost on the tap thread, and the latency from the tap callback to the gesture line read
// from the event pipe with the real main loop and writer in between.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "common/glib_main_loop.h"
#include "helper/core/ipc.h"
#include "helper/keyboard/keyboard_service.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_event_tap.h"

namespace corvane::helper {
namespace {

using testing::FakeEventTap;

// A main queue that keeps what is posted, as the real one does, without running it; timers
// are never due. Time stands still.
class HeldQueue final : public MainQueue, public Clock {
 public:
  void post(Task task) override {
    std::lock_guard held(mutex_);
    tasks_.push_back(std::move(task));
    if (tasks_.size() >= 4096) tasks_.clear();
  }
  TaskHandle postAfter(double, Task) override {
    return TaskHandle(std::make_shared<TaskHandle::State>());
  }
  TaskHandle repeat(double, Task) override {
    return TaskHandle(std::make_shared<TaskHandle::State>());
  }
  double monotonicSeconds() const override { return 1000.0; }
  double wallMilliseconds() const override { return 1.7e12; }

 private:
  std::mutex mutex_;
  std::deque<Task> tasks_;
};

class CountingSink final : public EventSink {
 public:
  void send(const HelperEvent&) override { ++sent; }
  std::int64_t sent = 0;
};

struct Engine {
  explicit Engine(std::int64_t count) {
    std::vector<ShortcutSpec> shortcuts;
    for (std::int64_t i = 0; i < count; ++i) {
      std::string id = "s";
      id += std::to_string(i);
      shortcuts.push_back({id, 100 + i, {"tap", "holdStart", "holdEnd"}});
    }
    keyboard.updateShortcuts(shortcuts, 200, 300);
    // Every shortcut pressed once, so that typing has every state to look at.
    for (const auto& spec : shortcuts) {
      keyboard.handleKeyEvent({KeyEventKind::keyDown, spec.keyCode, 0, false, false});
      keyboard.handleKeyEvent({KeyEventKind::keyUp, spec.keyCode, 0, false, false});
    }
    lastKey = 100 + count - 1;
  }
  HeldQueue queue;
  CountingSink sink;
  testing::FakeAccessibility ax;
  FakeEventTap tap;
  KeyboardService keyboard{queue, queue, sink, ax, tap};
  std::int64_t lastKey;
};

// A letter typed: not a shortcut key, so the engine looks at every shortcut and every state.
void BM_HandleTypingKeyDown(benchmark::State& state) {
  Engine engine(state.range(0));
  for (auto _ : state) engine.keyboard.handleKeyEvent({KeyEventKind::keyDown, 0, 0, false, false});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleTypingKeyDown)->Arg(1)->Arg(8)->Arg(64);

// The last shortcut of the list pressed and released: a hold timer armed and cancelled, and
// one "tap" sent. Two key events per iteration.
void BM_HandleShortcutPressRelease(benchmark::State& state) {
  Engine engine(state.range(0));
  for (auto _ : state) {
    engine.keyboard.handleKeyEvent({KeyEventKind::keyDown, engine.lastKey, 0, false, false});
    engine.keyboard.handleKeyEvent({KeyEventKind::keyUp, engine.lastKey, 0, false, false});
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_HandleShortcutPressRelease)->Arg(1)->Arg(8)->Arg(64);

// The tap callback alone: read the event, hand it to the main queue and, for a flags change,
// look the key up in the swallowed set. Argument 0: key down; 1: swallowed flags change.
void BM_TapCallback(benchmark::State& state) {
  Engine engine(8);
  engine.keyboard.updateShortcuts({{"opt", 61, {"tap"}}}, 200, 300);
  bool flagsChange = state.range(0) == 1;
  TapKeyEvent event{flagsChange ? KeyEventKind::modifierChanged : KeyEventKind::keyDown,
                    flagsChange ? 61 : 0, flagsChange ? 0x40u : 0u};
  for (auto _ : state) benchmark::DoNotOptimize(engine.keyboard.onKey(event));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapCallback)->Arg(0)->Arg(1);

// From the tap callback (on this thread) to the gesture line read from descriptor 3: the main
// loop on its own thread runs the engine, the writer thread writes the line.
void BM_TapToGestureLine(benchmark::State& state) {
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  {
    GLibMainLoop loop;
    IPC ipc(loop, input[0], output[1]);
    testing::FakeAccessibility ax;
    FakeEventTap tap;
    KeyboardService keyboard(loop, loop, ipc, ax, tap);
    std::thread mainThread([&] { loop.run(); });
    loop.post([&] { keyboard.updateShortcuts({{"dictate", 61, {"tap"}}}, 200, 300); });
    TapKeyEvent down{KeyEventKind::modifierChanged, 61, 0x40};
    char buffer[4096];
    for (auto _ : state) {
      keyboard.onKey(down);
      // One short line per gesture; wait for its end.
      for (;;) {
        ssize_t n = ::read(output[0], buffer, sizeof buffer);
        if (n <= 0) {
          state.SkipWithError("read");
          break;
        }
        if (buffer[n - 1] == '\n') break;
      }
    }
    loop.post([&] { loop.quit(); });
    mainThread.join();
  }
  for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapToGestureLine)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane::helper

BENCHMARK_MAIN();
