#include "common/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

std::vector<std::string> feed(LineFramer& framer, std::string_view bytes) {
  std::vector<std::string> lines;
  framer.push(bytes, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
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

}  // namespace
}  // namespace corvane
