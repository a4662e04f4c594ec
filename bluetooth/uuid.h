#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::bluetooth {

// A Bluetooth UUID: always held as its 128-bit value, so that a 16-bit UUID and its expansion
// with the Bluetooth base UUID (0000xxxx-0000-1000-8000-00805F9B34FB) are the same value.
class BluetoothUUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr explicit BluetoothUUID(const Bytes& bytes) : bytes_(bytes) {}
  // The 16-bit short form.
  constexpr explicit BluetoothUUID(std::uint16_t shortValue) : bytes_(kBase) {
    bytes_[2] = static_cast<std::uint8_t>(shortValue >> 8);
    bytes_[3] = static_cast<std::uint8_t>(shortValue & 0xFF);
  }

  // The 128-bit form (8-4-4-4-12 hex digits with hyphens) or the 16-bit form (4 hex digits);
  // hex digits in either case. Anything else gives nothing.
  static constexpr std::optional<BluetoothUUID> parse(std::string_view text) {
    if (text.size() == 4) {
      auto value = parseHexRun(text);
      if (!value) return std::nullopt;
      return BluetoothUUID(static_cast<std::uint16_t>(*value));
    }
    return parseLong(text);
  }
  // Only the 128-bit form, as a device identifier is written.
  static constexpr std::optional<BluetoothUUID> parseLong(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        if (text[i] != '-') return std::nullopt;
        ++i;
        continue;
      }
      auto value = parseHexRun(text.substr(i, 2));
      if (!value) return std::nullopt;
      bytes[out++] = static_cast<std::uint8_t>(*value);
      i += 2;
    }
    return BluetoothUUID(bytes);
  }
  // For constants written in the source: a malformed text does not compile.
  static consteval BluetoothUUID of(std::string_view text) {
    auto parsed = parse(text);
    if (!parsed) throw "malformed UUID";
    return *parsed;
  }

  // Canonical text: 36 characters, upper-case hex, 8-4-4-4-12 groups.
  std::string text() const;
  const Bytes& bytes() const { return bytes_; }

  constexpr auto operator<=>(const BluetoothUUID&) const = default;

 private:
  static constexpr Bytes kBase = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

  static constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // A run of hex digits (at most 4) as a number; nothing if any character is not one.
  static constexpr std::optional<std::uint32_t> parseHexRun(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
      int d = hexDigit(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return value;
  }

  Bytes bytes_;
};

}  // namespace corvane::bluetooth
