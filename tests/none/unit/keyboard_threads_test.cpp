// A real thread plays the system, delivering key events through the tap thread while the main
// loop runs the gestures, replaces the shortcuts (and with them the swallowed set) and ticks
// the watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/keyboard/keyboard_service.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_event_tap.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {
namespace {

using testing::FakeEventTap;

TEST(KeyboardThreads, EventsCrossFromTheTapThreadInOrderWhileTheMainLoopRuns) {
  testing::ManualLoop loop;
  testing::RecordingSink events;
  testing::FakeAccessibility ax;
  FakeEventTap tap;
  KeyboardService keyboard{loop, loop, events, ax, tap};
  const std::vector<ShortcutSpec> withCommand = {
      {"opt", 61, {"tap"}}, {"a", 0, {"tap"}}, {"b", 1, {"tap"}}, {"cmd", 54, {"tap"}}};
  const std::vector<ShortcutSpec> withoutCommand = {
      {"opt", 61, {"tap"}}, {"a", 0, {"tap"}}, {"b", 1, {"tap"}}};
  keyboard.updateShortcuts(withCommand, 200, 300);
  keyboard.start();

  constexpr int kPresses = 400;
  constexpr int kDisableEvery = 50;
  std::atomic<int> wrongVerdicts{0};
  std::atomic<bool> done{false};
  std::thread system([&] {
    auto expect = [&](std::optional<TapVerdict> got, TapVerdict want) {
      if (got != want) ++wrongVerdicts;
    };
    for (int i = 0; i < kPresses; ++i) {
      expect(tap.deliver(KeyEventKind::modifierChanged, 61, 0x40), TapVerdict::swallow);
      expect(tap.deliver(KeyEventKind::modifierChanged, 61, 0), TapVerdict::swallow);
      expect(tap.deliver(KeyEventKind::keyDown, i % 2), TapVerdict::pass);
      expect(tap.deliver(KeyEventKind::keyUp, i % 2), TapVerdict::pass);
      if (i % kDisableEvery == kDisableEvery - 1)
        if (!tap.disable()) ++wrongVerdicts;
    }
    done = true;
  });

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int round = 0; !done && std::chrono::steady_clock::now() < deadline; ++round) {
    loop.runUntilIdle();
    keyboard.updateShortcuts(round % 2 ? withCommand : withoutCommand, 200, 300);
    loop.advance(0.5);  // the watchdog ticks now and then
    std::this_thread::yield();
  }
  system.join();
  loop.runUntilIdle();
  keyboard.stop();

  EXPECT_EQ(wrongVerdicts, 0);
  std::vector<std::string> seen;
  std::int64_t lastIndex = 0;
  for (const auto& gesture : events.ofType("gesture")) {
    seen.push_back(gesture["shortcutId"]);
    EXPECT_EQ(gesture["index"], ++lastIndex);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < kPresses; ++i) {
    expected.push_back("opt");
    expected.push_back(i % 2 ? "b" : "a");
  }
  EXPECT_EQ(seen, expected);
  // One at start and one per disable from the callback; a watchdog tick that lands between a
  // disable and the callback's re-enable repairs the tap too, and says so.
  constexpr std::size_t kDisables = kPresses / kDisableEvery;
  auto tapStates = events.ofType("tapState").size();
  EXPECT_GE(tapStates, 1 + kDisables);
  EXPECT_LE(tapStates, 1 + 2 * kDisables);
  EXPECT_TRUE(tap.threadEnded());
}

}  // namespace
}  // namespace corvane::helper
