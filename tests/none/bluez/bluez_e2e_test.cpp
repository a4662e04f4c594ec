// The real bluetooth program, as the host starts it, against a dbusmock BlueZ on a private
// system bus: power, scans by each recognition rule, the link, notifications, writes, the
// remembered recorder coming back, power going off in the middle of a transfer.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/none/bluez/bluez_mock.h"
#include "tools/host_process.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tools::HostProcess;

class MockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CORVANE_REQUIRE_BLUEZ_MOCK(); }
};
const auto* const kMock = ::testing::AddGlobalTestEnvironment(new MockEnvironment);

constexpr double kTimeout = 10.0;
constexpr double kQuiet = 0.3;
constexpr const char* kAddress = "C0:FF:EE:00:00:01";
constexpr const char* kAdvertised = "12345678-1234-5678-1234-56789abcdef0";
constexpr const char* kShortService = "0000200a-0000-1000-8000-00805f9b34fb";
constexpr const char* kShortTx = "0000202a-0000-1000-8000-00805f9b34fb";
constexpr const char* kShortProto = "0000203a-0000-1000-8000-00805f9b34fb";
constexpr const char* kShortData = "0000204a-0000-1000-8000-00805f9b34fb";

json logEvent(const std::string& message) {
  return {{"type", "log"}, {"message", message}};
}
json connectedEvent(const std::string& name) {
  return {{"type", "connected"}, {"name", name}, {"layout", "short"}, {"maxWrite", 182}};
}
json notifyEvent(const std::string& channel, const std::string& hex) {
  return {{"type", "notify"}, {"ch", channel}, {"hex", hex}};
}
json writeResult(int id, bool ok, const json& error) {
  json event = {{"type", "writeResult"}, {"id", id}, {"ok", ok}};
  if (!error.is_discarded()) event["error"] = error;
  return event;
}
json status(const std::string& bt, bool connected, const json& name, bool known, bool armed) {
  return {{"type", "status"}, {"bt", bt},       {"connected", connected},
          {"name", name},     {"known", known}, {"armed", armed}};
}

// A recorder with the short layout; its command characteristic answers writes with response
// unless `withoutResponse`.
std::vector<MockService> shortLayout(bool withoutResponse) {
  return {{kShortService,
           {{kShortTx, {withoutResponse ? "write-without-response" : "write"}},
            {kShortProto, {"notify"}},
            {kShortData, {"notify"}}}}};
}

class BluezProgram : public ::testing::Test {
 protected:
  explicit BluezProgram(BluezMock::Options options = {}) : mock(options) {}

  void SetUp() override {
    ASSERT_TRUE(mock.ready()) << mock.failure();
    char pattern[] = "/tmp/bluez-e2e-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    config_ = pattern;
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    child.reset();
    fs::remove_all(config_);
  }

  // Starts the program and takes its two start events, whose order is not fixed.
  void start(const std::string& bt = "on", bool known = false) {
    child.emplace(BLUETOOTH_PATH);
    std::vector<json> first = {next(), next()};
    json ready = logEvent("prêt");
    json power = status(bt, false, nullptr, known, false);
    EXPECT_TRUE((first == std::vector<json>{ready, power}) ||
                (first == std::vector<json>{power, ready}))
        << json(first).dump();
  }
  void send(const std::string& line) { child->write(line + "\n"); }
  json next() {
    auto line = child->nextLine(kTimeout);
    if (!line) {
      ADD_FAILURE() << "no event within " << kTimeout << " s";
      return nullptr;
    }
    return json::parse(*line);
  }
  bool quiet(double seconds = kQuiet) { return !child->nextLine(seconds); }

  // A scan that finds the recorder at `address` and sets it up.
  void connectByScan(const std::string& address, const std::string& name) {
    send(R"({"type":"scan","budgetMs":5000})");
    ASSERT_TRUE(mock.waitDiscovering(true, kTimeout));
    ASSERT_TRUE(mock.advertise(address));
    EXPECT_EQ(next(), logEvent("enregistreur trouvé par scan : " + name));
    EXPECT_EQ(next(), connectedEvent(name));
  }

