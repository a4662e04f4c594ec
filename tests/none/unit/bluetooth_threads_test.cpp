// The bluetooth program's threads: its serial BLE queue, its channel's reader and writer, and
// the hand-over of requests from the main queue to the BLE queue.
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bluetooth/ipc.h"
#include "bluetooth/link.h"
#include "bluetooth/messages.h"
#include "common/line_writer.h"
#include "common/serial_queue.h"
#include "tests/support/fake_central.h"
#include "tests/support/manual_loop.h"
#include "tests/support/memory_defaults_store.h"
#include "tests/support/pipe.h"

namespace corvane::bluetooth {
namespace {

using nlohmann::json;
using testing::Pipe;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(20);

void writeText(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Reads event lines from a pipe, driving the main loop while it waits.
class LineReader {
 public:
  LineReader(int fd, testing::ManualLoop& main) : fd_(fd), main_(main) {}
  std::optional<json> next() {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        auto line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return json::parse(line);
      }
      main_.runUntilIdle();
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 2) > 0) {
        char chunk[4096];
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
    }
    return std::nullopt;
  }

 private:
  int fd_;
  testing::ManualLoop& main_;
  std::string buffer_;
};

TEST(SerialQueue, TasksFromManyThreadsRunOneAtATimeInPerThreadOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  SerialQueue queue("test.serial");
  std::vector<int> next(kThreads, 0);  // touched only on the queue
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> outOfOrder{false};
  std::promise<void> done;
  std::atomic<int> remaining{kThreads * kEach};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        queue.post([&, t, i] {
          if (running.fetch_add(1) != 0) overlapped = true;
          if (next[t] != i) outOfOrder = true;
          next[t] = i + 1;
          running.fetch_sub(1);
          if (remaining.fetch_sub(1) == 1) done.set_value();
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(outOfOrder);
}

TEST(SerialQueue, DelayedTasksRunInDueOrderUnlessCancelled) {
  SerialQueue queue("test.serial");
  std::mutex mutex;
  std::vector<std::string> ran;
  std::promise<void> done;
  auto record = [&](std::string name) {
    return [&, name] {
      std::lock_guard lock(mutex);
      ran.push_back(name);
    };
  };
  auto start = Clock::now();
  queue.postAfter(0.06, record("late"));
  auto cancelled = queue.postAfter(0.03, record("cancelled"));
  queue.postAfter(0.02, record("early"));
  queue.postAfter(-1, record("past"));  // a deadline in the past runs at the next turn
  queue.post(record("posted"));
  queue.postAfter(1e300, record("never"));  // clamped, not overflowed
  cancelled.cancel();
  queue.postAfter(0.08, [&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80));
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, (std::vector<std::string>{"past", "posted", "early", "late"}));
  EXPECT_FALSE(cancelled.pending());
}

TEST(SerialQueue, StopDropsPendingWorkAndRefusesMore) {
  std::atomic<int> ran{0};
  SerialQueue queue("test.serial");
  std::promise<void> started;
  std::promise<void> release;
  auto releaseFuture = release.get_future();
  queue.post([&] {
    started.set_value();
    releaseFuture.wait();
    ++ran;
  });
  queue.post([&] { ++ran; });
  ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
  std::thread stopper([&] { queue.stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release.set_value();
  stopper.join();  // the running task finished; the one behind it was dropped
  EXPECT_EQ(ran, 1);
  auto late = queue.postAfter(0, [&] { ++ran; });
  EXPECT_FALSE(late.pending());
  EXPECT_EQ(ran, 1);
}

// A backend's D-Bus replies reach the queue's GLib context as idle sources attached from the
// bus's own thread; they must run on the queue's thread, never beside one of its tasks, in the
// order they arrived.
struct ReplyLog {
  std::thread::id queueThread;
  std::atomic<int> running{0};
  bool strayed = false;  // the fields below are touched only on the queue's thread
  std::vector<int> order;
  std::promise<void> done;
  int expected = 0;
};

// Set before the bus thread starts. A reply carries only its number, in the source's own data:
// GLib's locks are invisible to the thread sanitizer, so no memory of ours crosses through them.
ReplyLog* replyLog = nullptr;
// The source itself still crosses them: GLib frees it on the queue's thread. Attaching under
// this lock and taking it in the reply makes that hand-off visible to the sanitizer.
std::mutex replyHandOff;

void attachReply(GMainContext* context, int n) {
  std::lock_guard attaching(replyHandOff);
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer data) -> gboolean {
        { std::lock_guard attached(replyHandOff); }
        ReplyLog& log = *replyLog;
        if (log.running.fetch_add(1) != 0 || std::this_thread::get_id() != log.queueThread)
          log.strayed = true;
        log.order.push_back(GPOINTER_TO_INT(data));
        log.running.fetch_sub(1);
        if (static_cast<int>(log.order.size()) == log.expected) log.done.set_value();
        return G_SOURCE_REMOVE;
      },
      GINT_TO_POINTER(n), nullptr);
  g_source_attach(idle, context);
  g_source_unref(idle);
}

TEST(SerialQueue, RunsItsGLibContextSoRepliesArriveOnItsThreadInOrder) {
  constexpr int kReplies = 300;
  ReplyLog log;  // outlives the queue, whose thread may still run a reply
  log.expected = kReplies;
  replyLog = &log;
  SerialQueue queue("test.serial");
  GMainContext* threadDefault = nullptr;
  std::promise<void> known;
  queue.post([&] {
    log.queueThread = std::this_thread::get_id();
    threadDefault = g_main_context_get_thread_default();
    known.set_value();
  });
  ASSERT_EQ(known.get_future().wait_for(kPatience), std::future_status::ready);
  // Calls made from the queue's tasks deliver their replies on its context.
  EXPECT_EQ(threadDefault, queue.context());
  std::thread bus([&] {
    for (int n = 0; n < kReplies; ++n) {
      attachReply(queue.context(), n);
      queue.post([&] {
        if (log.running.fetch_add(1) != 0) log.strayed = true;
        log.running.fetch_sub(1);
      });
    }
  });
  bus.join();
  ASSERT_EQ(log.done.get_future().wait_for(kPatience), std::future_status::ready);
  std::promise<void> drained;
  queue.post([&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(log.strayed);
  std::vector<int> arrival(kReplies);
  for (int n = 0; n < kReplies; ++n) arrival[n] = n;
  EXPECT_EQ(log.order, arrival);
  queue.stop();
  replyLog = nullptr;
}

TEST(BluetoothChannel, ObjectsReachTheMainQueueInOrderOtherLinesSilentlyThenTheEnd) {
  Pipe input;
  Pipe output;
  testing::ManualLoop main;
  std::vector<json> seen;
  bool ended = false;
  {
    IPC ipc(main, input.read, output.write, [&] { ended = true; });
    ipc.onRequest = [&](json request) { seen.push_back(std::move(request)); };
    ipc.start();
    std::string bytes =
        "{\"type\":\"a\"}\n\n[1,2]\nnot "
        "json\n\"text\"\n{\"type\":\"b\"}\r\n{\"type\":\"c\",\"id\":1}";
    for (char c : bytes) writeText(input.write, std::string(1, c));  // one byte per read
    writeText(input.write, "\n{\"type\":\"a\",\"b\":{}}\n{\"type\":\"unterminated\"}");
    input.closeWrite();
    auto deadline = Clock::now() + kPatience;
    while (!ended && Clock::now() < deadline) {
      main.runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  output.closeWrite();
  EXPECT_TRUE(ended);
  EXPECT_EQ(seen, (std::vector<json>{{{"type", "a"}},
                                     {{"type", "b"}},
                                     {{"type", "c"}, {"id", 1}},
                                     {{"type", "a"}, {"b", json::object()}}}));
  char byte;
  EXPECT_EQ(::read(output.read, &byte, 1), 0) << "dropped lines must not produce any event";
}

// The whole request road: reader thread, main queue, BLE queue thread, writer thread.
TEST(BluetoothChannel, RequestsAreServedOnTheBleQueueAndAnsweredOnTheEventPipe) {
  Pipe input;
  Pipe output;
  testing::ManualLoop main;
  testing::MemoryDefaultsStore defaults;
  testing::FakeCentral* central = nullptr;
  IPC ipc(main, input.read, output.write, [] {});
  SerialQueue ble("com.corvane.bluetooth.ble");
  auto link = std::make_unique<Link>(
      ble, testing::FakeCentral::factory(central, CentralState::poweredOn), defaults, ipc);
  ipc.onRequest = [&](json request) { link->handle(std::move(request)); };
  ipc.start();
  LineReader events(output.read, main);

  EXPECT_EQ(events.next(), (json{{"type", "status"},
                                 {"bt", "on"},
                                 {"connected", false},
                                 {"name", nullptr},
                                 {"known", false},
                                 {"armed", false}}));
  writeText(input.write,
            "{\"type\":\"scan\",\"budgetMs\":30}\n{\"type\":\"write\",\"hex\":\"0a\",\"id\":2}\n"
            "{\"type\":\"nope\"}\n");
  EXPECT_EQ(events.next(),
            (json{{"type", "writeResult"}, {"id", 2}, {"ok", false}, {"error", "non connecté"}}));
  EXPECT_EQ(events.next(), (json{{"type", "log"}, {"message", "requête inconnue : nope"}}));
  // The scan deadline runs on the BLE queue's own clock.
  EXPECT_EQ(events.next(), (json{{"type", "scanResult"}, {"found", false}, {"reason", "timeout"}}));
  ble.stop();  // before the link its tasks use goes away
  link.reset();
}

// A host that stops reading during a stream of notifications: past the writer's bound the
// notifications are dropped, the write answers and link events are not, and the host is told
// once.
TEST(BluetoothChannel, AHostThatStopsReadingLosesNotificationsOnlyAndIsToldOnce) {
  Pipe input;
  Pipe output;
  testing::ManualLoop loop;
  IPC ipc(loop, input.read, output.write, [] {});
  const std::string payload(4096, 'a');
  std::size_t sent = 0;
  int notifications = 0;
  // Enough to pass the bound with the pipe full: the writer sticks on it.
  while (sent < LineWriter::kMaxHeldBytes + 1024 * 1024) {
    ipc.send(ev::Notify{"data", payload});
    sent += payload.size();
    ++notifications;
    if (notifications % 500 == 0) ipc.send(ev::WriteResult{notifications, std::nullopt});
  }
  ipc.send(ev::Disconnected{"déconnecté"});
  std::string written;
  std::thread drain([&] { written = testing::readAll(output.read); });
  EXPECT_TRUE(ipc.flush(kPatience));
  output.closeWrite();
  drain.join();
  input.closeWrite();  // lets the reader thread end

  int forwarded = 0, answers = 0, notices = 0, disconnections = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = written.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(written.data() + start, end - start);
    if (line.find(R"("type":"notify")") != std::string_view::npos) {
      ++forwarded;  // not parsed: thousands of long lines
      continue;
    }
    json event = json::parse(line);
    if (event["type"] == "writeResult") {
      EXPECT_EQ(event["id"], 500 * ++answers);
    }
    if (event["type"] == "disconnected") ++disconnections;
    if (event["type"] == "log") {
      EXPECT_EQ(event["message"], msg::notificationsDropped);
      ++notices;
    }
  }
  EXPECT_LT(forwarded, notifications) << "nothing was dropped: the test proves nothing";
  EXPECT_EQ(answers, notifications / 500) << "a write answer was dropped";
  EXPECT_EQ(disconnections, 1);
  EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace corvane::bluetooth
