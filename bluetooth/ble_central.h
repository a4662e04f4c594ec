#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/hex_codec.h"
#include "bluetooth/uuid.h"
#include "common/main_queue.h"

namespace corvane::bluetooth {

// The BLE-central port: a thin mirror of what the link relies on from the system's Bluetooth
// stack. A backend delivers every callback on the queue it was created with, one at a time.
// Threading: made and called on the BLE queue; every callback arrives there, in arrival order.

// Power state of the central; the numbers are macOS's Bluetooth framework's, which other
// backends map their adapter state to.
enum class CentralState {
  unknown = 0,
  resetting = 1,
  unsupported = 2,
  unauthorized = 3,
  poweredOff = 4,
  poweredOn = 5,
};

enum class PeripheralState { disconnected, connecting, connected, disconnecting };

enum class WriteType { withResponse = 0, withoutResponse = 1 };

// Characteristic property bit that allows writes without response.
inline constexpr std::uint32_t kPropertyWriteWithoutResponse = 0x04;

// A characteristic as discovered. `handle` is the backend's identity of it; each connection
// discovers its characteristics under fresh handles, as the platform hands out new objects.
struct BleCharacteristic {
  std::uint64_t handle = 0;
  BluetoothUUID uuid;
  std::uint32_t properties = 0;

  bool operator==(const BleCharacteristic&) const = default;
};

// A service as discovered; `characteristics` is absent until they were discovered.
struct BleService {
  std::uint64_t handle = 0;
  BluetoothUUID uuid;
  std::optional<std::vector<BleCharacteristic>> characteristics;
};

// What an advertisement carried: its service list (empty when it had none) and its local name.
struct Advertisement {
  std::vector<BluetoothUUID> serviceUUIDs;
  std::optional<std::string> localName;
};

// A platform error is known to the logic only by its description.
using BleError = std::optional<std::string>;

class PeripheralDelegate;

class BlePeripheral {
 public:
  virtual ~BlePeripheral() = default;
  // Stable per device.
  virtual BluetoothUUID identifier() const = 0;
  virtual std::optional<std::string> name() const = 0;
  virtual PeripheralState state() const = 0;
  // Where this peripheral's callbacks go; not owned.
  virtual void setDelegate(PeripheralDelegate* delegate) = 0;

  // Answered by didDiscoverServices; `services` then lists what was found, or is absent.
  virtual void discoverServices(const std::vector<BluetoothUUID>& uuids) = 0;
  virtual std::optional<std::vector<BleService>> services() const = 0;
  // Answered by didDiscoverCharacteristics with the service and its characteristics.
  virtual void discoverCharacteristics(const std::vector<BluetoothUUID>& uuids,
                                       const BleService& service) = 0;
  // Answered by didUpdateNotificationState for that characteristic.
  virtual void setNotifyValue(bool enabled, const BleCharacteristic& characteristic) = 0;
  // A write with response is answered by exactly one didWriteValue, in the order of the
  // writes; a write without response gets no answer.
  virtual void writeValue(const Bytes& value, const BleCharacteristic& characteristic,
                          WriteType type) = 0;
  virtual std::int64_t maximumWriteValueLength(WriteType type) const = 0;
};

class PeripheralDelegate {
 public:
  virtual ~PeripheralDelegate() = default;
  virtual void didDiscoverServices(const std::shared_ptr<BlePeripheral>& peripheral,
                                   const BleError& error) = 0;
  virtual void didDiscoverCharacteristics(const std::shared_ptr<BlePeripheral>& peripheral,
                                          const BleService& service, const BleError& error) = 0;
  virtual void didUpdateNotificationState(const std::shared_ptr<BlePeripheral>& peripheral,
                                          const BleCharacteristic& characteristic,
                                          const BleError& error) = 0;
  virtual void didWriteValue(const std::shared_ptr<BlePeripheral>& peripheral,
                             const BleCharacteristic& characteristic, const BleError& error) = 0;
  // A notification or any other value update; `value` may be absent.
  virtual void didUpdateValue(const std::shared_ptr<BlePeripheral>& peripheral,
                              const BleCharacteristic& characteristic,
                              const std::optional<Bytes>& value, const BleError& error) = 0;
};

class CentralDelegate {
 public:
  virtual ~CentralDelegate() = default;
  virtual void centralDidUpdateState() = 0;
  virtual void didDiscover(const std::shared_ptr<BlePeripheral>& peripheral,
                           const Advertisement& advertisement, int rssi) = 0;
  virtual void didConnect(const std::shared_ptr<BlePeripheral>& peripheral) = 0;
  virtual void didFailToConnect(const std::shared_ptr<BlePeripheral>& peripheral,
                                const BleError& error) = 0;
  virtual void didDisconnect(const std::shared_ptr<BlePeripheral>& peripheral,
                             const BleError& error) = 0;
  // A scan the system refused to start; `reason` is the power state that explains it best
  // (unknown when none does). Stacks whose scans always start never call it.
  virtual void didFailToScan(CentralState /*reason*/) {}
};

class BleCentral {
 public:
  virtual ~BleCentral() = default;
  virtual CentralState state() const = 0;
  // No service filter. Without duplicates, a device is reported once per scan.
  virtual void scanForPeripherals(bool allowDuplicates) = 0;
  virtual void stopScan() = 0;
  // The peripherals the system already knows under these identifiers, possibly none.
  virtual std::vector<std::shared_ptr<BlePeripheral>> retrievePeripherals(
      const std::vector<BluetoothUUID>& identifiers) = 0;
  // Stays pending, with no time limit, until didConnect, didFailToConnect or a cancel.
  virtual void connect(const std::shared_ptr<BlePeripheral>& peripheral) = 0;
  // Ends a connected or pending connection; didDisconnect is reported for it.
  virtual void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral) = 0;
  // Ends the connection or pending attempt for good as the process ends, and runs `done` on
  // the queue once the system has acted on it (at once when it needs no answer). Whatever is
  // reported about the peripheral afterwards is no longer of interest.
  virtual void releasePeripheral(const std::shared_ptr<BlePeripheral>& peripheral,
                                 std::function<void()> done) {
    cancelPeripheralConnection(peripheral);
    done();
  }
};

// Creates the central. Its first power-state report follows soon after, on `queue`.
using CentralFactory =
    std::function<std::unique_ptr<BleCentral>(CentralDelegate& delegate, MainQueue& queue)>;

}  // namespace corvane::bluetooth