  BluezMock mock;
  std::optional<HostProcess> child;

 private:
  fs::path config_;
};

json scanFailed(const std::string& reason) {
  return {{"type", "scanResult"}, {"found", false}, {"reason", reason}};
}

TEST_F(BluezProgram, StatusFollowsTheAdapterPower) {
  start();
  mock.setPowered(false);
  EXPECT_EQ(next(), status("off", false, nullptr, false, false));
  send(R"({"type":"scan"})");
  EXPECT_EQ(next(), (json{{"type", "scanResult"}, {"found", false}, {"reason", "off"}}));
  mock.setPowered(true);
  EXPECT_EQ(next(), status("on", false, nullptr, false, false));
  // An adapter that goes away leaves no Bluetooth at all.
  mock.removeAdapter(BluezMock::kAdapter);
  EXPECT_EQ(next(), status("unsupported", false, nullptr, false, false));
  EXPECT_TRUE(quiet());
}

TEST_F(BluezProgram, StartsPoweredOffWhenTheAdapterIs) {
  mock.setPowered(false);
  start("off");
  EXPECT_TRUE(quiet());
}

// Each recognition rule finds its recorder; devices around it that are no recorder are passed
// over, and the scan ends in the link.
TEST_F(BluezProgram, AScanFindsARecorderByEachRule) {
  struct Case {
    std::string name;
    std::vector<std::string> advertised;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"", {kAdvertised}, "?"},       {"Stylo", {kAdvertised}, "Stylo"},
      {"RiVesk_01", {}, "RiVesk_01"}, {"RIVESK_X", {}, "RIVESK_X"},
      {"B12345678", {}, "B12345678"},
  };
  const std::string passer = "C0:FF:EE:00:00:99";
  mock.addRecorder(passer, "rivesk_01", {}, shortLayout(false));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].logged);
    std::string address = "C0:FF:EE:00:00:1" + std::to_string(i);
    mock.addRecorder(address, cases[i].name, cases[i].advertised, shortLayout(false));
    start("on", i > 0);
    send(R"({"type":"scan","budgetMs":5000})");
    ASSERT_TRUE(mock.waitDiscovering(true, kTimeout));
    ASSERT_TRUE(mock.advertise(passer));
    EXPECT_TRUE(quiet()) << "a device that is no recorder was taken";
    ASSERT_TRUE(mock.advertise(address));
    EXPECT_EQ(next(), logEvent("enregistreur trouvé par scan : " + cases[i].logged));
    json connected = connectedEvent(cases[i].name);
    if (cases[i].name.empty()) connected["name"] = nullptr;
    EXPECT_EQ(next(), connected);
    EXPECT_TRUE(mock.waitDiscovering(false, kTimeout)) << "the scan went on after the hit";
    EXPECT_TRUE(quiet()) << "the scan's deadline reported after a hit";
    child.reset();
  }
}

TEST_F(BluezProgram, AScanThatHearsNoRecorderEndsInATimeout) {
  mock.addRecorder(kAddress, "Casque", {}, shortLayout(false));
  start();
  send(R"({"type":"scan","budgetMs":300})");
  ASSERT_TRUE(mock.waitDiscovering(true, kTimeout));
  EXPECT_EQ(mock.discoveryTransport(), "le");
  mock.advertise(kAddress);
  EXPECT_EQ(next(), (json{{"type", "scanResult"}, {"found", false}, {"reason", "timeout"}}));
  EXPECT_TRUE(mock.waitDiscovering(false, kTimeout));
}

