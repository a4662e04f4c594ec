// Many rounds of writes, link losses, power changes, scans and late reports in random order: the
// link must answer every write exactly once, and credit each answer to the write it answers.
#include <map>
#include <random>

#include "tests/none/unit/bluetooth_link_fixture.h"

namespace corvane::testing {
namespace {

using bluetooth::kPropertyWriteWithoutResponse;
using bluetooth::PeripheralState;

constexpr int kRounds = 4000;
const std::string kAnswerPrefix = "réponse ";

// Each write carries its id as four bytes, so the answer to it can name the write it answers.
std::string idHex(std::int64_t id) {
  auto n = static_cast<std::uint32_t>(id);
  return bluetooth::hex(Bytes{static_cast<std::uint8_t>(n >> 24),
                              static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                              static_cast<std::uint8_t>(n)});
}

class LinkRandomTest : public LinkTest {
 protected:
  std::mt19937 random{20261216};
  std::vector<std::shared_ptr<FakePeripheral>> devices;
  std::int64_t nextId = 1;
  std::map<std::int64_t, int> results;  // write id -> writeResult events seen
  int creditedAnswers = 0;
  int connectedEvents = 0;

  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; }
  std::shared_ptr<FakePeripheral> anyDevice() {
    return devices[std::uniform_int_distribution<std::size_t>(0, devices.size() - 1)(random)];
  }

  // Mostly the connected device answers; any device can, late.
  std::shared_ptr<FakePeripheral> connectedDevice() {
    for (const auto& device : devices)
      if (device->state() == PeripheralState::connected) return device;
    return anyDevice();
  }

  void answerWrite(const std::shared_ptr<FakePeripheral>& device) {
    auto value = device->oldestUnansweredWrite();
    BleError error;
    if (value && chance(50)) error = kAnswerPrefix + bluetooth::hex(*value);
    device->answerWrite(error);
  }

  // A report arriving after the connection it belongs to ended.
  void lateReport() {
    auto device = anyDevice();
    if (device->state() != PeripheralState::disconnected) return;
    device->reportsWhileDisconnected = true;
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
      case 0:
        answerWrite(device);
        break;
      case 1:
        device->notify(LAYOUTS[0].data, Bytes{0x01});
        break;
      case 2:
        central->lateDisconnect(device, "perdu plus tôt");
        break;
      default:
        central->lateFailure(device, "échec plus tôt");
    }
    ble.runUntilIdle();
    device->reportsWhileDisconnected = false;
  }

  enum Action {
    write,
    answer,
    drop,
    power,
    scan,
    advertise,
    complete,
    fail,
    host,
    subscribe,
    late,
    wait
  };

  void step() {
    // Weighted so that links live long enough for writes and answers to meet.
    static const std::vector<double> kWeights = {6, 8, 1, 1, 1, 2, 2, 1, 1, 1, 2, 1};
    std::discrete_distribution<int> pick(kWeights.begin(), kWeights.end());
    switch (static_cast<Action>(pick(random))) {
      case write:
        request({{"type", "write"}, {"hex", idHex(nextId)}, {"id", nextId}});
        ++nextId;
        break;
      case answer:
        answerWrite(chance(80) ? connectedDevice() : anyDevice());
        break;
      case drop:
        central->dropConnection(anyDevice(), "perdu");
        break;
      case power:
        central->setState(chance(70) ? CentralState::poweredOn : CentralState::poweredOff);
        break;
      case scan:
        request(
            {{"type", "scan"}, {"budgetMs", std::uniform_int_distribution<int>(0, 2000)(random)}});
        break;
      case advertise: {
        auto device = anyDevice();
        central->advertise(device, {{}, device->name()});
        break;
      }
      case complete: {
        auto device = anyDevice();
        device->inRange = chance(50);
        central->completeConnection(device);
        break;
      }
      case fail:
        central->failConnection(anyDevice(), "hors de portée");
        break;
      case host: {
        static const char* const kTypes[] = {"arm", "arm", "disarm", "disconnect", "forget"};
        request({{"type", kTypes[std::uniform_int_distribution<int>(0, 4)(random)]}});
        break;
      }
      case subscribe:
        anyDevice()->autoAnswerSubscriptions = chance(80);
        anyDevice()->answerSubscriptions();
        break;
      case late:
        lateReport();
        break;
      case wait:
        ble.advance(std::uniform_real_distribution<double>(0, 1.5)(random));
    }
    ble.runUntilIdle();
  }

  void record() {
    for (const json& event : take()) {
      if (event["type"] == "connected") ++connectedEvents;
      if (event["type"] != "writeResult") continue;
      std::int64_t id = event["id"];
      ASSERT_TRUE(id > 0 && id < nextId) << "a result for a write never made: " << event;
      ++results[id];
      const json& error = event.contains("error") ? event["error"] : json(nullptr);
      if (error.is_string() && error.get<std::string>().starts_with(kAnswerPrefix)) {
        EXPECT_EQ(error, kAnswerPrefix + idHex(id)) << "an answer credited to another write";
        ++creditedAnswers;
      }
    }
  }
};

TEST_F(LinkRandomTest, EveryWriteGetsExactlyOneResultCreditedToIt) {
  remember(kRecorderId);
  startQuietly();
  devices = {recorder("RiVesk_01", {recorderService(0)}, kRecorderId),
             recorder("RiVesk_02", {recorderService(1)}, kOtherId),
             recorder("A123456", {recorderService(0, kPropertyWriteWithoutResponse)},
                      *BluetoothUUID::parse("22222222-3333-4444-8555-666666666666"))};
  for (int round = 0; round < kRounds; ++round) {
    step();
    record();
    if (HasFatalFailure()) return;
    int busy = 0;
    for (const auto& device : devices) busy += device->state() != PeripheralState::disconnected;
    ASSERT_LE(busy, 1) << "more than one device connected or connecting, round " << round;
  }
  // Power off ends any link, failing what it still awaits.
  central->setState(CentralState::poweredOff);
  ble.runUntilIdle();
  record();
  for (std::int64_t id = 1; id < nextId; ++id) EXPECT_EQ(results[id], 1) << "write " << id;
  // The rounds did exercise the paths that matter.
  EXPECT_GT(connectedEvents, 20);
  EXPECT_GT(creditedAnswers, 20);
}

}  // namespace
}  // namespace corvane::testing
