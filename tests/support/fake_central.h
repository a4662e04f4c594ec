#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bluetooth/ble_central.h"

namespace corvane::testing {

using bluetooth::BleCharacteristic;
using bluetooth::BleError;
using bluetooth::BluetoothUUID;
using bluetooth::Bytes;

// What a simulated device offers.
struct FakeCharacteristic {
  BluetoothUUID uuid;
  std::uint32_t properties = 0;
};
struct FakeService {
  BluetoothUUID uuid;
  std::vector<FakeCharacteristic> characteristics;
};

class FakeCentral;

// A simulated device. Discovery and subscription requests are answered on the queue as a
// device answers them; connections, write answers and notifications happen when the test says.
class FakePeripheral final : public bluetooth::BlePeripheral,
                             public std::enable_shared_from_this<FakePeripheral> {
 public:
  struct Write {
    Bytes value;
    BluetoothUUID characteristic;
    bluetooth::WriteType type;
  };

  FakePeripheral(FakeCentral& central, BluetoothUUID identifier, std::optional<std::string> name,
                 std::vector<FakeService> services);

  // Simulation settings.
  std::int64_t maxWrite = 182;
  bool inRange = true;          // a connection attempt succeeds at once, else stays pending
  bool knownToSystem = true;    // found by retrievePeripherals
  bool servicesAbsent = false;  // service discovery leaves `services` absent
  std::set<BluetoothUUID> refusedSubscriptions;  // answered with an error
  bool autoAnswerSubscriptions = true;           // else held until `answerSubscriptions`
  // Late reports: answers and values still arrive after the connection ended.
  bool reportsWhileDisconnected = false;

  // What the link asked of the device.
  std::vector<std::vector<BluetoothUUID>> serviceRequests;
  std::vector<std::vector<BluetoothUUID>> characteristicRequests;
  std::vector<BluetoothUUID> subscriptions;
  std::vector<Write> writes;

  // Answers every subscription request held so far, or only the oldest one.
  void answerSubscriptions();
  void answerNextSubscription();
  // Answers the oldest unanswered write with response (or, with none, sends a stray answer).
  // Writes of an earlier connection stay unanswered until then: their answer is a stale one.
  void answerWrite(BleError error = std::nullopt);
  // The bytes of the write `answerWrite` answers next.
  std::optional<Bytes> oldestUnansweredWrite() const;
  // A value update on the characteristic with this UUID.
  void notify(BluetoothUUID characteristic, std::optional<Bytes> value);
  bluetooth::PeripheralDelegate* delegate() const { return delegate_; }

  bluetooth::BluetoothUUID identifier() const override { return identifier_; }
  std::optional<std::string> name() const override { return name_; }
  bluetooth::PeripheralState state() const override { return state_; }
  void setDelegate(bluetooth::PeripheralDelegate* delegate) override { delegate_ = delegate; }
  void discoverServices(const std::vector<BluetoothUUID>& uuids) override;
  std::optional<std::vector<bluetooth::BleService>> services() const override;
  void discoverCharacteristics(const std::vector<BluetoothUUID>& uuids,
                               const bluetooth::BleService& service) override;
  void setNotifyValue(bool enabled, const BleCharacteristic& characteristic) override;
  void writeValue(const Bytes& value, const BleCharacteristic& characteristic,
                  bluetooth::WriteType type) override;
  std::int64_t maximumWriteValueLength(bluetooth::WriteType) const override { return maxWrite; }

 private:
  friend class FakeCentral;
  template <class F>
  void deliver(F f);
  BleCharacteristic characteristicFor(BluetoothUUID uuid) const;

  FakeCentral& central_;
  BluetoothUUID identifier_;
  std::optional<std::string> name_;
  bluetooth::PeripheralState state_ = bluetooth::PeripheralState::disconnected;
  bluetooth::PeripheralDelegate* delegate_ = nullptr;
  std::vector<FakeService> offered_;
  std::optional<std::vector<bluetooth::BleService>> discovered_;
  // Every connection discovers its services and characteristics under fresh handles.
  std::uint64_t connection_ = 0;
  std::deque<std::pair<BleCharacteristic, Bytes>> unansweredWrites_;
  std::deque<BleCharacteristic> unansweredSubscriptions_;
};

// A simulated Bluetooth central: power changes, advertisements, connection outcomes. Every
// callback is posted on the queue the central was created with, as a real backend does.
class FakeCentral final : public bluetooth::BleCentral {
 public:
  FakeCentral(bluetooth::CentralDelegate& delegate, MainQueue& queue,
              bluetooth::CentralState initial);
  ~FakeCentral() override;

  // A factory for `Link` that creates a fake central and leaves its address in `out`.
  static bluetooth::CentralFactory factory(FakeCentral*& out, bluetooth::CentralState initial);

  std::shared_ptr<FakePeripheral> addPeripheral(BluetoothUUID identifier,
                                                std::optional<std::string> name,
                                                std::vector<FakeService> services);

  // Power change: reported to the delegate. Leaving "on" stops the scan and drops every
  // connection and attempt without a disconnection report, as the system does.
  void setState(bluetooth::CentralState state);
  // Reported only while scanning.
  void advertise(const std::shared_ptr<FakePeripheral>& peripheral,
                 bluetooth::Advertisement advertisement);
  // Ends a pending attempt: success, failure.
  void completeConnection(const std::shared_ptr<FakePeripheral>& peripheral);
  void failConnection(const std::shared_ptr<FakePeripheral>& peripheral, BleError error);
  // The device goes away while connected.
  void dropConnection(const std::shared_ptr<FakePeripheral>& peripheral, BleError error);
  // Reports that arrive whatever the device's state: late ones, from an earlier connection.
  void lateFailure(const std::shared_ptr<FakePeripheral>& peripheral, BleError error);
  void lateDisconnect(const std::shared_ptr<FakePeripheral>& peripheral, BleError error);

  // Without duplicates, a scan reports each device once, as the system does.
  bool scanning() const { return scanning_; }
  int scanStarts = 0;
  std::vector<bool> scanDuplicates;  // allowDuplicates of each scan start
  std::vector<std::shared_ptr<bluetooth::BlePeripheral>> connects;
  std::vector<std::shared_ptr<bluetooth::BlePeripheral>> cancels;

  bluetooth::CentralState state() const override { return state_; }
  void scanForPeripherals(bool allowDuplicates) override;
  void stopScan() override { scanning_ = false; }
  std::vector<std::shared_ptr<bluetooth::BlePeripheral>> retrievePeripherals(
      const std::vector<BluetoothUUID>& identifiers) override;
  void connect(const std::shared_ptr<bluetooth::BlePeripheral>& peripheral) override;
  void cancelPeripheralConnection(
      const std::shared_ptr<bluetooth::BlePeripheral>& peripheral) override;

 private:
  friend class FakePeripheral;
  // Runs `f` on the queue, unless this central is gone by then.
  template <class F>
  void later(F f);
  std::shared_ptr<FakePeripheral> fakeOf(const std::shared_ptr<bluetooth::BlePeripheral>& p);

  bluetooth::CentralDelegate& delegate_;
  MainQueue& queue_;
  bluetooth::CentralState state_;
  bool scanning_ = false;
  bool allowDuplicates_ = false;
  std::set<BluetoothUUID> reportedThisScan_;
  std::vector<std::shared_ptr<FakePeripheral>> peripherals_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

}  // namespace corvane::testing