// Every notification becomes one line, in order, identical values included.
TEST_F(BluezProgram, NotificationsAreForwardedAsHexInOrder) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  start();
  connectByScan(kAddress, "RiVesk_01");
  ASSERT_TRUE(mock.notify(kAddress, kShortData, {0x01, 0xFF}));
  ASSERT_TRUE(mock.notify(kAddress, kShortData, {0x01, 0xFF}));
  ASSERT_TRUE(mock.notify(kAddress, kShortProto, {}));
  ASSERT_TRUE(mock.notify(kAddress, kShortData, {0x00, 0xAB, 0x0F}));
  EXPECT_EQ(next(), notifyEvent("data", "01ff"));
  EXPECT_EQ(next(), notifyEvent("data", "01ff"));
  EXPECT_EQ(next(), notifyEvent("protocol", ""));
  EXPECT_EQ(next(), notifyEvent("data", "00ab0f"));
  EXPECT_TRUE(quiet());
}

// Writes with response go out one at a time and each is answered once, in order.
TEST_F(BluezProgram, WritesWithResponseAreAnsweredOnceEach) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  start();
  connectByScan(kAddress, "RiVesk_01");
  send(R"({"type":"write","hex":"0a","id":7})");
  send(R"({"type":"write","hex":"0B0c","id":7})");
  send(R"({"type":"write","hex":"","id":8})");
  EXPECT_TRUE(quiet()) << "answered before the device did";
  // Each answer lets the program send the next write.
  unsigned answered = 0;
  for (int round = 0; round < 200 && answered < 3; ++round) {
    answered += mock.releaseWrites(kAddress);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(answered, 3u);
  EXPECT_EQ(next(), writeResult(7, true, nullptr));
  EXPECT_EQ(next(), writeResult(7, true, nullptr));
  EXPECT_EQ(next(), writeResult(8, true, nullptr));
  EXPECT_TRUE(quiet());
  EXPECT_EQ(mock.written(kAddress),
            (std::vector<std::vector<std::uint8_t>>{{0x0A}, {0x0B, 0x0C}, {}}));
}

TEST_F(BluezProgram, WritesWithoutResponseAreAnsweredAtOnce) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(true));
  start();
  connectByScan(kAddress, "RiVesk_01");
  send(R"({"type":"write","hex":"01","id":1})");
  send(R"({"type":"write","hex":"02","id":2})");
  send(R"({"type":"write","hex":"abc","id":3})");
  EXPECT_EQ(next(), writeResult(1, true, json::value_t::discarded));
  EXPECT_EQ(next(), writeResult(2, true, json::value_t::discarded));
  EXPECT_EQ(next(), writeResult(3, false, "non connecté"));
  EXPECT_TRUE(quiet());
  EXPECT_EQ(mock.written(kAddress), (std::vector<std::vector<std::uint8_t>>{{0x01}, {0x02}}));
}

// The remembered recorder leaves and comes back: while it is away, BlueZ's own connection time
// limits are retried without a word to the host; back in range, the link is set up again.
TEST_F(BluezProgram, TheRememberedRecorderIsReconnectedWhenItComesBack) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  start();
  connectByScan(kAddress, "RiVesk_01");
  send(R"({"type":"arm"})");
  mock.goAway(kAddress);
  EXPECT_EQ(next(), (json{{"type", "disconnected"}, {"reason", "connexion perdue"}}));
  EXPECT_EQ(next(), logEvent("connexion en attente sur l'appareil connu"));
  unsigned before = mock.attempts(kAddress);
  EXPECT_TRUE(quiet(1.5)) << "a connection time limit reached the host";
  EXPECT_GT(mock.attempts(kAddress), before + 1) << "the attempt was not repeated";
  send(R"({"type":"status"})");
  EXPECT_EQ(next(), status("on", false, "RiVesk_01", true, true));
  mock.setInRange(kAddress, true);
  EXPECT_EQ(next(), connectedEvent("RiVesk_01"));
}

