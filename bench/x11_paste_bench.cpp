// 500 characters (accents included) into one GTK entry, side by side in one run: the real
// helper's pasteText on the clipboard path, from the request line to the text present in the
// entry, against `xdotool type` with its default settings and with --delay 1. The entry is
// read through the fixture application after each insertion, and whether the text arrived
// exactly is reported too. Needs a display (run it in the test session).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/x11/fixture_app.h"
#include "tools/host_process.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using corvane::testing::FixtureApp;
using nlohmann::json;

constexpr int kPasteRounds = 10;
constexpr int kFastTypeRounds = 3;
constexpr double kTimeout = 20.0;

// Exactly 500 code points, accented letters throughout.
std::string text500() {
  const std::string sentence = "Le cœur déçu mais l'âme plutôt naïve, Louÿs rêva de crapaüter ";
  std::string text;
  std::size_t points = 0;
  for (std::size_t i = 0; points < 500; i = (i + 1) % sentence.size()) {
    auto c = static_cast<unsigned char>(sentence[i]);
    if ((c & 0xc0) != 0x80) ++points;
    text += sentence[i];
    // Finish a multi-byte character before stopping.
    while (points == 500 && i + 1 < sentence.size() &&
           (static_cast<unsigned char>(sentence[i + 1]) & 0xc0) == 0x80)
      text += sentence[++i];
  }
  return text;
}

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Polls the entry until it holds `text`; the seconds from `start`, or nothing on timeout.
std::optional<double> untilEntryHolds(FixtureApp& app, const std::string& text,
                                      SteadyClock::time_point start, double timeout) {
  while (secondsSince(start) < timeout) {
    auto texts = app.texts();
    if (texts && texts->entry == text) return secondsSince(start);
  }
  return std::nullopt;
}

bool runXdotool(std::vector<std::string> argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execvp("xdotool", args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Result {
  std::vector<double> seconds;
  int exact = 0;
  int rounds = 0;
  std::string sample;  // what the entry held after the last inexact round
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Result typeWith(FixtureApp& app, const std::string& text, std::vector<std::string> options,
                int rounds) {
  Result result;
  for (int i = 0; i < rounds; ++i) {
    app.set("entry", "");
    app.focus("entry");
    std::vector<std::string> argv = {"xdotool", "type"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", text});
    auto start = SteadyClock::now();
    runXdotool(argv);
    double typed = secondsSince(start);
    // The keys xdotool sent are all delivered once the application answers.
    auto texts = app.texts();
    ++result.rounds;
    result.seconds.push_back(typed);
    if (texts && texts->entry == text) {
      ++result.exact;
    } else if (texts) {
      result.sample = texts->entry;
    }
  }
  return result;
}

Result pasteWith(corvane::tools::HostProcess& helper, FixtureApp& app, const std::string& text) {
  Result result;
  for (int i = 0; i < kPasteRounds; ++i) {
    app.set("entry", "");
    app.focus("entry");
    auto start = SteadyClock::now();
    helper.write(json{{"type", "pasteText"}, {"text", text}}.dump() + "\n");
    auto seconds = untilEntryHolds(app, text, start, 5.0);
    ++result.rounds;
    if (seconds) {
      ++result.exact;
      result.seconds.push_back(*seconds);
    }
    // The outcome (after the claim check) before the next round.
    for (auto line = helper.nextLine(kTimeout); line; line = helper.nextLine(kTimeout))
      if (json::parse(*line)["type"] == "pasteOutcome") break;
  }
  return result;
}

void report(const char* name, const Result& result, const std::string& text) {
  std::printf("%-26s: median %9.1f ms over %d rounds, exact %d of %d\n", name,
              median(result.seconds) * 1000, static_cast<int>(result.seconds.size()), result.exact,
              result.rounds);
  if (result.exact == result.rounds) return;
  const std::string& held = result.sample;
  auto first = std::mismatch(text.begin(), text.end(), held.begin(), held.end());
  auto at = static_cast<std::size_t>(first.first - text.begin());
  std::size_t from = at > 20 ? at - 20 : 0;
  std::printf("%-26s  %zu of %zu bytes arrived; first difference at byte %zu:\n", "", held.size(),
              text.size(), at);
  std::printf("%-26s  sent \"%s\"\n", "", text.substr(from, 60).c_str());
  std::printf("%-26s  held \"%s\"\n", "", held.substr(std::min(from, held.size()), 60).c_str());
}

}  // namespace

int main() {
  // Without its accessibility bridge, the application leaves the helper the clipboard path.
  FixtureApp app("Banc d'essai", {"NO_AT_BRIDGE=1"});
  if (!app.ready()) {
    std::fprintf(stderr, "fixture app: %s\n", app.error().c_str());
    return 1;
  }
  corvane::tools::HostProcess helper(HELPER_PATH);
  for (auto line = helper.nextLine(kTimeout);; line = helper.nextLine(kTimeout)) {
    if (!line) {
      std::fprintf(stderr, "the helper did not start\n");
      return 1;
    }
    if (json::parse(*line)["type"] == "ready") break;
  }
  const std::string text = text500();
  Result paste = pasteWith(helper, app, text);
  Result slow = typeWith(app, text, {}, 1);
  Result fast = typeWith(app, text, {"--delay", "1"}, kFastTypeRounds);
  std::printf("500 characters, accents included, into a GTK entry\n");
  report("pasteText (clipboard path)", paste, text);
  report("xdotool type (default)", slow, text);
  report("xdotool type --delay 1", fast, text);
  double pasted = median(paste.seconds);
  if (pasted > 0) {
    std::printf("xdotool default / pasteText: %.0fx (goal: at least 100x)\n",
                median(slow.seconds) / pasted);
    std::printf("xdotool --delay 1 / pasteText: %.0fx\n", median(fast.seconds) / pasted);
  }
  return 0;
}
