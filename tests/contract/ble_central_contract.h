#pragma once

// What the link relies on from the BLE-central port, as one typed suite. A backend joins it
// with a traits class that holds the queue the central lives on and plays the devices:
//
//   static constexpr bluetooth::CentralState power;  // the state it reports after creation
//   static BluetoothUUID device();  // optional: the identifier of the played device
//   // Creates the central on the traits' queue; its callbacks go to `delegate`.
//   std::unique_ptr<bluetooth::BleCentral> makeCentral(bluetooth::CentralDelegate& delegate);
//   void settle();                   // runs the queue until every report due has arrived
//   bool canPlayPeripheral();        // false where no device can exist (no Bluetooth service)
//   // A device the system knows, offering `services`, not yet advertising.
//   void addPeripheral(BluetoothUUID id, const std::string& name,
//                      const std::vector<ServiceOffer>& services);
//   void advertise(BluetoothUUID id);     // one advertisement: its name and service list
//   void answerWrites(BluetoothUUID id);  // answers every write with response received so far
//   std::vector<bluetooth::Bytes> received(BluetoothUUID id);  // written values, in order
//   void notify(BluetoothUUID id, BluetoothUUID characteristic, const bluetooth::Bytes& value);
//   void goAway(BluetoothUUID id);        // the connected device leaves
//   void outOfRange(BluetoothUUID id);    // the device stops answering connection attempts
//
// Every call below is made on the traits' queue (the test's thread), as the link makes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bluetooth/ble_central.h"
#include "bluetooth/hex_codec.h"

