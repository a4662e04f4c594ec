#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "bluetooth/ble_central.h"
#include "bluetooth/defaults_store.h"
#include "bluetooth/event_sink.h"
#include "bluetooth/recognition.h"
#include "common/main_queue.h"

namespace corvane::bluetooth {

// The word for a power state, as the host sees it in "bt" and in reasons.
std::string_view stateName(CentralState state);

// The BLE central of the program: finds a recorder (by scan, or by a pending connection to the
// remembered one), sets it up, forwards its notifications and writes commands to it. All of its
// state lives on `queue`: requests are handed over there, and the central delivers its
// callbacks there.
class Link final : public CentralDelegate, public PeripheralDelegate {
 public:
  static constexpr std::int64_t defaultBudgetMs = 10000;

  // Has the central created, on `queue`, with this link as delegate and `queue` as callback
  // queue.
  Link(MainQueue& queue, const CentralFactory& makeCentral, DefaultsStore& defaults,
       EventSink& events);
  ~Link() override;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Any thread: hands the request over to `queue`, where it is applied. No direct reply. The
  // request is moved all the way: copying a deeply nested value would recurse once per level.
  void handle(nlohmann::json request);

  // Any thread: once the requests handed over before have run, gives up the tracked device
  // (connected or awaited) without a word to the host, and runs `done` on `queue` once the
  // system has let it go. For the end of the process.
  void release(std::function<void()> done);

  // The operations below run on `queue`.
  void emitStatus();
  void waitForKnown();
  void scan(std::int64_t budgetMs);
  void linkLost(const std::string& reason);
  void write(std::string_view hexText, std::int64_t id);

  // The remembered recorder, kept in the defaults under `knownKey`.
  std::optional<BluetoothUUID> knownIdentifier() const;
  void setKnownIdentifier(const std::optional<BluetoothUUID>& identifier);

  // CentralDelegate
  void centralDidUpdateState() override;
  void didDiscover(const std::shared_ptr<BlePeripheral>& peripheral,
                   const Advertisement& advertisement, int rssi) override;
  void didConnect(const std::shared_ptr<BlePeripheral>& peripheral) override;
  void didFailToConnect(const std::shared_ptr<BlePeripheral>& peripheral,
                        const BleError& error) override;
  void didDisconnect(const std::shared_ptr<BlePeripheral>& peripheral,
                     const BleError& error) override;
  void didFailToScan(CentralState reason) override;

  // PeripheralDelegate
  void didDiscoverServices(const std::shared_ptr<BlePeripheral>& peripheral,
                           const BleError& error) override;
  void didDiscoverCharacteristics(const std::shared_ptr<BlePeripheral>& peripheral,
                                  const BleService& service, const BleError& error) override;
  void didUpdateNotificationState(const std::shared_ptr<BlePeripheral>& peripheral,
                                  const BleCharacteristic& characteristic,
                                  const BleError& error) override;
  void didWriteValue(const std::shared_ptr<BlePeripheral>& peripheral,
                     const BleCharacteristic& characteristic, const BleError& error) override;
  void didUpdateValue(const std::shared_ptr<BlePeripheral>& peripheral,
                      const BleCharacteristic& characteristic, const std::optional<Bytes>& value,
                      const BleError& error) override;

 private:
  void apply(const std::string& type, const nlohmann::json& request);
  void cancelTracked();
  // Whether a report names the peripheral the link tracks now; reports naming any other one
  // (dropped, replaced) come from an earlier attempt and are ignored.
  bool tracks(const std::shared_ptr<BlePeripheral>& peripheral) const;
  void track(const std::shared_ptr<BlePeripheral>& peripheral);
  void dropTracked();
  void clearSetUp();
  void endScan();
  void scanDeadlineReached();
  void sendScanResult(bool found, std::string_view reason);
  void sendConnected(const BlePeripheral& peripheral);

  std::unique_ptr<BleCentral> central_;
  MainQueue& queue_;
  std::shared_ptr<BlePeripheral> peripheral_;
  std::optional<Layout> layout_;
  std::optional<BleCharacteristic> txChar_;
  std::map<BluetoothUUID, std::string> channels_;
  std::set<BluetoothUUID> pendingNotify_;
  bool ready_ = false;
  bool armed_ = false;
  TaskHandle scanDeadline_;
  bool scanHit_ = false;
  DefaultsStore& defaults_;
  const std::string knownKey_ = "knownRecorder";
  std::deque<std::int64_t> pendingWrites_;
  // Cleared by "forget": the attempt under way then must not remember its device again.
  bool rememberWhenReady_ = true;

  EventSink& events_;
  LifetimeToken lifetime_;
};

}  // namespace corvane::bluetooth
