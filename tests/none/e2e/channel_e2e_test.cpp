// Both real programs behind real pipes, pressed as a careless host would: many requests at
// once, the end of input right behind them, a closed or unread event pipe, lines that are too
// long, too deep or hold a NUL byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/line_framer.h"
#include "tests/support/desktop.h"
#include "tools/host_process.h"

namespace {

namespace fs = std::filesystem;
using corvane::tools::HostProcess;
using nlohmann::json;

constexpr double kTimeout = 10.0;
// Decoding megabytes is slow in a sanitizer build on a busy machine; this only stops a hang.
constexpr double kSlowTimeout = 60.0;
constexpr int kRequests = 1000;

struct Program {
  const char* name;
  const char* path;
  std::string request;     // a request answered by one event at once
  std::string answerType;  // also sent once among the start events
  json readyEvent;         // the event that says the program is up
  json lastStartEvent;     // the helper's ports log follows `ready`
  bool warnsUnreadable;
};

const json kUnreadableWarning = {
    {"type", "log"}, {"level", "warn"}, {"message", "Ligne IPC illisible, ignorée"}};

const Program kHelper{"helper",
                      HELPER_PATH,
                      R"({"type":"getAccessibilityStatus"})",
                      "accessibilityStatus",
                      {{"type", "ready"}, {"version", "0.1.0"}},
                      {{"type", "log"},
                       {"level", "info"},
                       {"message",
                        "Systèmes — raccourcis : aucun, frappe : aucun, presse-papier : aucun, "
                        "fenêtres : aucun, accessibilité : aucun, son : aucun"}},
                      true};
const Program kBluetooth{"bluetooth",
                         BLUETOOTH_PATH,
                         R"({"type":"status"})",
                         "status",
                         {{"type", "log"}, {"message", "prêt"}},
                         {{"type", "log"}, {"message", "prêt"}},
                         false};

std::string repeated(const std::string& line, int times) {
  std::string bytes;
  for (int i = 0; i < times; ++i) bytes += line + "\n";
  return bytes;
}

class Channel : public ::testing::TestWithParam<Program> {
 protected:
  Channel() {
    ::signal(SIGPIPE, SIG_IGN);  // a dead child must fail the test, not kill it
    // The bluetooth program keeps its defaults under here; the user's are never touched.
    char pattern[] = "/tmp/channel-e2e-XXXXXX";
    if (::mkdtemp(pattern)) config_ = pattern;
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    corvane::testing::leaveDesktopSession();
    child.emplace(GetParam().path);
  }
  ~Channel() override {
    child.reset();
    fs::remove_all(config_);
  }

  std::optional<HostProcess> child;

  json next(double timeout = kTimeout) {
    auto line = child->nextLine(timeout);
    if (!line) {
      ADD_FAILURE() << "no event within " << timeout << " s";
      return nullptr;
    }
    return json::parse(*line);
  }
  void skipStart() {
    for (int i = 0; i < 10; ++i)
      if (next() == GetParam().lastStartEvent) return;
    ADD_FAILURE() << "no start";
  }
  // Every event line up to the end of descriptor 3.
  std::vector<json> allEvents() {
    std::vector<json> events;
    for (const auto& line : child->linesUntilQuiet(kTimeout)) events.push_back(json::parse(line));
    return events;
  }
  static int countType(const std::vector<json>& events, const std::string& type) {
    int n = 0;
    for (const auto& event : events) n += event["type"] == type;
    return n;
  }

 private:
  fs::path config_;
};

TEST_P(Channel, EveryAnswerIsWrittenBeforeTheExitAtEndOfInput) {
  const Program& program = GetParam();
  child->write(repeated(program.request, kRequests));
  child->closeInput();
  auto events = allEvents();
  EXPECT_EQ(countType(events, program.answerType), kRequests + 1);
  EXPECT_NE(std::find(events.begin(), events.end(), program.readyEvent), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), program.lastStartEvent), events.end());
  EXPECT_EQ(child->wait(kTimeout), 0);
}

TEST_P(Channel, AClosedEventPipeDoesNotHoldTheExit) {
  child->closeEvents();
  child->write(repeated(GetParam().request, kRequests));
  child->closeInput();
  EXPECT_EQ(child->wait(kTimeout), 0);
}

TEST_P(Channel, AHostThatNeverReadsStillSeesTheProcessEnd) {
  // Far more events than the pipe holds, and none of them read.
  child->write(repeated(GetParam().request, 5 * kRequests));
  child->closeInput();
  EXPECT_EQ(child->wait(kTimeout), 0);
}

TEST_P(Channel, UnreadableLinesOfEveryKindAreRefusedAndTheNextLineIsServed) {
  const Program& program = GetParam();
  skipStart();
  std::string deep = std::string(500000, '[') + std::string(500000, ']');
  struct Bad {
    const char* what;
    std::string line;
  } bad[] = {
      {"over-long", std::string(corvane::LineFramer::kMaxLineBytes + 1, 'x')},
      {"NUL", std::string(R"({"type":"shutdown"})") + '\0' + "junk"},
      {"NUL in the request", program.request + '\0'},
      {"deep", R"({"type":"status","x":)" + deep + "}"},
  };
  for (const auto& b : bad) {
    child->write(b.line + "\n" + program.request + "\n");
    if (program.warnsUnreadable) {
      EXPECT_EQ(next(kSlowTimeout), kUnreadableWarning) << b.what;
    }
    EXPECT_EQ(next(kSlowTimeout)["type"], program.answerType) << b.what;
  }
  EXPECT_TRUE(child->running());
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Channel, ::testing::Values(kHelper, kBluetooth),
                         [](const auto& info) { return std::string(info.param.name); });

// The helper alone ends on a request; the same guarantee holds there.
TEST(HelperChannel, EveryAnswerIsWrittenBeforeTheExitOnShutdown) {
  corvane::testing::leaveDesktopSession();  // the start events of a machine without a desktop
  HostProcess helper(HELPER_PATH);
  helper.write(repeated(kHelper.request, kRequests) + "{\"type\":\"shutdown\"}\n");
  std::vector<std::string> lines = helper.linesUntilQuiet(kTimeout);
  int answers = 0;
  for (const auto& line : lines) answers += json::parse(line)["type"] == kHelper.answerType;
  EXPECT_EQ(answers, kRequests + 1);
  // After status, warning and probe; then the ports log.
  EXPECT_EQ(json::parse(lines.at(3)), kHelper.readyEvent);
  EXPECT_EQ(json::parse(lines.at(4)), kHelper.lastStartEvent);
  EXPECT_EQ(helper.wait(kTimeout), 0);
}

TEST(HelperChannel, AnEightMegabyteTextIsStillPasted) {
  HostProcess helper(HELPER_PATH);
  helper.write(json{{"type", "pasteText"}, {"text", std::string(8'000'000, 'a')}}.dump() + "\n");
  std::optional<json> outcome;
  for (int i = 0; i < 10 && !outcome; ++i) {
    auto line = helper.nextLine(kSlowTimeout);
    if (!line) break;
    if (json event = json::parse(*line); event["type"] == "pasteOutcome") outcome = event;
  }
  EXPECT_EQ(outcome, (json{{"type", "pasteOutcome"},
                           {"requested", false},
                           {"elapsedMs", 1200},
                           {"reason", "contenu jamais réclamé"}}));
}

}  // namespace
