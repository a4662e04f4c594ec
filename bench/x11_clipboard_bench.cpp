// The user's clipboard around a paste, measured with the real helper: for each clipboard (1 KB
// text, a 5 MB PNG, a 2560×1600 image a GTK application encodes on request, 50 MB of text),
// the time from the pasteText line to the text in a GTK entry, the time until the clipboard is
// back, and the helper's peak resident memory (a fresh helper per clipboard). Needs a display
// (run it in the test session).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/x11/clipboard_peer.h"
#include "tests/x11/fixture_app.h"
#include "tools/host_process.h"

namespace {

using corvane::testing::ClipboardPeer;
using corvane::testing::FixtureApp;
using corvane::testing::PeerTarget;
using corvane::tools::HostProcess;
using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

constexpr double kTimeout = 30.0;

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

long statusKb(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

std::vector<std::uint8_t> noise(std::size_t size, std::vector<std::uint8_t> head = {}) {
  std::uint32_t x = 2463534242u;
  while (head.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    head.push_back(static_cast<std::uint8_t>(x));
  }
  return head;
}

std::string text(std::size_t size) {
  std::string out;
  while (out.size() < size) out += "Ligne de texte copiée, déjà vue, 5 € — fin.\n";
  return out;
}

struct Clipboard {
  const char* name;
  // Sets the clipboard up, in `owner` when a process of its own owns it.
  std::function<void(ClipboardPeer&, std::optional<HostProcess>& owner)> set;
};

}  // namespace

int main() {
  FixtureApp app("Banc presse-papier", {"NO_AT_BRIDGE=1"});
  if (!app.ready()) {
    std::fprintf(stderr, "fixture app: %s\n", app.error().c_str());
    return 1;
  }
  const std::vector<Clipboard> clipboards = {
      {"1 KB text",
       [](ClipboardPeer& user, std::optional<HostProcess>&) {
         user.copy({corvane::testing::textTarget("UTF8_STRING", text(1024))});
       }},
      {"5 MB PNG",
       [](ClipboardPeer& user, std::optional<HostProcess>&) {
         user.copy({{"image/png", "image/png", 8,
                     noise(5 << 20, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})}});
       }},
      {"GTK image 2560x1600",
       [](ClipboardPeer&, std::optional<HostProcess>& owner) {
         owner.emplace(std::vector<std::string>{"/usr/bin/python3", CLIPBOARD_GTK_PEER, "image",
                                                "2560", "1600"},
                       1);
         owner->nextLine(kTimeout);  // "ready"
       }},
      {"50 MB text",
       [](ClipboardPeer& user, std::optional<HostProcess>&) {
         user.copy({corvane::testing::textTarget("UTF8_STRING", text(50 << 20))});
       }},
  };
  const std::string transcript(500, 'a');
  std::printf("%-22s %12s %12s %14s\n", "clipboard", "text in (ms)", "back (ms)", "peak RSS (MB)");
  for (const auto& clipboard : clipboards) {
    HostProcess helper(HELPER_PATH);
    for (auto line = helper.nextLine(kTimeout); line && json::parse(*line)["type"] != "ready";
         line = helper.nextLine(kTimeout)) {
    }
    ClipboardPeer user;
    std::optional<HostProcess> owner;
    clipboard.set(user, owner);
    app.set("entry", "");
    app.focus("entry");
    const long startKb = statusKb(helper.pid(), "VmRSS");
    auto start = SteadyClock::now();
    helper.write(json{{"type", "pasteText"}, {"text", transcript}}.dump() + "\n");
    std::optional<double> in;
    while (!in && secondsSince(start) < kTimeout) {
      auto texts = app.texts();
      if (texts && texts->entry == transcript) in = secondsSince(start);
    }
    // The restore follows the claim by 0.3 s: the clipboard is back once the transcript is gone.
    std::optional<double> back;
    while (!back && secondsSince(start) < kTimeout) {
      auto targets = user.targets();
      bool concealed = targets && std::find(targets->begin(), targets->end(),
                                            "x-kde-passwordManagerHint") != targets->end();
      if (targets && !concealed) back = secondsSince(start);
    }
    for (auto line = helper.nextLine(kTimeout); line; line = helper.nextLine(kTimeout))
      if (json::parse(*line)["type"] == "pasteOutcome") break;
    std::printf("%-22s %12.1f %12.1f %14.1f  (%.1f MB at the start)\n", clipboard.name,
                in ? *in * 1000 : -1.0, back ? *back * 1000 : -1.0,
                statusKb(helper.pid(), "VmHWM") / 1024.0, startKb / 1024.0);
  }
  return 0;
}
