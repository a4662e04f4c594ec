#include "common/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

constexpr const char* kOverlong = "<over-long>";

// What the framer reported, in order: each line, or `kOverlong` for an over-long one.
struct Seen {
  std::vector<std::string> items;
  LineFramer::LineHandler onLine = [this](std::string_view line) { items.emplace_back(line); };
  LineFramer::OverlongHandler onOverlong = [this] { items.emplace_back(kOverlong); };
};

std::vector<std::string> feed(LineFramer& framer, std::string_view bytes) {
  Seen seen;
  framer.push(bytes, seen.onLine, seen.onOverlong);
  return seen.items;
}

// The same bytes pushed whole, one byte at a time, and in chunks of 3.
std::vector<std::vector<std::string>> feedEveryWay(std::size_t maxLineBytes,
                                                   std::string_view bytes) {
  std::vector<std::vector<std::string>> results;
  for (std::size_t chunk : {bytes.size(), std::size_t{1}, std::size_t{3}}) {
    LineFramer framer(maxLineBytes);
    Seen seen;
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
      framer.push(bytes.substr(at, chunk), seen.onLine, seen.onOverlong);
    results.push_back(seen.items);
  }
  return results;
}

TEST(LineFramer, CutsOnLineFeedOnly) {
  LineFramer framer;
  EXPECT_EQ(feed(framer, "a\nb\r\n\n"), (std::vector<std::string>{"a", "b\r", ""}));
  std::string withNul("x\0y\n", 4);
  EXPECT_EQ(feed(framer, withNul), (std::vector<std::string>{std::string("x\0y", 3)}));
}

TEST(LineFramer, KeepsAPartialLineUntilItsLineFeedArrives) {
  LineFramer framer;
  EXPECT_TRUE(feed(framer, "{\"type\":").empty());
  EXPECT_TRUE(feed(framer, "\"shut").empty());
  EXPECT_EQ(framer.pendingBytes(), 13u);
  EXPECT_EQ(feed(framer, "down\"}\n{\"ty"), (std::vector<std::string>{"{\"type\":\"shutdown\"}"}));
  EXPECT_EQ(framer.pendingBytes(), 4u);
}

TEST(LineFramer, ALineOverTheCapIsOneOverlongReportInLineOrderHoweverItIsCut) {
  // The cap is 4: "abcd" fits exactly, "abcde" and the 12-byte line do not.
  std::string bytes = "abcd\nabcde\nok\nxxxxxxxxxxxx\n\nlast\n";
  std::vector<std::string> expected = {"abcd", kOverlong, "ok", kOverlong, "", "last"};
  for (const auto& result : feedEveryWay(4, bytes)) EXPECT_EQ(result, expected);
}

TEST(LineFramer, DiscardsAnOverlongLineAsItComesAndReportsItOnlyAtItsEnd) {
  LineFramer framer(8);
  EXPECT_EQ(feed(framer, "ok\n0123456789"), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(framer.pendingBytes(), 0u) << "an over-long line is not held";
  EXPECT_TRUE(feed(framer, std::string(1000, 'x')).empty());
  EXPECT_EQ(framer.pendingBytes(), 0u);
  EXPECT_EQ(feed(framer, "yy\n{}\n"), (std::vector<std::string>{kOverlong, "{}"}));
}

TEST(LineFramer, GivesMemoryBackAfterALargeLine) {
  LineFramer framer;
  std::string piece(64 * 1024, 'x');
  for (int i = 0; i < 16; ++i) feed(framer, piece);  // 1 MiB held for one line
  EXPECT_GE(framer.reservedBytes(), 16 * piece.size());
  EXPECT_EQ(feed(framer, "\n").size(), 1u);
  EXPECT_LE(framer.reservedBytes(), piece.size());

  LineFramer small(100 * 1024);
  for (int i = 0; i < 3; ++i) feed(small, piece);  // over the cap on the second piece
  EXPECT_LT(small.reservedBytes(), piece.size()) << "discarding holds nothing";
  EXPECT_EQ(feed(small, "\n"), (std::vector<std::string>{kOverlong}));
  EXPECT_LE(small.reservedBytes(), piece.size());
}

}  // namespace
}  // namespace corvane
