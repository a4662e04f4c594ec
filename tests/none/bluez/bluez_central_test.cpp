// The BlueZ central against python3-dbusmock on a private system bus: the BLE-central contract,
// then what only BlueZ shows (identifiers, forgotten devices, power going off under a link,
// BlueZ's own connection time limits, writes one at a time).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/glib_main_loop.h"
#include "platform/bluez/bluez_central.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/ble_central_contract.h"
#include "tests/none/bluez/bluez_mock.h"

namespace corvane::testing {
namespace {

using bluetooth::CentralState;
using bluetooth::bluez::DeviceAddress;

class MockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CORVANE_REQUIRE_BLUEZ_MOCK(); }
};
const auto* const kMock = ::testing::AddGlobalTestEnvironment(new MockEnvironment);

constexpr const char* kAddress = "C0:FF:EE:00:00:01";

std::vector<std::string> flagsOf(std::uint32_t properties) {
  static const std::vector<std::pair<std::uint32_t, std::string>> kFlags = {
      {0x02, "read"}, {0x04, "write-without-response"}, {0x08, "write"}, {0x10, "notify"}};
  std::vector<std::string> flags;
  for (const auto& [bit, flag] : kFlags)
    if (properties & bit) flags.push_back(flag);
  return flags;
}

// The test's thread is the BLE queue: GLib's default context, where the central's replies and
// signals arrive.
template <CentralState Power>
class BluezTraits {
 public:
  static constexpr CentralState power = Power;
  static constexpr const char* name = Power == CentralState::poweredOn ? "bluez" : "bluezOff";
  static bluetooth::BluetoothUUID device() {
    return bluetooth::bluez::identifierOf(*DeviceAddress::parse(kAddress));
  }

  std::unique_ptr<bluetooth::BleCentral> makeCentral(bluetooth::CentralDelegate& delegate) {
    EXPECT_TRUE(mock.ready()) << mock.failure();
    if (Power != CentralState::poweredOn) mock.setPowered(false);
    auto central = bluetooth::bluez::openCentral(delegate, {loop, loop.context()});
    EXPECT_TRUE(central) << "the mock's BlueZ was not found";
    central_ = central.get();
    return central;
  }

  // Replies and signals due arrive before the answer to a round trip on the central's own
  // connection; what they start is waited for by the next round. A discovery call BlueZ
  // answers only once the radio has acted is waited for too.
  void settle() {
    for (int round = 0; round < 400; ++round) {
      if (central_) {
        GVariant* reply = g_dbus_connection_call_sync(
            central_->connection(), "org.bluez", "/", "org.freedesktop.DBus.Peer", "Ping", nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
      }
      bool dispatched = false;
      while (g_main_context_iteration(loop.context(), FALSE)) dispatched = true;
      if (dispatched) continue;
      if (!mock.radioBusy()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the central never settled";
  }
  bool canPlayPeripheral() { return mock.ready(); }

  void addPeripheral(bluetooth::BluetoothUUID id, const std::string& name,
                     const std::vector<contract::ServiceOffer>& services) {
    std::vector<MockService> offered;
    std::vector<std::string> advertised;
    for (const auto& service : services) {
      MockService offer{service.uuid.text(), {}};
      for (const auto& c : service.characteristics)
        offer.characteristics.push_back({c.uuid.text(), flagsOf(c.properties)});
      offered.push_back(offer);
      advertised.push_back(service.uuid.text());
    }
    mock.addRecorder(address(id), name, advertised, offered);
  }
  // BlueZ hears advertisements only while it discovers: the central's calls reach it first.
  void advertise(bluetooth::BluetoothUUID id) {
    settle();
    mock.advertise(address(id));
  }
  void answerWrites(bluetooth::BluetoothUUID id) {
    // Each answer lets the central send the characteristic's next write.
    while (mock.releaseWrites(address(id)) > 0) settle();
  }
  std::vector<bluetooth::Bytes> received(bluetooth::BluetoothUUID id) {
    return mock.written(address(id));
  }
  void notify(bluetooth::BluetoothUUID id, bluetooth::BluetoothUUID characteristic,
              const bluetooth::Bytes& value) {
    mock.notify(address(id), characteristic.text(), value);
  }
  void goAway(bluetooth::BluetoothUUID id) { mock.goAway(address(id)); }
  void outOfRange(bluetooth::BluetoothUUID id) { mock.setInRange(address(id), false); }

  static std::string address(bluetooth::BluetoothUUID id) {
    auto address = bluetooth::bluez::addressOf(id);
    return address ? address->text() : std::string();
  }

  BluezMock mock;
  GLibMainLoop loop;

 private:
  bluetooth::bluez::BluezCentral* central_ = nullptr;
};

}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
using bluetooth::CentralState;
using BluezBackends = ::testing::Types<corvane::testing::BluezTraits<CentralState::poweredOn>,
                                       corvane::testing::BluezTraits<CentralState::poweredOff>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, BleCentralContract, BluezBackends,
                               corvane::testing::BackendName);
}  // namespace corvane::contract