// The identifier in the defaults file names the device by its address: a new process waits for
// it even after BlueZ forgot the device, and links it when BlueZ hears it again.
TEST_F(BluezProgram, ARecorderBlueZForgotIsWaitedForAfterARestart) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  start();
  connectByScan(kAddress, "RiVesk_01");
  child.reset();
  mock.forget(kAddress);

  start("on", true);
  send(R"({"type":"arm"})");
  EXPECT_EQ(next(), logEvent("connexion en attente sur l'appareil connu"));
  EXPECT_TRUE(mock.waitDiscovering(true, kTimeout)) << "nothing listens for the device";
  EXPECT_TRUE(quiet());
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  EXPECT_EQ(next(), connectedEvent("RiVesk_01"));
  EXPECT_TRUE(mock.waitDiscovering(false, kTimeout));
}

// Power going off in the middle of a transfer: the status comes first, then the pending write
// fails and the link is reported lost, both for the power; BlueZ's own disconnection of the
// device is not reported as an ordinary one.
TEST_F(BluezProgram, PowerOffDuringATransfer) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  start();
  connectByScan(kAddress, "RiVesk_01");
  ASSERT_TRUE(mock.notify(kAddress, kShortData, {0x10}));
  EXPECT_EQ(next(), notifyEvent("data", "10"));
  send(R"({"type":"write","hex":"0a","id":4})");
  EXPECT_TRUE(quiet());
  mock.setPowered(false);
  EXPECT_EQ(next(), status("off", true, "RiVesk_01", true, false));
  EXPECT_EQ(next(), writeResult(4, false, "bluetooth off"));
  EXPECT_EQ(next(), (json{{"type", "disconnected"}, {"reason", "bluetooth off"}}));
  EXPECT_TRUE(quiet());
  // Back on, the remembered recorder is linked again once armed.
  mock.setPowered(true);
  EXPECT_EQ(next(), status("on", false, nullptr, true, false));
  send(R"({"type":"arm"})");
  EXPECT_EQ(next(), logEvent("connexion en attente sur l'appareil connu"));
  EXPECT_EQ(next(), connectedEvent("RiVesk_01"));
}

// "disconnect" cancels an attempt still waiting for the device, and the host hears nothing of
// it but the status; nothing is tried any more.
TEST_F(BluezProgram, DisconnectCancelsAPendingAttempt) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  start();
  connectByScan(kAddress, "RiVesk_01");
  send(R"({"type":"arm"})");
  mock.goAway(kAddress);
  EXPECT_EQ(next(), (json{{"type", "disconnected"}, {"reason", "connexion perdue"}}));
  EXPECT_EQ(next(), logEvent("connexion en attente sur l'appareil connu"));
  send(R"({"type":"disconnect"})");
  EXPECT_TRUE(quiet());
  send(R"({"type":"status"})");
  EXPECT_EQ(next(), status("on", false, nullptr, true, false));
  unsigned after = mock.attempts(kAddress);
  EXPECT_TRUE(quiet(1.0));
  EXPECT_EQ(mock.attempts(kAddress), after) << "the cancelled attempt went on";
}

// BlueZ answers a start of discovery only once the radio scans, and refuses a stop meanwhile:
// a scan whose budget ends at once must still end its discovery, and leave later scans
// working.
TEST_F(BluezProgram, AScanEndedBeforeTheRadioStartedLeavesLaterScansWorking) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  start();
  send(R"({"type":"scan","budgetMs":0})");
  EXPECT_EQ(next(), scanFailed("timeout"));
  send(R"({"type":"scan","budgetMs":0})");
  EXPECT_EQ(next(), scanFailed("timeout"));
  connectByScan(kAddress, "RiVesk_01");
  EXPECT_TRUE(mock.waitDiscovering(false, kTimeout)) << "the radio kept scanning";
  EXPECT_TRUE(quiet());
}

