#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bluetooth/link.h"
#include "tests/support/fake_central.h"
#include "tests/support/manual_loop.h"
#include "tests/support/memory_defaults_store.h"
#include "tests/support/recording_event_sink.h"

namespace corvane::testing {

using bluetooth::CentralState;
using bluetooth::LAYOUTS;
using nlohmann::json;

inline const BluetoothUUID kRecorderId =
    *BluetoothUUID::parse("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
inline const BluetoothUUID kOtherId = *BluetoothUUID::parse("11111111-2222-4333-8444-555555555555");

// The services of a recorder with the long (index 0) or short (index 1) layout; `txProperties`
// are those of its command characteristic.
inline FakeService recorderService(std::size_t layoutIndex, std::uint32_t txProperties = 0) {
  const auto& layout = LAYOUTS[layoutIndex];
  FakeService offer{layout.service,
                    {{layout.tx, txProperties}, {layout.proto, 0x10}, {layout.data, 0x10}}};
  if (layout.online) offer.characteristics.push_back({*layout.online, 0x10});
  return offer;
}

inline json statusEvent(const char* bt, bool connected, json name, bool known, bool armed) {
  return {{"type", "status"}, {"bt", bt},       {"connected", connected},
          {"name", name},     {"known", known}, {"armed", armed}};
}
inline json scanResult(bool found, const char* reason = nullptr) {
  json e = {{"type", "scanResult"}, {"found", found}};
  if (reason) e["reason"] = reason;
  return e;
}
inline json logEvent(const std::string& message) {
  return {{"type", "log"}, {"message", message}};
}
inline json connectedEvent(json name, const char* layout, int maxWrite) {
  return {{"type", "connected"}, {"name", name}, {"layout", layout}, {"maxWrite", maxWrite}};
}
inline json disconnectedEvent(const std::string& reason) {
  return {{"type", "disconnected"}, {"reason", reason}};
}
inline json notifyEvent(const char* ch, const std::string& hexText) {
  return {{"type", "notify"}, {"ch", ch}, {"hex", hexText}};
}
inline json writeResult(std::int64_t id, bool ok, std::optional<json> error) {
  json e = {{"type", "writeResult"}, {"id", id}, {"ok", ok}};
  if (error) e["error"] = *error;
  return e;
}

// A link on a fake central; the BLE queue is a manual loop, so the scan deadline runs in
// virtual time.
class LinkTest : public ::testing::Test {
 protected:
  ManualLoop ble;
  MemoryDefaultsStore defaults;
  RecordingEventSink events;
  FakeCentral* central = nullptr;
  std::unique_ptr<bluetooth::Link> link;

  ~LinkTest() override { link.reset(); }

  // Creates the link; its first power report has been handled when this returns.
  void start(CentralState state = CentralState::poweredOn) {
    link = std::make_unique<bluetooth::Link>(ble, FakeCentral::factory(central, state), defaults,
                                             events);
    ble.runUntilIdle();
  }
  void startQuietly(CentralState state = CentralState::poweredOn) {
    start(state);
    events.take();
  }
  // One request line as the host sends it, handled to the end.
  void request(const json& line) {
    link->handle(line);
    ble.runUntilIdle();
  }
  std::vector<json> take() { return events.take(); }
  void remember(const BluetoothUUID& id) { defaults.values["knownRecorder"] = id.text(); }

  std::shared_ptr<FakePeripheral> recorder(std::optional<std::string> name = "RiVesk_01",
                                           std::vector<FakeService> services = {recorderService(0)},
                                           BluetoothUUID id = kRecorderId) {
    return central->addPeripheral(id, std::move(name), std::move(services));
  }
  // Scans and lets the recorder advertise under its name; everything that follows runs.
  void scanAndFind(const std::shared_ptr<FakePeripheral>& device) {
    request({{"type", "scan"}});
    central->advertise(device, {{}, device->name()});
    ble.runUntilIdle();
  }
  // A ready link to `device`, found by a scan; the events up to `connected` are taken.
  void linkUp(const std::shared_ptr<FakePeripheral>& device) {
    scanAndFind(device);
    auto connected = events.ofType("connected");
    ASSERT_EQ(connected.size(), 1u) << "the link did not become ready";
    take();
  }
};

}  // namespace corvane::testing
