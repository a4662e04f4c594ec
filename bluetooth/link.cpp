#include "bluetooth/link.h"

#include <nlohmann/json.hpp>

#include "bluetooth/messages.h"
#include "bluetooth/request_fields.h"

namespace corvane::bluetooth {

using nlohmann::json;

std::string_view stateName(CentralState state) {
  switch (state) {
    case CentralState::unsupported:
      return "unsupported";
    case CentralState::unauthorized:
      return "unauthorized";
    case CentralState::poweredOff:
      return "off";
    case CentralState::poweredOn:
      return "on";
    default:
      return "unknown";
  }
}

Link::Link(MainQueue& queue, const CentralFactory& makeCentral, DefaultsStore& defaults,
           EventSink& events)
    : queue_(queue), defaults_(defaults), events_(events) {
  // Made on the queue, so that `central_` is set before the central's first report runs there,
  // and before any request handed over later.
  queue_.post(lifetime_.bind([this, makeCentral] { central_ = makeCentral(*this, queue_); }));
}

Link::~Link() = default;

// Requests

void Link::handle(json request) {
  std::string type = requestType(request);
  queue_.post(lifetime_.bind(
      [this, type = std::move(type), request = std::move(request)] { apply(type, request); }));
}

void Link::release(std::function<void()> done) {
  queue_.post(lifetime_.bind([this, done = std::move(done)]() mutable {
    armed_ = false;
    if (!peripheral_ || !central_) {
      done();
      return;
    }
    auto held = std::move(peripheral_);
    peripheral_.reset();
    ready_ = false;
    clearSetUp();
    pendingWrites_.clear();
    central_->releasePeripheral(held, std::move(done));
  }));
}

void Link::apply(const std::string& type, const json& request) {
  if (type == "arm") {
    armed_ = true;
    waitForKnown();
  } else if (type == "disarm") {
    armed_ = false;
    // A ready link stays; a pending or half-set-up connection is dropped.
    if (!ready_) cancelTracked();
  } else if (type == "scan") {
    scan(integerField(request, "budgetMs").value_or(defaultBudgetMs));
  } else if (type == "write") {
    write(textField(request, "hex").value_or(""), integerField(request, "id").value_or(0));
  } else if (type == "disconnect") {
    armed_ = false;
    cancelTracked();
  } else if (type == "status") {
    emitStatus();
  } else if (type == "forget") {
    setKnownIdentifier(std::nullopt);
    rememberWhenReady_ = false;
  } else {
    events_.log(msg::unknownRequest + type);
  }
}

void Link::cancelTracked() {
  if (peripheral_) central_->cancelPeripheralConnection(peripheral_);
}

bool Link::tracks(const std::shared_ptr<BlePeripheral>& peripheral) const {
  return peripheral && peripheral == peripheral_;
}

void Link::track(const std::shared_ptr<BlePeripheral>& peripheral) {
  clearSetUp();
  peripheral_ = peripheral;
  peripheral_->setDelegate(this);
  rememberWhenReady_ = true;
}

// Gives up the tracked attempt or set-up without a word; its disconnection report, naming a
// peripheral no longer tracked, is then ignored. Never called with a ready link.
void Link::dropTracked() {
  if (!peripheral_) return;
  central_->cancelPeripheralConnection(peripheral_);
  peripheral_.reset();
  clearSetUp();
}

void Link::clearSetUp() {
  txChar_.reset();
  layout_.reset();
  channels_.clear();
  pendingNotify_.clear();
}

// Remembered recorder

std::optional<BluetoothUUID> Link::knownIdentifier() const {
  auto text = defaults_.stringForKey(knownKey_);
  if (!text) return std::nullopt;
  return BluetoothUUID::parseLong(*text);
}

void Link::setKnownIdentifier(const std::optional<BluetoothUUID>& identifier) {
  defaults_.setString(knownKey_, identifier ? std::optional(identifier->text()) : std::nullopt);
}

// Status and connection set-up

void Link::emitStatus() {
  std::optional<std::string> name = peripheral_ ? peripheral_->name() : std::nullopt;
  events_.send(ev::Status{std::string(stateName(central_->state())), ready_, std::move(name),
                          knownIdentifier().has_value(), armed_});
}

void Link::waitForKnown() {
  if (!armed_) return;
  if (central_->state() != CentralState::poweredOn) return;
  // A connection, or an attempt still pending, is never doubled.
  if (peripheral_ && peripheral_->state() != PeripheralState::disconnected) return;
  auto known = knownIdentifier();
  if (!known) return;
  auto found = central_->retrievePeripherals({*known});
  if (found.empty()) return;
  track(found.front());
  central_->connect(peripheral_);
  events_.log(msg::pendingKnown);
}

void Link::scan(std::int64_t budgetMs) {
  CentralState state = central_->state();
  if (state != CentralState::poweredOn) {
    sendScanResult(false, stateName(state));
    return;
  }
  if (ready_) {
    sendScanResult(true, {});
    return;
  }
  scanHit_ = false;
  central_->scanForPeripherals(/*allowDuplicates=*/false);
  // A new scan replaces the previous deadline: the budget starts again.
  scanDeadline_.cancel();
  scanDeadline_ = queue_.postAfter(static_cast<double>(budgetMs) / 1000.0,
                                   lifetime_.bind([this] { scanDeadlineReached(); }));
}

// A ready link ends a scan still running: what it would find could only replace the link.
void Link::endScan() {
  if (!scanDeadline_.pending()) return;
  central_->stopScan();
  scanDeadline_.cancel();
}

void Link::scanDeadlineReached() {
  central_->stopScan();
  if (!ready_ && !scanHit_) sendScanResult(false, reason::timeout);
}

// A scan that cannot start ends at once, with the reason, instead of as a timeout later.
void Link::didFailToScan(CentralState reason) {
  if (!scanDeadline_.pending() || scanHit_) return;
  scanDeadline_.cancel();
  if (ready_) return;
  if (reason == CentralState::poweredOn) reason = CentralState::unknown;
  sendScanResult(false, stateName(reason));
}

void Link::sendScanResult(bool found, std::string_view reason) {
  events_.send(ev::ScanResult{found, std::string(reason)});
}

void Link::centralDidUpdateState() {
  emitStatus();
  CentralState state = central_->state();
  if (state == CentralState::poweredOn) {
    waitForKnown();
  } else if (ready_) {
    linkLost(reason::bluetoothPrefix + std::string(stateName(state)));
  }
}

void Link::didDiscover(const std::shared_ptr<BlePeripheral>& peripheral,
                       const Advertisement& advertisement, int /*rssi*/) {
  if (ready_) return;
  std::optional<std::string> name =
      advertisement.localName ? advertisement.localName : peripheral->name();
  if (!isRecorder(name, advertisement.serviceUUIDs)) return;
  central_->stopScan();
  scanDeadline_.cancel();
  scanHit_ = true;
  // Another device's attempt or set-up is given up first, so that only one device is linked;
  // a hit on the device already tracked keeps its attempt.
  if (!tracks(peripheral)) {
    dropTracked();
    track(peripheral);
  }
  rememberWhenReady_ = true;  // found on the host's request: remembered even after a "forget"
  central_->connect(peripheral_);
  events_.log(msg::foundByScan + name.value_or(msg::unknownText));
}

void Link::didConnect(const std::shared_ptr<BlePeripheral>& peripheral) {
  if (!tracks(peripheral)) {
    // A device given up meanwhile must not stay connected behind the link's back.
    central_->cancelPeripheralConnection(peripheral);
    return;
  }
  std::vector<BluetoothUUID> services;
  for (const Layout& layout : LAYOUTS) services.push_back(layout.service);
  peripheral->discoverServices(services);
}

void Link::didFailToConnect(const std::shared_ptr<BlePeripheral>& peripheral,
                            const BleError& error) {
  if (!tracks(peripheral)) return;
  events_.log(msg::connectionFailed + error.value_or(msg::unknownText));
  peripheral_.reset();
  sendScanResult(false, reason::connectFailed);
  waitForKnown();
}

void Link::didDisconnect(const std::shared_ptr<BlePeripheral>& peripheral, const BleError& error) {
  if (!tracks(peripheral)) return;
  linkLost(error.value_or(reason::disconnected));
}

void Link::didDiscoverServices(const std::shared_ptr<BlePeripheral>& peripheral,
                               const BleError& /*error*/) {
  if (!tracks(peripheral)) return;
  auto services = peripheral->services();
  if (services) {
    for (const Layout& layout : LAYOUTS) {
      for (const BleService& service : *services) {
        if (service.uuid != layout.service) continue;
        layout_ = layout;
        std::vector<BluetoothUUID> wanted = {layout.tx, layout.proto, layout.data};
        if (layout.online) wanted.push_back(*layout.online);
        peripheral->discoverCharacteristics(wanted, service);
        return;
      }
    }
  }
  events_.log(msg::servicesMissing);
  central_->cancelPeripheralConnection(peripheral);
}

void Link::didDiscoverCharacteristics(const std::shared_ptr<BlePeripheral>& peripheral,
                                      const BleService& service, const BleError& /*error*/) {
  if (!tracks(peripheral)) return;
  if (!layout_ || !service.characteristics) return;
  const auto& discovered = *service.characteristics;
  txChar_.reset();
  for (const BleCharacteristic& c : discovered) {
    if (c.uuid == layout_->tx) {
      txChar_ = c;
      break;
    }
  }
  channels_ = {{layout_->proto, channel::protocol}, {layout_->data, channel::data}};
  if (layout_->online) channels_.emplace(*layout_->online, channel::online);
  if (!txChar_) {
    central_->cancelPeripheralConnection(peripheral);
    return;
  }
  pendingNotify_.clear();
  for (const BleCharacteristic& c : discovered)
    if (channels_.contains(c.uuid)) pendingNotify_.insert(c.uuid);
  for (const BleCharacteristic& c : discovered)
    if (channels_.contains(c.uuid)) peripheral->setNotifyValue(true, c);
}

void Link::didUpdateNotificationState(const std::shared_ptr<BlePeripheral>& peripheral,
                                      const BleCharacteristic& characteristic,
                                      const BleError& /*error*/) {
  if (!tracks(peripheral)) return;
  // A refused subscription is settled too.
  pendingNotify_.erase(characteristic.uuid);
  if (!pendingNotify_.empty() || ready_) return;
  ready_ = true;
  endScan();
  if (rememberWhenReady_) setKnownIdentifier(peripheral->identifier());
  sendConnected(*peripheral);
}

void Link::sendConnected(const BlePeripheral& peripheral) {
  auto name = peripheral.name();
  events_.send(ev::Connected{std::move(name), layout_ && layout_->online ? "long" : "short",
                             peripheral.maximumWriteValueLength(WriteType::withoutResponse)});
}

void Link::linkLost(const std::string& reason) {
  bool wasReady = ready_;
  ready_ = false;
  clearSetUp();
  for (std::int64_t id : pendingWrites_) events_.send(ev::WriteResult{id, reason});
  pendingWrites_.clear();
  peripheral_.reset();
  if (wasReady) events_.send(ev::Disconnected{reason});
  waitForKnown();
}

}  // namespace corvane::bluetooth
