// A long random run of the real bluetooth program against the dbusmock BlueZ: the host's
// requests, the device leaving and coming back, notifications, write answers and the adapter's
// power, interleaved by a fixed seed. Whatever happens, every write gets exactly one answer,
// links are announced and lost in turn, and the program survives.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/none/bluez/bluez_mock.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

class MockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CORVANE_REQUIRE_BLUEZ_MOCK(); }
};
const auto* const kMock = ::testing::AddGlobalTestEnvironment(new MockEnvironment);

constexpr const char* kAddress = "C0:FF:EE:00:00:01";
constexpr const char* kData = "0000204a-0000-1000-8000-00805f9b34fb";

class RandomRun {
 public:
  explicit RandomRun(tools::HostProcess& child) : child_(child) {}

  void send(const std::string& line) { child_.write(line + "\n"); }
  void write(int id) {
    answers_[id];  // expected once
    send(R"({"type":"write","hex":"0a0b","id":)" + std::to_string(id) + "}");
  }
  // Reads what arrived and checks it as it goes.
  void drain(double seconds) {
    for (const auto& line : child_.linesUntilQuiet(seconds)) check(json::parse(line));
  }
  void check(const json& event) {
    if (event["type"] == "writeResult") {
      int id = event["id"];
      ASSERT_TRUE(answers_.contains(id)) << "an answer to no write: " << event.dump();
      EXPECT_EQ(++answers_[id], 1) << "write " << id << " answered twice";
    } else if (event["type"] == "connected") {
      EXPECT_FALSE(linked_) << "announced twice without a loss";
      linked_ = true;
      ++links_;
    } else if (event["type"] == "disconnected") {
      EXPECT_TRUE(linked_) << "a loss of no link";
      linked_ = false;
    }
  }
  int unanswered() const {
    int count = 0;
    for (const auto& [id, times] : answers_) count += times == 0;
    return count;
  }
  int links() const { return links_; }

 private:
  tools::HostProcess& child_;
  std::map<int, int> answers_;
  bool linked_ = false;
  int links_ = 0;
};

TEST(BluezRandomRun, EveryWriteIsAnsweredOnceWhateverHappens) {
  BluezMock mock;
  ASSERT_TRUE(mock.ready()) << mock.failure();
  char config[] = "/tmp/bluez-random-XXXXXX";
  ASSERT_TRUE(::mkdtemp(config));
  ::setenv("XDG_CONFIG_HOME", config, 1);
  ::signal(SIGPIPE, SIG_IGN);
  mock.addRecorder(kAddress, "RiVesk_01", {},
                   {{"0000200a-0000-1000-8000-00805f9b34fb",
                     {{"0000202a-0000-1000-8000-00805f9b34fb", {"write"}},
                      {"0000203a-0000-1000-8000-00805f9b34fb", {"notify"}},
                      {kData, {"notify"}}}}});
  {
    tools::HostProcess child(BLUETOOTH_PATH);
    RandomRun run(child);
    std::mt19937 random(16);
    int nextId = 1;
    bool powered = true;
    for (int step = 0; step < 300; ++step) {
      switch (random() % 12) {
        case 0:
        case 1:
        case 2:
          run.write(nextId++);
          break;
        case 3:
        case 4:
          mock.releaseWrites(kAddress);
          break;
        case 5:
          mock.notify(kAddress, kData, {std::uint8_t(step)});
          break;
        case 6:
          mock.goAway(kAddress);
          break;
        case 7:
          mock.setInRange(kAddress, true);
          break;
        case 8:
          powered = !powered;
          mock.setPowered(powered);
          break;
        case 9:
          run.send(R"({"type":"arm"})");
          break;
        case 10:
          run.send(random() % 2 ? R"({"type":"disarm"})" : R"({"type":"disconnect"})");
          break;
        case 11:
          run.send(R"({"type":"scan","budgetMs":200})");
          // BlueZ hears advertisements once the radio scans (not at all while it is off).
          mock.waitDiscovering(true, 0.5);
          mock.advertise(kAddress);
          break;
      }
      run.drain(0.005);
      ASSERT_TRUE(child.running()) << "the program died at step " << step;
    }
    // Let everything settle: power on, the device near, every held write answered.
    mock.setPowered(true);
    mock.setInRange(kAddress, true);
    for (int round = 0; round < 100 && run.unanswered() > 0; ++round) {
      mock.releaseWrites(kAddress);
      run.drain(0.05);
    }
    EXPECT_EQ(run.unanswered(), 0);
    EXPECT_GT(run.links(), 1) << "the run never linked twice; it tests little";
    EXPECT_TRUE(child.running());
  }
  std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace corvane::testing