namespace corvane::testing {
namespace {

using bluetooth::BluetoothUUID;
using bluetooth::PeripheralState;
using bluetooth::bluez::addressOf;
using bluetooth::bluez::identifierOf;

TEST(BluezIdentifier, EncodesTheAddressReversibly) {
  for (const char* text : {"00:00:00:00:00:00", "C0:FF:EE:00:00:01", "FF:FF:FF:FF:FF:FF"}) {
    auto address = DeviceAddress::parse(text);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(address->text(), text);
    EXPECT_EQ(addressOf(identifierOf(*address)), address) << text;
  }
  EXPECT_EQ(identifierOf(*DeviceAddress::parse("c0:ff:ee:00:00:01")).text(),
            "B10E2A00-0000-8000-8000-C0FFEE000001")
      << "the identifier remembered across runs changed";
  for (const char* text : {"C0:FF:EE:00:00", "C0-FF-EE-00-00-01", "C0:FF:EE:00:00:0G", ""})
    EXPECT_FALSE(DeviceAddress::parse(text)) << text;
  EXPECT_FALSE(addressOf(BluetoothUUID::of("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B")));
  EXPECT_FALSE(addressOf(BluetoothUUID::of("FFF0")));
}

// What BlueZ adds to the contract, played by the mock.
class BluezCentralTest : public ::testing::Test {
 protected:
  static inline const BluetoothUUID kService = BluetoothUUID::of("FFF0");
  static inline const BluetoothUUID kCommand = BluetoothUUID::of("FFF1");
  static inline const BluetoothUUID kNotifying = BluetoothUUID::of("FFF2");

