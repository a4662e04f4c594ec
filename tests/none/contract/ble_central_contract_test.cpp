// The BLE-central contract against the fake central (powered on and off) and the headless one.
#include "tests/contract/ble_central_contract.h"
#include "tests/contract/backend_name.h"

#include <map>

#include "platform/headless/headless_central.h"
#include "tests/support/fake_central.h"
#include "tests/support/manual_loop.h"

namespace corvane::contract {
namespace {

using bluetooth::CentralState;

// The power state is a template parameter so that the contract can read it as a constant from the
// type, and each state runs as a backend of its own.
template <CentralState Power>
class FakeCentralTraits {
 public:
  static constexpr CentralState power = Power;
  static constexpr const char* name = Power == CentralState::poweredOn ? "fake" : "fakePoweredOff";

  // The caller owns the central; `central_` only borrows it. Call this before `addPeripheral`,
  // `advertise` or `goAway`, which go through that pointer, and keep the central alive while using
  // them. A second call redirects them to the new central.
  std::unique_ptr<bluetooth::BleCentral> makeCentral(bluetooth::CentralDelegate& delegate) {
    auto central = std::make_unique<testing::FakeCentral>(delegate, loop_, Power);
    central_ = central.get();
    return central;
  }
  // Runs the manual loop until nothing is left to do, with no waiting on real time.
  void settle() { loop_.runUntilIdle(); }
  bool canPlayPeripheral() { return true; }

  // Registers the device with the fake and keeps the advertisement it will send, which lists the
  // name and the uuid of each service offered. Nothing is advertised until `advertise` is called.
  // Adding the same id again replaces the entry.
  void addPeripheral(BluetoothUUID id, const std::string& name,
                     const std::vector<ServiceOffer>& services) {
    std::vector<testing::FakeService> offered;
    bluetooth::Advertisement advertisement{{}, name};
    for (const auto& service : services) {
      testing::FakeService offer{service.uuid, {}};
      for (const auto& c : service.characteristics)
        offer.characteristics.push_back({c.uuid, c.properties});
      offered.push_back(offer);
      advertisement.serviceUUIDs.push_back(service.uuid);
    }
    devices_[id] = {central_->addPeripheral(id, name, offered), advertisement};
  }
  void advertise(BluetoothUUID id) {
    // The id must have been added before: `operator[]` on an unknown one would create an entry
    // whose peripheral is null. The same holds for the other methods that look up `devices_`.
    central_->advertise(devices_[id].peripheral, devices_[id].advertisement);
  }
  // Answers until no write is pending, so several queued writes are all settled by one call, and
  // with none pending it does nothing.
  void answerWrites(BluetoothUUID id) {
    auto& device = *devices_[id].peripheral;
    while (device.oldestUnansweredWrite()) device.answerWrite();
  }
  // Copies the value of each write the peripheral has recorded, in recorded order, without looking
  // at whether it was answered.
  std::vector<bluetooth::Bytes> received(BluetoothUUID id) {
    std::vector<bluetooth::Bytes> values;
    for (const auto& write : devices_[id].peripheral->writes) values.push_back(write.value);
    return values;
  }
  void notify(BluetoothUUID id, BluetoothUUID characteristic, const bluetooth::Bytes& value) {
    devices_[id].peripheral->notify(characteristic, value);
  }
  // Drops the link with an error text but leaves `inRange` as it was, whereas `outOfRange` clears
  // that flag and does not itself drop a connection.
  void goAway(BluetoothUUID id) {
    central_->dropConnection(devices_[id].peripheral, std::string("connexion perdue"));
  }
  void outOfRange(BluetoothUUID id) { devices_[id].peripheral->inRange = false; }

 private:
  struct Device {
    std::shared_ptr<testing::FakePeripheral> peripheral;
    bluetooth::Advertisement advertisement;
  };
  testing::ManualLoop loop_;
  testing::FakeCentral* central_ = nullptr;
  std::map<BluetoothUUID, Device> devices_;
};

// No Bluetooth service: nothing to play.
class HeadlessCentralTraits {
 public:
  // A constant like the fake's, so the contract can tell this backend's expected state without
  // creating a central.
  static constexpr CentralState power = CentralState::unsupported;
  static constexpr const char* name = "headless";

  std::unique_ptr<bluetooth::BleCentral> makeCentral(bluetooth::CentralDelegate& delegate) {
    return std::make_unique<bluetooth::headless::HeadlessCentral>(delegate, loop_);
  }
  void settle() { loop_.runUntilIdle(); }
  // The contract must ask this first: the calls below do nothing, and `received` is empty whatever
  // was written.
  bool canPlayPeripheral() { return false; }
  void addPeripheral(BluetoothUUID, const std::string&, const std::vector<ServiceOffer>&) {}
  void advertise(BluetoothUUID) {}
  void answerWrites(BluetoothUUID) {}
  std::vector<bluetooth::Bytes> received(BluetoothUUID) { return {}; }
  void notify(BluetoothUUID, BluetoothUUID, const bluetooth::Bytes&) {}
  void goAway(BluetoothUUID) {}
  void outOfRange(BluetoothUUID) {}

 private:
  testing::ManualLoop loop_;
};

using Backends =
    ::testing::Types<FakeCentralTraits<CentralState::poweredOn>,
                     FakeCentralTraits<CentralState::poweredOff>, HeadlessCentralTraits>;
INSTANTIATE_TYPED_TEST_SUITE_P(Centrals, BleCentralContract, Backends, testing::BackendName);

}  // namespace
}  // namespace corvane::contract
