/*
 * Checks the limits placed on a request line before its fields are looked at: no NUL byte, and no
 * nesting beyond kMaxRequestDepth. Inputs are generated so that they sit exactly at the limit, one
 * level past it, or far beyond it.
 */
#include "common/request_json.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using namespace std::string_literals;

// An object nested `depth` levels deep in all, alternating arrays and objects inside it.
std::string nested(int depth) {
  // This object is level 1, so the loop starts at 2. For example, nested(3) gives
  // {"type":"x","v":[{"k":0}]}.
  std::string open = "{\"type\":\"x\",\"v\":";
  std::string close = "}";
  for (int level = 2; level <= depth; ++level) {
    open += level % 2 ? "{\"k\":" : "[";
    // Closers go in at the front because the innermost level has to close first.
    close.insert(0, level % 2 ? "}" : "]");
  }
  return open + "0" + close;
}

TEST(ParseRequestObject, RefusesNulBytesAnywhere) {
  // The s suffix gives each string its full length, so a NUL survives after, before and inside the
  // object.
  for (std::string line :
       {"{\"type\":\"shutdown\"}\0junk"s, "{\"type\":\"shutdown\"}\0"s,
        "\0{\"type\":\"shutdown\"}"s, "{\"type\":\"a\0b\"}"s, "{\"type\":\0\"shutdown\"}"s}) {
    EXPECT_FALSE(parseRequestObject(line)) << "NUL at " << line.find('\0');
  }
}

TEST(ParseRequestObject, AcceptsNestingUpToTheBoundAndNoDeeper) {
  EXPECT_TRUE(parseRequestObject(nested(kMaxRequestDepth)));
  EXPECT_FALSE(parseRequestObject(nested(kMaxRequestDepth + 1)));
  EXPECT_FALSE(parseRequestObject(std::string(kMaxRequestDepth + 1, '[') +
                                  std::string(kMaxRequestDepth + 1, ']')))
      << "deep arrays";
  // Brackets inside a string are text, not nesting.
  std::string text(10000, '[');
  auto request = parseRequestObject("{\"type\":\"x\",\"text\":\"" + text + "\"}");
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["text"], text);
}

TEST(ParseRequestObject, RefusesHalfAMillionLevelsWithoutRecursing) {
  // A parser that used a stack frame for each level could exhaust the stack here instead of
  // returning a refusal.
  constexpr std::size_t kLevels = 500000;
  std::string arrays =
      "{\"type\":\"x\",\"v\":" + std::string(kLevels, '[') + std::string(kLevels, ']') + "}";
  EXPECT_FALSE(parseRequestObject(arrays));
  std::string objects;
  for (std::size_t i = 0; i < kLevels; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kLevels, '}');
  EXPECT_FALSE(parseRequestObject(objects));
  EXPECT_FALSE(parseRequestObject(std::string(kLevels, '{'))) << "unterminated";
}

}  // namespace
}  // namespace corvane
