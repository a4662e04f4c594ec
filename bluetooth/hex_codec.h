#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::bluetooth {

using Bytes = std::vector<std::uint8_t>;

// Lower-case hex, two digits per byte, no separators: 0x00 0xAB -> "00ab".
std::string hex(std::span<const std::uint8_t> bytes);

// Tag that selects the hex reading of `bytes`: `bytes(fromHex, "00ab")`.
struct FromHex {};
inline constexpr FromHex fromHex{};

// Hex text back to bytes: pairs of hex digits in either case, nothing else (no blanks,
// separators, "0x" or signs). The empty text is the empty byte string; an odd length or any
// other character gives nothing, never a partial result.
std::optional<Bytes> bytes(FromHex, std::string_view text);

}  // namespace corvane::bluetooth
