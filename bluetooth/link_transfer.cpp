// Writes to the recorder and the forwarding of its notifications.
#include "bluetooth/link.h"
#include "bluetooth/messages.h"

namespace corvane::bluetooth {

void Link::write(std::string_view hexText, std::int64_t id) {
  auto value = bytes(fromHex, hexText);
  // Text that is not hex gets the same answer as a write without a link.
  if (!ready_ || !peripheral_ || !txChar_ || !value) {
    events_.send(ev::WriteResult{id, reason::notConnected});
    return;
  }
  if (txChar_->properties & kPropertyWriteWithoutResponse) {
    peripheral_->writeValue(*value, *txChar_, WriteType::withoutResponse);
    events_.send(ev::WriteResult{id, std::nullopt, /*answeredByDevice=*/false});
    return;
  }
  pendingWrites_.push_back(id);
  peripheral_->writeValue(*value, *txChar_, WriteType::withResponse);
}

void Link::didWriteValue(const std::shared_ptr<BlePeripheral>& peripheral,
                         const BleCharacteristic& characteristic, const BleError& error) {
  // Each connection discovers the command characteristic under a handle of its own, so an
  // answer naming another handle belongs to an earlier connection (of this device or another)
  // and is not credited to a write of this one. Within the connection, answers come in the
  // order of the writes and are matched by that order.
  if (!tracks(peripheral) || !txChar_ || characteristic.handle != txChar_->handle) return;
  if (pendingWrites_.empty()) return;
  std::int64_t id = pendingWrites_.front();
  pendingWrites_.pop_front();
  events_.send(ev::WriteResult{id, error});
}

void Link::didUpdateValue(const std::shared_ptr<BlePeripheral>& peripheral,
                          const BleCharacteristic& characteristic,
                          const std::optional<Bytes>& value, const BleError& /*error*/) {
  if (!tracks(peripheral)) return;
  auto channel = channels_.find(characteristic.uuid);
  if (channel == channels_.end() || !value) return;
  events_.send(ev::Notify{channel->second, hex(*value)});
}

}  // namespace corvane::bluetooth
