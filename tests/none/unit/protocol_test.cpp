/*
 * Checks both directions of the helper protocol: a line of JSON is decoded into a request, and an
 * event is encoded as a line of JSON. Refusals run through a table with one bad line per row,
 * while accepted lines are compared with a whole expected struct, so a field filled by mistake
 * fails as surely as one left out. Encoded events are mostly parsed back before comparison, which
 * leaves key order out of the matter; the last two tests look at the text itself.
 */
#include "helper/protocol/protocol.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::helper {
namespace {

using nlohmann::json;

// The reason plays no part in the check; it is printed with the line when a row fails.
struct RejectCase {
  const char* line;
  const char* why;
};

// The number rows sit just past a limit: 9223372036854775808 is INT64_MAX + 1 and 2147483648 is
// INT32_MAX + 1. Null is refused for the type and inside a shortcut element, although it counts as
// absent for an optional field such as text. One bad element makes the whole request fail; it is
// not dropped from its array.
TEST(DecodeRequest, RejectsLinesThatAreNotRequests) {
  const RejectCase cases[] = {
      {"", "empty line"},
      {"not json", "invalid JSON"},
      {"[1,2]", "not an object"},
      {"\"shutdown\"", "a bare string"},
      {"{}", "missing type"},
      {"{\"type\":null}", "null type"},
      {"{\"type\":5}", "type not a string"},
      {"{\"type\":\"updateShortcuts\",\"holdMs\":\"200\"}", "string for a number"},
      {"{\"type\":\"getContext\",\"maxChars\":1.5}", "fraction for an integer"},
      {"{\"type\":\"getContext\",\"requestId\":1e19}", "integer beyond 64 bits"},
      {"{\"type\":\"getContext\",\"requestId\":9223372036854775808}", "unsigned beyond 64 bits"},
      {"{\"type\":\"getContext\",\"rich\":1}", "number for a boolean"},
      {"{\"type\":\"pasteText\",\"text\":5}", "number for a string"},
      {"{\"type\":\"pasteText\",\"restoreClipboard\":\"true\"}", "string for a boolean"},
      {"{\"type\":\"setAudioDucked\",\"ownPids\":[2147483648]}", "pid beyond 32 bits"},
      {"{\"type\":\"setAudioDucked\",\"ownPids\":[1,\"2\"]}", "string pid"},
      {"{\"type\":\"setAudioDucked\",\"ownPids\":5}", "pids not an array"},
      {"{\"type\":\"updateShortcuts\",\"shortcuts\":[{\"id\":\"a\",\"keyCode\":61}]}",
       "gestures missing"},
      {"{\"type\":\"updateShortcuts\",\"shortcuts\":[{\"id\":1,\"keyCode\":61,\"gestures\":[]}]}",
       "id not a string"},
      {"{\"type\":\"updateShortcuts\",\"shortcuts\":[{\"id\":\"a\",\"keyCode\":null,"
       "\"gestures\":[]}]}",
       "keyCode null in an element"},
      {"{\"type\":\"updateShortcuts\",\"shortcuts\":[{\"id\":\"a\",\"keyCode\":61,"
       "\"gestures\":[\"tap\",3]}]}",
       "gesture not a string"},
      {"{\"type\":\"updateShortcuts\",\"shortcuts\":{}}", "shortcuts not an array"},
      {"{\"type\":\"shutdown\"} trailing", "text after the object"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure.
  for (const auto& c : cases) EXPECT_FALSE(decodeRequest(c.line)) << c.why << ": " << c.line;
}

TEST(DecodeRequest, ANulByteOrDeepNestingMakesTheLineUnreadable) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL and what follows it in the string. As a plain literal the text
  // would end at the NUL, leaving a valid shutdown request that decodes.
  EXPECT_FALSE(decodeRequest("{\"type\":\"shutdown\"}\0junk"s));
  // The brackets balance and an unknown key is otherwise ignored, so depth is the only ground for
  // refusal: 100 arrays inside the request object make 101 levels.
  std::string deep = std::string(100, '[') + std::string(100, ']');
  EXPECT_FALSE(decodeRequest("{\"type\":\"pasteText\",\"extra\":" + deep + "}"));
}

TEST(DecodeRequest, AcceptsRequestsAndLeavesAbsentFieldsEmpty) {
  auto shutdown = decodeRequest(R"({"type":"shutdown"})");
  ASSERT_TRUE(shutdown);
  // Members not named in the initializer keep their defaults, so this equality also shows that
  // decoding set nothing but the type.
  EXPECT_EQ(*shutdown, HelperRequest{.type = "shutdown"});

  // null is absent; unknown keys are ignored; any type string is accepted here.
  auto paste = decodeRequest(R"({"type":"pasteText","text":null,"extra":[1,{"a":2}]})");
  ASSERT_TRUE(paste);
  EXPECT_EQ(*paste, HelperRequest{.type = "pasteText"});
  EXPECT_TRUE(decodeRequest(R"({"type":"SHUTDOWN"})"));

  // A carriage return before the line feed is JSON whitespace.
  EXPECT_TRUE(decodeRequest("{\"type\":\"shutdown\"}\r"));
}

TEST(DecodeRequest, ReadsEveryField) {
  // In this raw literal the \n in text is a JSON escape that decoding turns into a real line feed,
  // whereas the line breaks between fields are plain JSON whitespace. The pid list holds a
  // negative number and a duplicate to show that it is neither filtered nor made unique.
  auto r = decodeRequest(R"({"type":"x","shortcuts":[{"id":"dictate","keyCode":61,
      "gestures":["holdStart","holdEnd"]}],"holdMs":250,"doubleTapMs":280.5,"text":"é\n",
      "restoreClipboard":false,"timeoutMs":5000,"requestId":-7,"maxChars":40,"rich":true,
      "enabled":true,"level":0.3,"rampMs":250,"delayMs":400.5,"ownPids":[123,-1,123]})");
  ASSERT_TRUE(r);
  // holdMs and rampMs arrive as the integer 250 and must be accepted for floating-point fields,
  // just as 280.5 is.
  HelperRequest expected{
      .type = "x",
      .shortcuts = std::vector<ShortcutSpec>{{"dictate", 61, {"holdStart", "holdEnd"}}},
      .holdMs = 250.0,
      .doubleTapMs = 280.5,
      .text = "é\n",
      .restoreClipboard = false,
      .timeoutMs = 5000,
      .requestId = -7,
      .maxChars = 40,
      .rich = true,
      .enabled = true,
      .level = 0.3,
      .rampMs = 250.0,
      .delayMs = 400.5,
      .ownPids = std::vector<std::int32_t>{123, -1, 123}};
  EXPECT_EQ(*r, expected);
}

