// The channel's reader and writer threads meeting the main queue and many senders.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/line_writer.h"
#include "helper/core/ipc.h"
#include "tests/support/manual_loop.h"
#include "tests/support/pipe.h"

namespace corvane::helper {
namespace {

using nlohmann::json;
using testing::Pipe;
using testing::readAll;

std::vector<std::string> splitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(bytes.substr(start, end - start));
  EXPECT_EQ(start, bytes.size()) << "output ends inside a line";
  return lines;
}

TEST(ChannelThreads, EventsFromManyThreadsComeOutAsWholeLinesInPerThreadOrder) {
  constexpr int kThreads = 6;
  constexpr int kEach = 400;
  Pipe input;
  Pipe output;
  std::string written;
  std::thread drain([&] { written = readAll(output.read); });
  {
    testing::ManualLoop loop;
    IPC ipc(loop, input.read, output.write);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&ipc, t] {
        // Long messages make a torn write visible.
        std::string padding(300, static_cast<char>('a' + t));
        for (int i = 0; i < kEach; ++i)
          ipc.send(ev::Gesture{std::to_string(t) + padding + "\n", "tap", i});
      });
    }
    for (auto& sender : senders) sender.join();
  }  // the channel writes what is queued before it goes
  output.closeWrite();
  drain.join();

  std::map<std::string, std::int64_t> nextIndex;
  auto lines = splitLines(written);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& line : lines) {
    json event = json::parse(line);
    std::string id = event["shortcutId"];
    EXPECT_EQ(event["index"], nextIndex[id]++) << "events of one thread out of order";
  }
}

TEST(ChannelThreads, RequestsReachTheMainQueueInLineOrderThenParentGone) {
  Pipe input;
  Pipe output;
  testing::ManualLoop loop;
  std::vector<std::string> seen;
  bool gone = false;
  {
    IPC ipc(loop, input.read, output.write);
    ipc.onRequest = [&](const HelperRequest& r) { seen.push_back(r.type + r.text.value_or("")); };
    ipc.onParentGone = [&] { gone = true; };
    ipc.start();
    std::string bytes = "{\"type\":\"a\"}\n\n{\"type\":\"b\",\"text\":\"1\"}\r\n{\"type\":\"c\"}";
    for (char c : bytes) ASSERT_EQ(::write(input.write, &c, 1), 1);  // one byte per read
    ASSERT_EQ(::write(input.write, "\n{\"type\":\"unterminated\"}", 24), 24);
    input.closeWrite();

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gone && std::chrono::steady_clock::now() < deadline) {
      loop.runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  output.closeWrite();
  EXPECT_TRUE(gone);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b1", "c"}));
  auto warnings = splitLines(readAll(output.read));
  ASSERT_EQ(warnings.size(), 1u) << "the empty line gives exactly one warning";
  EXPECT_EQ(json::parse(warnings[0])["message"], kUnreadableLineMessage);
}

TEST(LineWriterBound, APipeNobodyReadsHoldsLinesUpToTheBoundAndDropsWholeLinesPastIt) {
  constexpr std::size_t kBound = 2 * 1024 * 1024;
  Pipe output;
  // Far more than the pipe takes: the writer thread sticks on it, still holding the line.
  std::string first(1024 * 1024 - 1, 'a');
  std::vector<std::string> accepted = {first};
  std::string written;
  {
    LineWriter writer(output.write, kBound);
    writer.write(first);
    for (char c = 'b'; c <= 'f'; ++c) {
      std::string line(300 * 1024 - 1, c);  // 300 KiB with its line feed
      writer.write(line);
      if (c <= 'd') accepted.push_back(line);  // 'e' would pass 2 MiB, and so would 'f'
    }
    std::string small(100 * 1024 - 1, 'g');
    writer.write(small);  // still fits under the bound after the drops
    accepted.push_back(small);
    EXPECT_FALSE(writer.flush(std::chrono::milliseconds(50))) << "nobody reads";
    std::thread drain([&] { written = readAll(output.read); });
    EXPECT_TRUE(writer.flush(std::chrono::seconds(20))) << "everything accepted is written";
    output.closeWrite();
    drain.join();
  }
  auto lines = splitLines(written);
  ASSERT_EQ(lines.size(), accepted.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(lines[i] == accepted[i]) << "line " << i << " starts with " << lines[i][0];
}

// Lines the caller writes itself (short ones, into an empty pipe) and lines the writer thread
// writes keep one order, and a pipe nobody reads never blocks the caller.
TEST(LineWriterDirect, AFullPipeNeverBlocksTheCallerAndOrderHolds) {
  Pipe output;
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i)  // each short enough to go direct; together ten pipes' worth
    lines.push_back(std::to_string(i) + std::string(3000, 'x'));
  std::string written;
  {
    LineWriter writer(output.write);
    auto writing = std::async(std::launch::async, [&] {
      for (const auto& line : lines) writer.write(line);
    });
    bool blocked = writing.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
    std::thread drain([&] { written = readAll(output.read); });
    EXPECT_FALSE(blocked) << "write blocked on a pipe nobody reads";
    writing.wait();
    EXPECT_TRUE(writer.flush(std::chrono::seconds(20)));
    writer.write("last");  // the pipe is empty again: written by the caller
    EXPECT_TRUE(writer.flush(std::chrono::seconds(20)));
    output.closeWrite();
    drain.join();
  }
  lines.push_back("last");
  EXPECT_TRUE(splitLines(written) == lines);
}

TEST(LineWriterBound, ALineLargerThanTheBoundIsStillWrittenWhenNothingElseIsHeld) {
  Pipe output;
  std::string written;
  std::thread drain([&] { written = readAll(output.read); });
  {
    LineWriter writer(output.write, 1024);
    writer.write(std::string(10000, 'x'));
    EXPECT_TRUE(writer.flush(std::chrono::seconds(20)));
    writer.write("after");
  }
  output.closeWrite();
  drain.join();
  EXPECT_EQ(splitLines(written), (std::vector<std::string>{std::string(10000, 'x'), "after"}));
}

// Reads what the writer writes until it has written everything accepted; the pipe is then
// empty and the writer idle.
std::string drainUntilFlushed(LineWriter& writer, int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string all;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      all.append(chunk, static_cast<std::size_t>(n));
    } else if (writer.flush(std::chrono::milliseconds(20))) {
      while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        all.append(chunk, static_cast<std::size_t>(n));
      return all;
    }
  }
}

