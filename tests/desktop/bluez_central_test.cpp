// The BlueZ central against python3-dbusmock on a private system bus: the BLE-central contract,
// then what only BlueZ shows (identifiers, forgotten devices, power going off under a link,
// BlueZ's own connection time limits, writes one at a time).
#include <gtest/gtest.h>

#include "common/glib_main_loop.h"
#include "platform/linux/bluez_central.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/ble_central_contract.h"
#include "tests/desktop/bluez_mock.h"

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
  // connection; what they start is waited for by the next round.
  void settle() {
    for (int round = 0; round < 200; ++round) {
      if (central_) {
        GVariant* reply = g_dbus_connection_call_sync(
            central_->connection(), "org.bluez", "/", "org.freedesktop.DBus.Peer", "Ping", nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
      }
      bool dispatched = false;
      while (g_main_context_iteration(loop.context(), FALSE)) dispatched = true;
      if (!dispatched) return;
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
  void advertise(bluetooth::BluetoothUUID id) { mock.advertise(address(id)); }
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