// What counts is the value, not the notation: 5.0 and 1e3 have no fractional part and become 5 and
// 1000, while 1.5 is refused above. INT64_MAX must not pass through a double on the way, because
// the nearest double is 2^63, which no longer fits.
TEST(DecodeRequest, IntegralNumbersAreIntegersWhateverTheirSpelling) {
  struct Case {
    const char* line;
    std::int64_t maxChars;
  };
  const Case cases[] = {{R"({"type":"g","maxChars":5.0})", 5},
                        {R"({"type":"g","maxChars":1e3})", 1000},
                        {R"({"type":"g","maxChars":-0.0})", 0},
                        {R"({"type":"g","maxChars":9223372036854775807})", INT64_MAX}};
  for (const auto& c : cases) {
    auto r = decodeRequest(c.line);
    // Stops the test before the next line dereferences an empty result.
    ASSERT_TRUE(r) << c.line;
    EXPECT_EQ(r->maxChars, c.maxChars) << c.line;
  }
  // Both ends of the 32-bit range are accepted; one step above the upper end is among the refused
  // lines.
  auto pids = decodeRequest(R"({"type":"s","ownPids":[2147483647,-2147483648,7.0]})");
  ASSERT_TRUE(pids);
  EXPECT_EQ(*pids->ownPids, (std::vector<std::int32_t>{INT32_MAX, INT32_MIN, 7}));
}

// Parsing throws on malformed JSON, so an event that is not valid JSON fails the test before any
// comparison.
json parsed(const HelperEvent& event) {
  return json::parse(encodeEvent(event));
}

