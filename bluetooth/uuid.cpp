/*
 * Renders the stored bytes as hex, high nibble first.
 */
#include "bluetooth/uuid.h"

namespace corvane::bluetooth {

std::string BluetoothUUID::text() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // 8-4-4-4-12 digits are 4-2-2-2-6 bytes, hence these indexes.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes_[i] >> 4]);
    out.push_back(kDigits[bytes_[i] & 0x0F]);
  }
  return out;
}

}  // namespace corvane::bluetooth