namespace corvane::contract {

using bluetooth::BluetoothUUID;

struct CharacteristicOffer {
  BluetoothUUID uuid;
  std::uint32_t properties = 0;
};
struct ServiceOffer {
  BluetoothUUID uuid;
  std::vector<CharacteristicOffer> characteristics;
};

// Every report, as one line, and whether it arrived inside a call instead of on the queue.
class CentralReports final : public bluetooth::CentralDelegate,
                             public bluetooth::PeripheralDelegate {
 public:
  using Peripheral = std::shared_ptr<bluetooth::BlePeripheral>;

  std::vector<std::string> lines;
  int insideCalls = 0;
  bool calling = false;
  Peripheral lastPeripheral;
  std::vector<bluetooth::BleCharacteristic> characteristics;  // from the last discovery

  std::vector<std::string> take() { return std::exchange(lines, {}); }

  void centralDidUpdateState() override { add("state"); }
  void didDiscover(const Peripheral& p, const bluetooth::Advertisement& ad, int) override {
    lastPeripheral = p;
    std::string line = "discover " + p->identifier().text() + " " + ad.localName.value_or("-");
    for (const auto& uuid : ad.serviceUUIDs) line += " " + uuid.text();
    add(line);
  }
  void didConnect(const Peripheral& p) override { add("connect " + p->identifier().text()); }
  void didFailToConnect(const Peripheral& p, const bluetooth::BleError&) override {
    add("fail " + p->identifier().text());
  }
  void didDisconnect(const Peripheral& p, const bluetooth::BleError& error) override {
    add("disconnect " + p->identifier().text() + (error ? " error" : ""));
  }
  void didDiscoverServices(const Peripheral&, const bluetooth::BleError& error) override {
    add(std::string("services") + (error ? " error" : ""));
  }
  void didDiscoverCharacteristics(const Peripheral&, const bluetooth::BleService& service,
                                  const bluetooth::BleError& error) override {
    characteristics = service.characteristics.value_or(std::vector<bluetooth::BleCharacteristic>{});
    add("characteristics " + service.uuid.text() + (error ? " error" : ""));
  }
  void didUpdateNotificationState(const Peripheral&, const bluetooth::BleCharacteristic& c,
                                  const bluetooth::BleError& error) override {
    add("notifying " + c.uuid.text() + (error ? " error" : ""));
  }
  void didWriteValue(const Peripheral&, const bluetooth::BleCharacteristic& c,
                     const bluetooth::BleError& error) override {
    add("written " + std::to_string(c.handle) + (error ? " error" : ""));
  }
  void didUpdateValue(const Peripheral&, const bluetooth::BleCharacteristic& c,
                      const std::optional<bluetooth::Bytes>& value,
                      const bluetooth::BleError&) override {
    add("value " + c.uuid.text() + " " + (value ? bluetooth::hex(*value) : "-"));
  }

 private:
  void add(std::string line) {
    if (calling) ++insideCalls;
    lines.push_back(std::move(line));
  }
};

template <class Traits>
class BleCentralContract : public ::testing::Test {
 protected:
  // The played device's identifier; a backend whose identifiers encode something of the device
  // (an address) names one of its own as `Traits::device()`.
  static BluetoothUUID deviceIdentifier() {
    if constexpr (requires { Traits::device(); }) {
      return Traits::device();
    } else {
      return BluetoothUUID::of("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    }
  }

  // A device with one service: a command characteristic written both ways and a notifying one.
  static inline const BluetoothUUID kDevice = deviceIdentifier();
  static inline const BluetoothUUID kService = BluetoothUUID::of("FFF0");
  static inline const BluetoothUUID kCommand = BluetoothUUID::of("FFF1");
  static inline const BluetoothUUID kNotifying = BluetoothUUID::of("FFF2");
  static inline const BluetoothUUID kOther = BluetoothUUID::of("FFF3");

  void SetUp() override {
    call([&] { central = traits.makeCentral(reports); });
    settle();
    if (traits.canPlayPeripheral()) {
      traits.addPeripheral(
          kDevice, "Enregistreur",
          {{kService, {{kCommand, 0x0C}, {kNotifying, 0x10}}}, {kOther, {{kOther, 0x02}}}});
    }
  }
  void TearDown() override {
    EXPECT_EQ(reports.insideCalls, 0) << "a report arrived inside a call, not on the queue";
  }

  // Calls the port; reports must wait for the queue.
  template <class F>
  void call(F f) {
    reports.calling = true;
    f();
    reports.calling = false;
  }
  void settle() { traits.settle(); }
  std::string id() const { return kDevice.text(); }
  bool canConnect() {
    return traits.canPlayPeripheral() && Traits::power == bluetooth::CentralState::poweredOn;
  }

  // The known device, connected.
  CentralReports::Peripheral connect() {
    auto found = central->retrievePeripherals({kDevice});
    if (found.size() != 1) return nullptr;
    CentralReports::Peripheral device = found.front();
    device->setDelegate(&reports);
    call([&] { central->connect(device); });
    settle();
    return device;
  }
  // Discovers the service and its two characteristics; their handles, command first.
  std::vector<bluetooth::BleCharacteristic> discover(const CentralReports::Peripheral& device) {
    call([&] { device->discoverServices({kService}); });
    settle();
    auto services = device->services();
    if (!services || services->size() != 1) return {};
    bluetooth::BleService service = services->front();
    call([&] { device->discoverCharacteristics({kCommand, kNotifying}, service); });
    settle();
    return reports.characteristics;
  }

  Traits traits;
  CentralReports reports;
  std::unique_ptr<bluetooth::BleCentral> central;
};

TYPED_TEST_SUITE_P(BleCentralContract);

TYPED_TEST_P(BleCentralContract, ThePowerStateIsReportedOnceAfterCreation) {
  EXPECT_EQ(this->reports.take(), std::vector<std::string>{"state"});
  EXPECT_EQ(this->central->state(), TypeParam::power);
  this->settle();
  EXPECT_TRUE(this->reports.take().empty());
}

// Without power, or without a service, nothing is found, known or connected.
TYPED_TEST_P(BleCentralContract, AnUnpoweredCentralFindsNothing) {
  if (TypeParam::power == bluetooth::CentralState::poweredOn) GTEST_SKIP() << "powered on";
  this->reports.take();
  this->call([&] { this->central->scanForPeripherals(false); });
  if (this->traits.canPlayPeripheral()) this->traits.advertise(this->kDevice);
  this->settle();
  EXPECT_TRUE(this->reports.take().empty());
  for (const auto& device : this->central->retrievePeripherals({this->kDevice})) {
    this->call([&] { this->central->connect(device); });
  }
  this->settle();
  EXPECT_TRUE(this->reports.take().empty());
}

// Each scan reports a device once (without duplicates), and nothing once stopped.
TYPED_TEST_P(BleCentralContract, AScanReportsEachDeviceOnceUntilStopped) {
  if (!this->canConnect()) GTEST_SKIP() << "no device can be played here";
  this->reports.take();
  const std::string seen = "discover " + this->id() + " Enregistreur " + this->kService.text() +
                           " " + this->kOther.text();
  this->call([&] { this->central->scanForPeripherals(false); });
  this->traits.advertise(this->kDevice);
  this->traits.advertise(this->kDevice);
  this->settle();
  EXPECT_EQ(this->reports.take(), std::vector<std::string>{seen});
  ASSERT_TRUE(this->reports.lastPeripheral);
  EXPECT_EQ(this->reports.lastPeripheral->identifier(), this->kDevice);
  EXPECT_EQ(this->reports.lastPeripheral->name(), "Enregistreur");

  this->call([&] { this->central->stopScan(); });
  this->traits.advertise(this->kDevice);
  this->settle();
  EXPECT_TRUE(this->reports.take().empty()) << "a report after stopScan";

  this->call([&] { this->central->scanForPeripherals(false); });
  this->traits.advertise(this->kDevice);
  this->settle();
  EXPECT_EQ(this->reports.take(), std::vector<std::string>{seen}) << "a new scan reports again";
}

TYPED_TEST_P(BleCentralContract, ConnectionsAndDisconnectionsAreReportedOnce) {
  if (!this->canConnect()) GTEST_SKIP() << "no device can be played here";
  this->reports.take();
  EXPECT_TRUE(this->central->retrievePeripherals({this->kOther}).empty()) << "an unknown id";
  auto device = this->connect();
  ASSERT_TRUE(device);
  EXPECT_EQ(this->reports.take(), std::vector<std::string>{"connect " + this->id()});
  EXPECT_EQ(device->state(), bluetooth::PeripheralState::connected);
  EXPECT_EQ(device->identifier(), this->kDevice);

  this->call([&] { this->central->cancelPeripheralConnection(device); });
  this->settle();
  EXPECT_EQ(this->reports.take(), std::vector<std::string>{"disconnect " + this->id()});
  EXPECT_EQ(device->state(), bluetooth::PeripheralState::disconnected);

  ASSERT_TRUE(this->connect());
  this->reports.take();
  this->traits.goAway(this->kDevice);
  this->settle();
  EXPECT_EQ(this->reports.take(), std::vector<std::string>{"disconnect " + this->id() + " error"});
}

// A connection to a device out of range waits, with no time limit, until it is cancelled; the
// cancel is reported as a disconnection.
TYPED_TEST_P(BleCentralContract, APendingConnectionWaitsUntilCancelled) {
  if (!this->canConnect()) GTEST_SKIP() << "no device can be played here";
  this->reports.take();
  this->traits.outOfRange(this->kDevice);
  auto device = this->connect();
  ASSERT_TRUE(device);
  EXPECT_TRUE(this->reports.take().empty());
  EXPECT_EQ(device->state(), bluetooth::PeripheralState::connecting);
  this->call([&] { this->central->cancelPeripheralConnection(device); });
  this->settle();
  EXPECT_EQ(this->reports.take(), std::vector<std::string>{"disconnect " + this->id()});
  EXPECT_EQ(device->state(), bluetooth::PeripheralState::disconnected);
}

// Discovery finds what was asked for; every connection hands out new handles, so that an
// answer from an earlier connection cannot be taken for a current one.
TYPED_TEST_P(BleCentralContract, DiscoveryGivesFreshHandlesForEachConnection) {
  if (!this->canConnect()) GTEST_SKIP() << "no device can be played here";
  auto device = this->connect();
  ASSERT_TRUE(device);
  this->reports.take();
  auto first = this->discover(device);
  EXPECT_EQ(this->reports.take(),
            (std::vector<std::string>{"services", "characteristics " + this->kService.text()}));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].uuid, this->kCommand);
  EXPECT_EQ(first[1].uuid, this->kNotifying);
  EXPECT_NE(first[0].properties & bluetooth::kPropertyWriteWithoutResponse, 0u);
  EXPECT_NE(first[0].handle, first[1].handle);