// With extended advertising the name comes in a second report, the scan response.
TEST_F(BluezProgram, ANameInASecondReportIsRecognised) {
  mock.addRecorder(kAddress, "", {}, shortLayout(false));
  start();
  send(R"({"type":"scan","budgetMs":5000})");
  ASSERT_TRUE(mock.waitDiscovering(true, kTimeout));
  ASSERT_TRUE(mock.advertise(kAddress));
  EXPECT_TRUE(quiet()) << "a device with neither name nor service was taken";
  ASSERT_TRUE(mock.advertiseName(kAddress, "RiVesk_07"));
  EXPECT_EQ(next(), logEvent("enregistreur trouvé par scan : RiVesk_07"));
  EXPECT_EQ(next(), connectedEvent("RiVesk_07"));
}

// BlueZ keeps a link after the program that made it has ended, and a recorder does not
// advertise while linked: the program lets it go when the host closes its input.
TEST_F(BluezProgram, TheLinkIsLetGoWhenTheHostClosesTheInput) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  start();
  connectByScan(kAddress, "RiVesk_01");
  ASSERT_TRUE(mock.connected(kAddress));
  child->closeInput();
  EXPECT_EQ(child->wait(kTimeout), 0);
  EXPECT_FALSE(mock.connected(kAddress)) << "the link outlived the program";
}

// BlueZ answers a write within its own ATT time limit (30 s), or ends the link: a write it
// takes longer than D-Bus's usual 25 s to answer is still credited with BlueZ's answer.
TEST_F(BluezProgram, AWriteAnsweredLateIsCreditedWithBlueZsAnswer) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  start();
  connectByScan(kAddress, "RiVesk_01");
  send(R"({"type":"write","hex":"0a","id":9})");
  EXPECT_TRUE(quiet(27.0)) << "the write was given up before BlueZ answered";
  EXPECT_EQ(mock.releaseWrites(kAddress), 1u);
  EXPECT_EQ(next(), writeResult(9, true, nullptr));
}

// BlueZ going away (a restart, an upgrade) is a passing loss; it is followed back.
TEST_F(BluezProgram, BlueZLeavingIsAPassingLossAndItsReturnIsFollowed) {
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  start();
  connectByScan(kAddress, "RiVesk_01");
  mock.stopDaemon();
  EXPECT_EQ(next(), status("unknown", true, "RiVesk_01", true, false));
  EXPECT_EQ(next(), (json{{"type", "disconnected"}, {"reason", "bluetooth unknown"}}));
  ASSERT_TRUE(mock.startDaemon()) << mock.failure();
  EXPECT_EQ(next(), status("on", false, nullptr, true, false));
  EXPECT_TRUE(quiet());
}

// A BlueZ that does not answer (stopped, hung) leaves the power unknown within a short bound,
// and is followed once it answers.
TEST_F(BluezProgram, AHungBlueZDoesNotHoldTheStart) {
  mock.hangDaemon(true);
  start("unknown");
  mock.hangDaemon(false);
  EXPECT_EQ(next(), status("on", false, nullptr, false, false));
  EXPECT_TRUE(quiet());
}

class LateBluez : public BluezProgram {
 protected:
  LateBluez() : BluezProgram({.daemon = false}) {}
};

TEST_F(LateBluez, BlueZStartedAfterTheProgramIsFollowed) {
  start("unsupported");
  EXPECT_TRUE(quiet());
  ASSERT_TRUE(mock.startDaemon()) << mock.failure();
  EXPECT_EQ(next(), status("on", false, nullptr, false, false));
  mock.addRecorder(kAddress, "RiVesk_01", {}, shortLayout(false));
  connectByScan(kAddress, "RiVesk_01");
}

class DeniedBluez : public BluezProgram {
 protected:
  DeniedBluez() : BluezProgram({.denyObjectManager = true}) {}
};

TEST_F(DeniedBluez, BlueZRefusedByTheBusPolicyIsUnauthorized) {
  start("unauthorized");
  send(R"({"type":"scan"})");
  EXPECT_EQ(next(), scanFailed("unauthorized"));
  EXPECT_TRUE(quiet());
}

}  // namespace
}  // namespace corvane::testing