// Past the bound, sheddable lines are dropped first (queued ones too, newest first, to make
// room for others), kept and ordinary lines stay, and each burst of drops is told once.
TEST(LineWriterBound, SheddableLinesGoFirstKeptOnesStayAndEachBurstIsToldOnce) {
  constexpr std::size_t kBound = 1024 * 1024;
  constexpr int kSheddable = 700;
  constexpr int kKept = 100;
  auto padded = [](std::string head) {
    head.resize(1023, '.');  // 1 KiB with its line feed
    return head;
  };
  Pipe output;
  LineWriter writer(output.write, kBound);
  writer.setOverflowNotice("*dropped*");
  for (int burst = 0; burst < 2; ++burst) {
    SCOPED_TRACE(burst);
    // Far more than the pipe takes: the writer thread sticks on it, still holding the line.
    writer.write(std::string(kBound / 2, 's'));
    for (int i = 0; i < kSheddable; ++i)
      writer.write(padded("n" + std::to_string(i)), LineKind::sheddable);
    for (int i = 0; i < kKept; ++i) writer.write(padded("k" + std::to_string(i)), LineKind::kept);
    writer.write(padded("o"));
    auto lines = splitLines(drainUntilFlushed(writer, output.read));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), std::string(kBound / 2, 's'));
    std::vector<std::string> kept, notices;
    int sheddable = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      char head = lines[i][0];
      if (head == 'k') kept.push_back(lines[i]);
      if (lines[i] == "*dropped*") notices.push_back(lines[i]);
      if (head == 'n') {
        // The ones left are the oldest, in order, and all come before the notice.
        EXPECT_EQ(lines[i], padded("n" + std::to_string(sheddable)));
        EXPECT_TRUE(notices.empty()) << "a notification after the notice";
        ++sheddable;
      }
    }
    EXPECT_EQ(notices.size(), 1u) << "one notice per burst";
    EXPECT_GT(sheddable, 0);
    EXPECT_LT(sheddable, kSheddable) << "nothing was dropped";
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(kKept)) << "a kept line was dropped";
    for (int i = 0; i < kKept; ++i) EXPECT_EQ(kept[i], padded("k" + std::to_string(i)));
    EXPECT_EQ(lines.back(), padded("o")) << "the ordinary line found no room";
  }
}

// Without ranks nor notice (the helper's use), a line past the bound is dropped whole and
// silently, as before.
TEST(LineWriterBound, UnrankedLinesPastTheBoundAreDroppedSilently) {
  Pipe output;
  LineWriter writer(output.write, 256 * 1024);
  writer.write(std::string(200 * 1024, 's'));
  writer.write(std::string(100 * 1024, 'x'));
  writer.write("small");
  EXPECT_EQ(splitLines(drainUntilFlushed(writer, output.read)),
            (std::vector<std::string>{std::string(200 * 1024, 's'), "small"}));
}

}  // namespace
}  // namespace corvane::helper
