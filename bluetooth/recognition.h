#pragma once

#include <array>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/uuid.h"

namespace corvane::bluetooth {

// One GATT arrangement of a recorder.
struct Layout {
  BluetoothUUID service;                // looked for on a connected device
  std::optional<BluetoothUUID> online;  // notifying channel "online"; only the long layout has it
  BluetoothUUID tx;                     // receives commands
  BluetoothUUID proto;                  // notifying channel "protocol"
  BluetoothUUID data;                   // notifying channel "data"

  bool operator==(const Layout&) const = default;
};

// The two layouts, in order of preference.
inline constexpr std::array<Layout, 2> LAYOUTS = {{
    {BluetoothUUID::of("0011200A-2233-4455-6677-889912345678"),
     BluetoothUUID::of("0011201A-2233-4455-6677-889912345678"),
     BluetoothUUID::of("0011202A-2233-4455-6677-889912345678"),
     BluetoothUUID::of("0011203A-2233-4455-6677-889912345678"),
     BluetoothUUID::of("0011204A-2233-4455-6677-889912345678")},
    {BluetoothUUID::of("200A"), std::nullopt, BluetoothUUID::of("202A"), BluetoothUUID::of("203A"),
     BluetoothUUID::of("204A")},
}};

// Listed in an advertisement, it marks a recorder whatever the name.
inline constexpr BluetoothUUID ADVERTISED_SERVICE =
    BluetoothUUID::of("12345678-1234-5678-1234-56789ABCDEF0");

// Advertised names starting with one of these (case-sensitive) are recorders.
inline constexpr std::array<std::string_view, 2> NAME_PREFIXES = {"RiVesk_", "RIVESK_"};

// A capital letter then five to eight digits, and nothing else: a recorder's serial number.
// Never destroyed, so that the BLE thread may still use it while the process exits.
extern const std::regex& SERIAL_NAME;

// Whether an advertising device is a recorder. `name` is the advertised local name, else the
// platform's name for the device; `advertised` the advertisement's service list.
bool isRecorder(const std::optional<std::string>& name,
                const std::vector<BluetoothUUID>& advertised);

}  // namespace corvane::bluetooth
