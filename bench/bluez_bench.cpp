// Notifications from a dbusmock BlueZ to event lines on descriptor 3: the real bluetooth
// program, linked to a mock recorder on a private system bus, forwards a stream of
// notifications at several rates. Each notification carries the monotonic time the mock sent
// it, so the latency is taken at the line's arrival; the program's resident memory is sampled
// while it streams. Needs dbus-daemon and python3-dbusmock, no hardware and no display.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/none/bluez/bluez_mock.h"
#include "tools/host_process.h"

namespace {

using corvane::testing::BluezMock;
using nlohmann::json;

constexpr const char* kAddress = "C0:FF:EE:00:00:01";
constexpr const char* kService = "0000200a-0000-1000-8000-00805f9b34fb";
constexpr const char* kTx = "0000202a-0000-1000-8000-00805f9b34fb";
constexpr const char* kProto = "0000203a-0000-1000-8000-00805f9b34fb";
constexpr const char* kData = "0000204a-0000-1000-8000-00805f9b34fb";
constexpr double kSeconds = 3.0;  // of streaming per rate

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

std::uint64_t bigEndian(const std::string& hex, std::size_t at) {
  return std::stoull(hex.substr(at * 2, 16), nullptr, 16);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

struct Result {
  unsigned received = 0;
  double emitRate = 0;     // notifications per second, as the mock sent them
  double deliverRate = 0;  // lines per second, as they arrived
  std::vector<double> latencyMs;
  long peakKiB = 0;
};

Result streamAt(BluezMock& mock, corvane::tools::HostProcess& child, unsigned rate) {
  Result result;
  unsigned count = unsigned(rate * kSeconds);
  mock.stream(kAddress, kData, count, rate);
  std::int64_t firstSent = 0, lastSent = 0, firstSeen = 0, lastSeen = 0;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(int(kSeconds * 4 + 5));
  auto nextSample = std::chrono::steady_clock::now();
  while (result.received < count && std::chrono::steady_clock::now() < give_up) {
    if (std::chrono::steady_clock::now() >= nextSample) {
      result.peakKiB = std::max(result.peakKiB, residentKiB(child.pid()));
      nextSample += std::chrono::milliseconds(50);
    }
    auto line = child.nextLine(0.05);
    if (!line) continue;
    std::int64_t seen = monotonicNs();
    json event = json::parse(*line);
    if (event["type"] != "notify") continue;
    std::string hex = event["hex"];
    if (hex.size() != 32) continue;
    std::int64_t sent = std::int64_t(bigEndian(hex, 8));
    if (result.received == 0) firstSent = sent, firstSeen = seen;
    lastSent = sent;
    lastSeen = seen;
    result.latencyMs.push_back(double(seen - sent) / 1e6);
    ++result.received;
  }
  if (result.received > 1) {
    result.emitRate = (result.received - 1) / (double(lastSent - firstSent) / 1e9);
    result.deliverRate = (result.received - 1) / (double(lastSeen - firstSeen) / 1e9);
  }
  return result;
}

}  // namespace

int main() {
  if (!corvane::testing::bluezMockAvailable()) {
    std::fprintf(stderr, "dbus-daemon or python3-dbusmock missing\n");
    return 1;
  }
  char config[] = "/tmp/bluez-bench-XXXXXX";
  if (!::mkdtemp(config)) return 1;
  ::setenv("XDG_CONFIG_HOME", config, 1);
  BluezMock mock;
  if (!mock.ready()) {
    std::fprintf(stderr, "mock: %s\n", mock.failure().c_str());
    return 1;
  }
  mock.addRecorder(kAddress, "RiVesk_01", {},
                   {{kService, {{kTx, {"write"}}, {kProto, {"notify"}}, {kData, {"notify"}}}}});
  int status = 1;
  {
    corvane::tools::HostProcess child(BLUETOOTH_PATH);
    child.write("{\"type\":\"scan\",\"budgetMs\":5000}\n");
    bool linked = mock.waitDiscovering(true, 10) && mock.advertise(kAddress);
    while (linked) {
      auto line = child.nextLine(10);
      if (!line)
        linked = false;
      else if (json::parse(*line)["type"] == "connected")
        break;
    }
    if (!linked) {
      std::fprintf(stderr, "the program did not link to the mock recorder\n");
    } else {
      std::printf("idle resident memory %ld KiB\n", residentKiB(child.pid()));
      std::printf("%8s %10s %10s %9s %9s %9s %9s %9s\n", "asked/s", "emitted/s", "lines/s",
                  "received", "p50 ms", "p99 ms", "max ms", "peak KiB");
      for (unsigned rate : {200u, 1000u, 4000u, 16000u}) {
        Result r = streamAt(mock, child, rate);
        std::printf("%8u %10.0f %10.0f %4u/%-4u %9.2f %9.2f %9.2f %9ld\n", rate, r.emitRate,
                    r.deliverRate, r.received, unsigned(rate * kSeconds),
                    percentile(r.latencyMs, 0.5), percentile(r.latencyMs, 0.99),
                    percentile(r.latencyMs, 1.0), r.peakKiB);
        child.linesUntilQuiet(0.3);
      }
      status = 0;
    }
  }
  std::filesystem::remove_all(config);
  return status;
}