  this->call([&] { this->central->cancelPeripheralConnection(device); });
  this->settle();
  ASSERT_TRUE(this->connect());
  auto second = this->discover(device);
  ASSERT_EQ(second.size(), 2u);
  for (const auto& old : first) {
    for (const auto& now : second) EXPECT_NE(old.handle, now.handle);
  }
}

TYPED_TEST_P(BleCentralContract, ASubscribedCharacteristicDeliversItsValues) {
  if (!this->canConnect()) GTEST_SKIP() << "no device can be played here";
  auto device = this->connect();
  ASSERT_TRUE(device);
  auto found = this->discover(device);
  ASSERT_EQ(found.size(), 2u);
  this->reports.take();
  this->call([&] { device->setNotifyValue(true, found[1]); });
  this->settle();
  EXPECT_EQ(this->reports.take(), std::vector<std::string>{"notifying " + this->kNotifying.text()});
  this->traits.notify(this->kDevice, this->kNotifying, {0x00, 0xAB, 0x10});
  this->traits.notify(this->kDevice, this->kNotifying, {0x01});
  this->settle();
  EXPECT_EQ(this->reports.take(),
            (std::vector<std::string>{"value " + this->kNotifying.text() + " 00ab10",
                                      "value " + this->kNotifying.text() + " 01"}));
}

// A write with response is answered exactly once, in order, naming its characteristic; one
// without response never is. Both reach the device in the order written.
TYPED_TEST_P(BleCentralContract, WritesAreAnsweredOnceAndOnlyWithResponse) {
  if (!this->canConnect()) GTEST_SKIP() << "no device can be played here";
  auto device = this->connect();
  ASSERT_TRUE(device);
  auto found = this->discover(device);
  ASSERT_EQ(found.size(), 2u);
  const bluetooth::BleCharacteristic command = found[0];
  EXPECT_GE(device->maximumWriteValueLength(bluetooth::WriteType::withResponse), 20);
  EXPECT_GE(device->maximumWriteValueLength(bluetooth::WriteType::withoutResponse), 20);
  this->reports.take();

  using bluetooth::WriteType;
  this->call([&] {
    device->writeValue({0x01}, command, WriteType::withResponse);
    device->writeValue({0x02}, command, WriteType::withoutResponse);
    device->writeValue({0x03}, command, WriteType::withResponse);
  });
  this->settle();
  this->traits.answerWrites(this->kDevice);
  this->settle();
  const std::string written = "written " + std::to_string(command.handle);
  EXPECT_EQ(this->reports.take(), (std::vector<std::string>{written, written}));
  EXPECT_EQ(this->traits.received(this->kDevice),
            (std::vector<bluetooth::Bytes>{{0x01}, {0x02}, {0x03}}));
  this->traits.answerWrites(this->kDevice);
  this->settle();
  EXPECT_TRUE(this->reports.take().empty()) << "a write answered twice";
}

REGISTER_TYPED_TEST_SUITE_P(BleCentralContract, ThePowerStateIsReportedOnceAfterCreation,
                            AnUnpoweredCentralFindsNothing, AScanReportsEachDeviceOnceUntilStopped,
                            ConnectionsAndDisconnectionsAreReportedOnce,
                            APendingConnectionWaitsUntilCancelled,
                            DiscoveryGivesFreshHandlesForEachConnection,
                            ASubscribedCharacteristicDeliversItsValues,
                            WritesAreAnsweredOnceAndOnlyWithResponse);

}  // namespace corvane::contract
