#pragma once

// A private system bus with python3-dbusmock serving org.bluez (the bluez5 template and the
// GATT template beside this file), one adapter "hci0" powered on. Tests that use it start with
// `CORVANE_REQUIRE_BLUEZ_MOCK();`: without dbus-daemon or dbusmock they skip and say so, and
// fail where the desktop session script runs them.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/desktop.h"

namespace corvane::testing {

// Whether dbus-daemon and python3-dbusmock are installed.
bool bluezMockAvailable();

struct MockCharacteristic {
  std::string uuid;
  std::vector<std::string> flags;
};
struct MockService {
  std::string uuid;
  std::vector<MockCharacteristic> characteristics;
};

class BluezMock {
 public:
  static constexpr const char* kAdapter = "hci0";

  struct Options {
    // Without it only the bus starts; `startDaemon` brings org.bluez later.
    bool daemon = true;
    // The bus's policy denies every call to BlueZ's object manager, as a system bus whose
    // policy keeps the user from org.bluez does.
    bool denyObjectManager = false;
  };

  // Starts the bus and the mock and points this process (and the children it starts) at it
  // through DBUS_SYSTEM_BUS_ADDRESS. Check `ready()`.
  BluezMock() : BluezMock(Options{}) {}
  explicit BluezMock(Options options);
  // Stops both by process id and gives DBUS_SYSTEM_BUS_ADDRESS its value back.
  ~BluezMock();
  BluezMock(const BluezMock&) = delete;
  BluezMock& operator=(const BluezMock&) = delete;

  bool ready() const { return ready_; }
  const std::string& failure() const { return failure_; }

  // org.bluez.GattMock
  void addRecorder(const std::string& address, const std::string& name,
                   const std::vector<std::string>& advertised,
                   const std::vector<MockService>& services);
  bool advertise(const std::string& address);
  // A second report of a device already heard, carrying its name.
  bool advertiseName(const std::string& address, const std::string& name);
  // The text of the Failed error a Connect gets while the device is out of range.
  void setConnectFailure(const std::string& address, const std::string& message);
  void setInRange(const std::string& address, bool inRange);
  void goAway(const std::string& address);
  void forget(const std::string& address);
  unsigned attempts(const std::string& address);
  bool connected(const std::string& address);
  bool notify(const std::string& address, const std::string& uuid,
              const std::vector<std::uint8_t>& value);
  void stream(const std::string& address, const std::string& uuid, unsigned count,
              unsigned perSecond);
  void holdWrites(const std::string& address, bool hold);
  unsigned releaseWrites(const std::string& address);
  std::vector<std::vector<std::uint8_t>> written(const std::string& address);
  void setPowered(bool powered);
  // BlueZ's PowerState word for the adapter, and Powered to match.
  void setPowerState(const std::string& state);
  // StartDiscovery fails from now on with the D-Bus error `errorName`.
  void refuseDiscovery(const std::string& errorName);
  void addAdapter(const std::string& name);
  void removeAdapter(const std::string& name);

  // The daemon: started (a fresh one, with its adapter), stopped, or hung (SIGSTOP) and
  // resumed.
  bool startDaemon();
  void stopDaemon();
  void hangDaemon(bool hung);

  bool discovering();
  // Whether a start or stop of discovery still waits for the radio.
  bool radioBusy();
  // The "Transport" of the discovery filter last set on the adapter; empty when none.
  std::string discoveryTransport();
  // Waits up to `seconds` for the adapter's discovery to be on (or off).
  bool waitDiscovering(bool on, double seconds);

 private:
  GVariant* call(const char* interface, const char* method, GVariant* parameters);
  bool startBus(bool denyObjectManager);
  bool startMock();

  std::string dir_;
  std::optional<std::string> previousAddress_;
  pid_t busPid_ = -1;
  pid_t mockPid_ = -1;
  GDBusConnection* bus_ = nullptr;
  bool ready_ = false;
  std::string failure_;
};

}  // namespace corvane::testing

#define CORVANE_REQUIRE_BLUEZ_MOCK()                                                  \
  do {                                                                                \
    if (!::corvane::testing::bluezMockAvailable()) {                                  \
      if (::corvane::testing::desktopRequired()) FAIL() << "no dbus-daemon/dbusmock"; \
      GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";                      \
    }                                                                                 \
  } while (0)