  void SetUp() override {
    ASSERT_TRUE(traits.mock.ready()) << traits.mock.failure();
    central = traits.makeCentral(reports);
    ASSERT_TRUE(central);
    traits.settle();
    reports.take();
  }
  void addDevice() {
    traits.addPeripheral(deviceId(), "Enregistreur",
                         {{kService, {{kCommand, 0x08}, {kNotifying, 0x10}}}});
    traits.settle();
  }
  static BluetoothUUID deviceId() { return BluezTraits<CentralState::poweredOn>::device(); }
  std::string address() const { return BluezTraits<CentralState::poweredOn>::address(deviceId()); }
  std::shared_ptr<bluetooth::BlePeripheral> retrieve() {
    auto found = central->retrievePeripherals({deviceId()});
    if (found.size() != 1) return nullptr;
    found.front()->setDelegate(&reports);
    return found.front();
  }
  // Lets real time pass (BlueZ's give-ups are retried after a pause), then settles.
  void runFor(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      while (g_main_context_iteration(traits.loop.context(), FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    traits.settle();
  }

  BluezTraits<CentralState::poweredOn> traits;
  contract::CentralReports reports;
  std::unique_ptr<bluetooth::BleCentral> central;
};

// The remembered identifier still names a device BlueZ no longer knows: the attempt listens for
// it and connects once BlueZ hears of it again.
TEST_F(BluezCentralTest, ADeviceBlueZDoesNotKnowIsWaitedFor) {
  auto waiting = retrieve();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->identifier(), deviceId());
  central->connect(waiting);
  traits.settle();
  EXPECT_TRUE(reports.take().empty());
  EXPECT_EQ(waiting->state(), PeripheralState::connecting);
  EXPECT_TRUE(traits.mock.discovering()) << "nothing listens for the device";

  addDevice();
  EXPECT_EQ(reports.take(), std::vector<std::string>{"connect " + deviceId().text()});
  EXPECT_EQ(waiting->state(), PeripheralState::connected);
  EXPECT_FALSE(traits.mock.discovering());
}

// BlueZ gives up on a connection after its own time limit; the port's attempt has none, so it
// goes on, silently, until the device answers. BlueZ's words for it changed with 5.62.
TEST_F(BluezCentralTest, BlueZTimeLimitsAreRetriedSilently) {
  addDevice();
  auto device = retrieve();
  for (const char* words : {"le-connection-abort-by-local", "Software caused connection abort",
                            "Connection timed out"}) {
    SCOPED_TRACE(words);
    traits.mock.setInRange(address(), false);
    traits.mock.setConnectFailure(address(), words);
    unsigned before = traits.mock.attempts(address());
    central->connect(device);
    runFor(1.3);
    EXPECT_TRUE(reports.take().empty());
    EXPECT_GE(traits.mock.attempts(address()), before + 3);
    EXPECT_EQ(device->state(), PeripheralState::connecting);
    traits.mock.setInRange(address(), true);
    runFor(0.7);
    EXPECT_EQ(reports.take(), std::vector<std::string>{"connect " + deviceId().text()});
    central->cancelPeripheralConnection(device);
    traits.settle();
    reports.take();
  }
}

// The adapter going off takes its links with it: the power report says so, and BlueZ's own
// disconnections of the devices, which come first, are not reported as ordinary ones.
TEST_F(BluezCentralTest, PowerOffEndsLinksWithoutDisconnectionReports) {
  addDevice();
  auto device = retrieve();
  central->connect(device);
  traits.settle();
  reports.take();
  traits.mock.setPowered(false);
  traits.settle();
  EXPECT_EQ(reports.take(), std::vector<std::string>{"state"});
  EXPECT_EQ(central->state(), CentralState::poweredOff);
  EXPECT_EQ(device->state(), PeripheralState::disconnected);
  traits.mock.setPowered(true);
  traits.settle();
  EXPECT_EQ(reports.take(), std::vector<std::string>{"state"});
  EXPECT_EQ(central->state(), CentralState::poweredOn);
}

// An adapter that goes away (unplugged) takes its links with it, as power going off does.
TEST_F(BluezCentralTest, WithoutAnAdapterBluetoothIsUnsupported) {
  addDevice();
  auto recorder = retrieve();
  central->connect(recorder);
  traits.settle();
  reports.take();
  traits.mock.removeAdapter(BluezMock::kAdapter);
  traits.settle();
  EXPECT_EQ(reports.take(), std::vector<std::string>{"state"});
  EXPECT_EQ(central->state(), CentralState::unsupported);
  EXPECT_EQ(recorder->state(), PeripheralState::disconnected);
  traits.mock.addAdapter(BluezMock::kAdapter);
  traits.settle();
  EXPECT_EQ(reports.take(), std::vector<std::string>{"state"});
  EXPECT_EQ(central->state(), CentralState::poweredOn);
}

// BlueZ's power words: the radio switch (rfkill) is the user turning Bluetooth off; an adapter
// on its way off is off already, so the links it drops next are lost to the power.
TEST_F(BluezCentralTest, PowerStatesMapToThePortsStates) {
  struct Step {
    const char* powerState;
    CentralState expected;
  };
  for (auto [powerState, expected] :
       {Step{"off-blocked", CentralState::poweredOff},
        Step{"off-enabling", CentralState::poweredOff}, Step{"on", CentralState::poweredOn},
        Step{"on-disabling", CentralState::poweredOff}, Step{"off", CentralState::poweredOff}}) {
    SCOPED_TRACE(powerState);
    CentralState before = central->state();
    traits.mock.setPowerState(powerState);
    traits.settle();
    EXPECT_EQ(central->state(), expected);
    EXPECT_EQ(reports.take(),
              before == expected ? std::vector<std::string>{} : std::vector<std::string>{"state"});
  }
}

// A write still unanswered when its connection ends is never answered to the next one.
TEST_F(BluezCentralTest, AnswersOfAnEndedConnectionAreNotCredited) {
  addDevice();
  auto device = retrieve();
  central->connect(device);
  traits.settle();
  device->discoverServices({kService});
  traits.settle();
  device->discoverCharacteristics({kCommand}, device->services()->front());
  traits.settle();
  ASSERT_EQ(reports.characteristics.size(), 1u);
  device->writeValue({0x01}, reports.characteristics.front(), bluetooth::WriteType::withResponse);
  traits.settle();
  central->cancelPeripheralConnection(device);
  traits.settle();
  central->connect(device);
  traits.settle();
  traits.answerWrites(deviceId());
  std::vector<std::string> expected = {
      "connect " + deviceId().text(), "services", "characteristics " + kService.text(),
      "disconnect " + deviceId().text(), "connect " + deviceId().text()};
  EXPECT_EQ(reports.take(), expected);
}

// Devices BlueZ hears already, through a discovery of its own or another client's, count as
// found as soon as a scan starts.
TEST_F(BluezCentralTest, DevicesAlreadyHeardCountAsFound) {
  addDevice();
  central->scanForPeripherals(false);
  traits.settle();
  ASSERT_TRUE(traits.mock.advertise(address()));
  traits.settle();
  central->stopScan();
  central->scanForPeripherals(false);
  traits.settle();
  auto lines = reports.take();
  ASSERT_EQ(lines.size(), 2u) << "one report per scan";
  EXPECT_EQ(lines[0], lines[1]);
}

struct ScanRefusals final : bluetooth::CentralDelegate {
  std::vector<CentralState> refusals;
  void centralDidUpdateState() override {}
  void didDiscover(const std::shared_ptr<bluetooth::BlePeripheral>&,
                   const bluetooth::Advertisement&, int) override {}
  void didConnect(const std::shared_ptr<bluetooth::BlePeripheral>&) override {}
  void didFailToConnect(const std::shared_ptr<bluetooth::BlePeripheral>&,
                        const bluetooth::BleError&) override {}
  void didDisconnect(const std::shared_ptr<bluetooth::BlePeripheral>&,
                     const bluetooth::BleError&) override {}
  void didFailToScan(CentralState reason) override { refusals.push_back(reason); }
};

TEST(BluezScan, AScanBlueZRefusesIsReportedWithItsReason) {
  BluezTraits<CentralState::poweredOn> traits;
  ASSERT_TRUE(traits.mock.ready()) << traits.mock.failure();
  ScanRefusals refusals;
  auto central = traits.makeCentral(refusals);
  ASSERT_TRUE(central);
  traits.settle();
  traits.mock.refuseDiscovery("org.bluez.Error.NotReady");
  central->scanForPeripherals(false);
  EXPECT_TRUE(refusals.refusals.empty()) << "reported inside the call";
  traits.settle();
  EXPECT_EQ(refusals.refusals, std::vector<CentralState>{CentralState::poweredOff});
}

}  // namespace
}  // namespace corvane::testing