// Object equality fails on an extra key as well as a missing one. An empty optional is written as
// null with its key kept. The exception is the surroundings of a context: without them appName,
// windowTitle and host are left out altogether, and with them an unknown host is null again.
TEST(EventPayload, HasExactlyTheKeysOfEachCase) {
  struct Case {
    HelperEvent event;
    json expected;
  };
  // Frame numbers lose their fraction toward zero, so 10.7 gives 10 and -3.2 gives -3. A negative
  // size is turned round first: x 100 with width -20.5 starts at 79.5, written as 79, with width
  // 20. Values beyond 64 bits, such as 1e300, stop at the nearest limit, since converting them
  // directly to an integer is undefined behaviour.
  const Case cases[] = {
      {ev::Ready{"0.1.0"}, {{"type", "ready"}, {"version", "0.1.0"}}},
      {ev::Gesture{"d", "holdStart", 3},
       {{"type", "gesture"}, {"shortcutId", "d"}, {"gesture", "holdStart"}, {"index", 3}}},
      {ev::AccessibilityStatus{true}, {{"type", "accessibilityStatus"}, {"trusted", true}}},
      {ev::AccessibilityProbe{false, true, "idle"},
       {{"type", "accessibilityProbe"}, {"declared", false}, {"axWorks", true}, {"tap", "idle"}}},
      {ev::TapState{true}, {{"type", "tapState"}, {"enabled", true}}},
      {ev::StaleKey{"d"}, {{"type", "staleKey"}, {"shortcutId", "d"}}},
      {ev::SecureInput{true, std::nullopt},
       {{"type", "secureInput"}, {"blocked", true}, {"ownerName", nullptr}}},
      {ev::PasteOutcome{false, 1200, "contenu jamais réclamé"},
       {{"type", "pasteOutcome"},
        {"requested", false},
        {"elapsedMs", 1200},
        {"reason", "contenu jamais réclamé"}}},
      {ev::PasteOutcome{true, 4, std::nullopt},
       {{"type", "pasteOutcome"}, {"requested", true}, {"elapsedMs", 4}, {"reason", nullptr}}},
      {ev::EditObservation{"a", std::nullopt, "settled", std::nullopt},
       {{"type", "editObservation"},
        {"before", "a"},
        {"after", nullptr},
        {"reason", "settled"},
        {"app", nullptr}}},
      {ev::Context{9, "ab", std::nullopt, "com.x", "ok", std::nullopt},
       {{"type", "context"},
        {"requestId", 9},
        {"before", "ab"},
        {"after", nullptr},
        {"app", "com.x"},
        {"reason", "ok"}}},
      {ev::Context{9, std::nullopt, std::nullopt, std::nullopt, "noFocus",
                   ContextSurroundings{"Mail", "Inbox", std::nullopt}},
       {{"type", "context"},
        {"requestId", 9},
        {"before", nullptr},
        {"after", nullptr},
        {"app", nullptr},
        {"reason", "noFocus"},
        {"appName", "Mail"},
        {"windowTitle", "Inbox"},
        {"host", nullptr}}},
      {ev::KeyCaptured{61}, {{"type", "keyCaptured"}, {"keyCode", 61}}},
      {ev::ScreenAnchor{true}, {{"type", "screenAnchor"}, {"bottomFree", true}}},
      {ev::SettingsWindow{Rect{10.7, -3.2, 800.9, 600.0}},
       {{"type", "settingsWindow"},
        {"frame", {{"x", 10}, {"y", -3}, {"width", 800}, {"height", 600}}}}},
      {ev::SettingsWindow{Rect{100, 50, -20.5, -10}},
       {{"type", "settingsWindow"},
        {"frame", {{"x", 79}, {"y", 40}, {"width", 20}, {"height", 10}}}}},
      {ev::SettingsWindow{std::nullopt}, {{"type", "settingsWindow"}, {"frame", nullptr}}},
      {ev::SettingsWindow{Rect{1e300, -1e300, 5, 5}},
       {{"type", "settingsWindow"},
        {"frame", {{"x", INT64_MAX}, {"y", INT64_MIN}, {"width", 5}, {"height", 5}}}}},
      {ev::Log{"warn", "x"}, {{"type", "log"}, {"level", "warn"}, {"message", "x"}}},
      {ev::UserPaste{}, {{"type", "userPaste"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.event), c.expected) << c.expected.dump();
}

TEST(EventEncoding, IsOneCompactUtf8Line) {
  std::string line = encodeEvent(ev::Log{"warn", "Ligne IPC illisible, ignorée\nsuite"});
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("ignorée\\nsuite"), std::string::npos) << line;
  EXPECT_EQ(line.find(": "), std::string::npos) << "not compact: " << line;
}

// The byte 0xFF cannot occur in UTF-8, and the JSON library throws on such text by default when
// writing it. Here it becomes U+FFFD, the bytes EF BF BD, and the letters around it survive. The
// literals are split before b because b is a hex digit and would be read as part of the escape.
TEST(EventEncoding, ReplacesInvalidUtf8InsteadOfLosingTheEvent) {
  std::string line = encodeEvent(ev::Log{"info", std::string("a\xff") + "b"});
  EXPECT_EQ(json::parse(line)["message"],
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace corvane::helper
