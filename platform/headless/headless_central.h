#pragma once

#include "bluetooth/ble_central.h"

namespace corvane::bluetooth::headless {

// A machine without a Bluetooth service: the central reports "unsupported" once after
// creation and never finds, knows or connects anything.
class HeadlessCentral final : public BleCentral {
 public:
  HeadlessCentral(CentralDelegate& delegate, MainQueue& queue);

  CentralState state() const override { return CentralState::unsupported; }
  void scanForPeripherals(bool) override {}
  void stopScan() override {}
  std::vector<std::shared_ptr<BlePeripheral>> retrievePeripherals(
      const std::vector<BluetoothUUID>&) override {
    return {};
  }
  void connect(const std::shared_ptr<BlePeripheral>&) override {}
  void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>&) override {}

 private:
  LifetimeToken lifetime_;
};

}  // namespace corvane::bluetooth::headless
