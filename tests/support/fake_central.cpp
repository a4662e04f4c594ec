/*
 * Plays a Bluetooth central and its peripherals for code that talks to them through delegates.
 * Requests are recorded at once, while delegate calls are posted to the main queue, so they arrive
 * only when the queue runs. State may change in between, which is why many posted steps check it
 * again on delivery. Peripherals post through their central and must not outlive its use. The
 * usual path is scan, connect, discover services, then characteristics, then subscribe and write;
 * later steps rely on what discovery stored.
 */
#include "tests/support/fake_central.h"

#include <algorithm>

namespace corvane::testing {

using bluetooth::BleService;
using bluetooth::CentralState;
using bluetooth::PeripheralState;

// FakeCentral

FakeCentral::FakeCentral(bluetooth::CentralDelegate& delegate, MainQueue& queue,
                         CentralState initial)
    : delegate_(delegate), queue_(queue), state_(initial) {
  // Posted, not called directly, since the delegate's owner is still inside the factory and does
  // not hold this central yet.
  later([this] { delegate_.centralDidUpdateState(); });
}

FakeCentral::~FakeCentral() = default;

bluetooth::CentralFactory FakeCentral::factory(FakeCentral*& out, CentralState initial) {
  // out is captured by reference, so the caller's variable must still exist when the factory runs.
  // It receives a plain pointer; the returned unique_ptr owns the central.
  return [&out, initial](bluetooth::CentralDelegate& delegate, MainQueue& queue) {
    auto central = std::make_unique<FakeCentral>(delegate, queue, initial);
    out = central.get();
    return central;
  };
}

template <class F>
void FakeCentral::later(F f) {
  // The weak pointer does not keep alive_ going, so work still queued when the central is
  // destroyed is skipped instead of running on a dead object.
  queue_.post([alive = std::weak_ptr<const char>(alive_), f = std::move(f)]() mutable {
    if (alive.lock()) f();
  });
}

std::shared_ptr<FakePeripheral> FakeCentral::fakeOf(
    const std::shared_ptr<bluetooth::BlePeripheral>& p) {
  return std::dynamic_pointer_cast<FakePeripheral>(p);
}

std::shared_ptr<FakePeripheral> FakeCentral::addPeripheral(BluetoothUUID identifier,
                                                           std::optional<std::string> name,
                                                           std::vector<FakeService> services) {
  auto peripheral =
      std::make_shared<FakePeripheral>(*this, identifier, std::move(name), std::move(services));
  peripherals_.push_back(peripheral);
  return peripheral;
}

void FakeCentral::setState(CentralState state) {
  state_ = state;
  if (state != CentralState::poweredOn) {
    scanning_ = false;
    // Connections end without didDisconnect; the delegate hears only of the state change.
    for (auto& p : peripherals_) p->state_ = PeripheralState::disconnected;
  }
  later([this] { delegate_.centralDidUpdateState(); });
}

void FakeCentral::scanForPeripherals(bool allowDuplicates) {
  if (state_ != CentralState::poweredOn) return;
  scanning_ = true;
  allowDuplicates_ = allowDuplicates;
  // A new scan forgets earlier reports, so the same peripheral can be discovered again.
  reportedThisScan_.clear();
  ++scanStarts;
  scanDuplicates.push_back(allowDuplicates);
}

void FakeCentral::advertise(const std::shared_ptr<FakePeripheral>& peripheral,
                            bluetooth::Advertisement advertisement) {
  if (!scanning_) return;
  later([this, peripheral, advertisement = std::move(advertisement)] {
    // Checked again because the scan may have ended since the call. The next line adds to the set
    // only when duplicates are off, and drops a second report of the same identifier.
    if (!scanning_) return;
    if (!allowDuplicates_ && !reportedThisScan_.insert(peripheral->identifier_).second) return;
    delegate_.didDiscover(peripheral, advertisement, -60);
  });
}

std::vector<std::shared_ptr<bluetooth::BlePeripheral>> FakeCentral::retrievePeripherals(
    const std::vector<BluetoothUUID>& identifiers) {
  std::vector<std::shared_ptr<bluetooth::BlePeripheral>> found;
  // Results follow the order in which peripherals were added, not the order asked for, and a
  // repeated identifier yields no second entry.
  for (auto& p : peripherals_)
    if (p->knownToSystem && std::count(identifiers.begin(), identifiers.end(), p->identifier_))
      found.push_back(p);
  return found;
}

void FakeCentral::connect(const std::shared_ptr<bluetooth::BlePeripheral>& peripheral) {
  // Logged before the checks, so requests that are ignored count too.
  connects.push_back(peripheral);
  auto p = fakeOf(peripheral);
  if (!p || state_ != CentralState::poweredOn) return;
  if (p->state_ != PeripheralState::disconnected) return;
  p->state_ = PeripheralState::connecting;
  // Out of range, the peripheral stays connecting until the test completes or fails the attempt,
  // or it is cancelled.
  if (p->inRange) completeConnection(p);
}

void FakeCentral::completeConnection(const std::shared_ptr<FakePeripheral>& p) {
  later([this, p] {
    // A cancel before delivery leaves the state disconnected and this step does nothing. After
    // connect, cancel, connect, two completions are queued: the first connects and the second
    // stops here.
    if (p->state_ != PeripheralState::connecting) return;
    p->state_ = PeripheralState::connected;
    // The number goes into service handles, so handles differ from one connection to the next.
    ++p->connection_;
    delegate_.didConnect(p);
  });
}

void FakeCentral::failConnection(const std::shared_ptr<FakePeripheral>& p, BleError error) {
  if (p->state_ != PeripheralState::connecting) return;
  p->state_ = PeripheralState::disconnected;
  later([this, p, error] { delegate_.didFailToConnect(p, error); });
}

void FakeCentral::dropConnection(const std::shared_ptr<FakePeripheral>& p, BleError error) {
  if (p->state_ != PeripheralState::connected) return;
  p->state_ = PeripheralState::disconnected;
  p->discovered_.reset();
  later([this, p, error] { delegate_.didDisconnect(p, error); });
}

// Unlike failConnection, this neither checks nor changes the state, so a report can arrive that no
// longer fits it.
void FakeCentral::lateFailure(const std::shared_ptr<FakePeripheral>& p, BleError error) {
  later([this, p, error] { delegate_.didFailToConnect(p, error); });
}

void FakeCentral::lateDisconnect(const std::shared_ptr<FakePeripheral>& p, BleError error) {
  later([this, p, error] { delegate_.didDisconnect(p, error); });
}

void FakeCentral::cancelPeripheralConnection(
    const std::shared_ptr<bluetooth::BlePeripheral>& peripheral) {
  cancels.push_back(peripheral);
  auto p = fakeOf(peripheral);
  if (!p || p->state_ == PeripheralState::disconnected) return;
  p->state_ = PeripheralState::disconnected;
  p->discovered_.reset();
  // The empty error tells a requested disconnect from a dropped one. Cancelling an attempt that is
  // still connecting reports the same way.
  later([this, p] { delegate_.didDisconnect(p, std::nullopt); });
}

// FakePeripheral

FakePeripheral::FakePeripheral(FakeCentral& central, BluetoothUUID identifier,
                               std::optional<std::string> name, std::vector<FakeService> services)
    : central_(central),
      identifier_(identifier),
      name_(std::move(name)),
      offered_(std::move(services)) {}

template <class F>
void FakePeripheral::deliver(F f) {
  central_.later([self = shared_from_this(), f = std::move(f)]() mutable {
    // Judged on delivery, so an answer queued before a disconnect is lost unless
    // reportsWhileDisconnected is set. The captured shared pointer keeps the peripheral alive
    // until then.
    bool connected = self->state_ == bluetooth::PeripheralState::connected;
    if (self->delegate_ && (connected || self->reportsWhileDisconnected)) f(*self);
  });
}

void FakePeripheral::discoverServices(const std::vector<BluetoothUUID>& uuids) {
  serviceRequests.push_back(uuids);
  deliver([uuids](FakePeripheral& self) {
    if (self.servicesAbsent) {
      self.discovered_.reset();
    } else {
      std::vector<BleService> found;
      std::uint64_t index = 0;
      for (const auto& offer : self.offered_) {
        // Counts services that were not asked for too, so the handle gives the position in
        // offered_. The third service on connection 2 gets 2 * 100 + 3 = 203.
        ++index;
        if (std::count(uuids.begin(), uuids.end(), offer.uuid))
          found.push_back(BleService{self.connection_ * 100 + index, offer.uuid, std::nullopt});
      }
      self.discovered_ = std::move(found);
    }
    self.delegate_->didDiscoverServices(self.shared_from_this(), std::nullopt);
  });
}

std::optional<std::vector<BleService>> FakePeripheral::services() const {
  return discovered_;
}

void FakePeripheral::discoverCharacteristics(const std::vector<BluetoothUUID>& uuids,
                                             const BleService& service) {
  characteristicRequests.push_back(uuids);
  deliver([uuids, handle = service.handle](FakePeripheral& self) {
    if (!self.discovered_) return;
    for (auto& service : *self.discovered_) {
      // A handle from an earlier connection matches nothing, and the delegate then gets no answer.
      if (service.handle != handle) continue;
      // Undoes the numbering: 203 % 100 - 1 = 2, the third offer. This holds for at most 99
      // offered services.
      const auto& offer = self.offered_[handle % 100 - 1];
      std::vector<BleCharacteristic> found;
      std::uint64_t index = 0;
      for (const auto& c : offer.characteristics) {
        ++index;
        if (std::count(uuids.begin(), uuids.end(), c.uuid))
          found.push_back(BleCharacteristic{handle * 100 + index, c.uuid, c.properties});
      }
      // Stored before the delegate is told, so characteristicFor already finds them during the
      // callback.
      service.characteristics = std::move(found);
      self.delegate_->didDiscoverCharacteristics(self.shared_from_this(), service, std::nullopt);
      return;
    }
  });
}

void FakePeripheral::setNotifyValue(bool, const BleCharacteristic& characteristic) {
  subscriptions.push_back(characteristic.uuid);
  unansweredSubscriptions_.push_back(characteristic);
  if (autoAnswerSubscriptions) answerSubscriptions();
}

void FakePeripheral::answerSubscriptions() {
  while (!unansweredSubscriptions_.empty()) answerNextSubscription();
}

void FakePeripheral::answerNextSubscription() {
  if (unansweredSubscriptions_.empty()) return;
  BleCharacteristic characteristic = unansweredSubscriptions_.front();
  unansweredSubscriptions_.pop_front();
  deliver([characteristic](FakePeripheral& self) {
    BleError error;
    // Looked up on delivery, so a test can still add a refusal after the request was made.
    if (self.refusedSubscriptions.count(characteristic.uuid)) error = "subscription refused";
    self.delegate_->didUpdateNotificationState(self.shared_from_this(), characteristic, error);
  });
}

void FakePeripheral::writeValue(const Bytes& value, const BleCharacteristic& characteristic,
                                bluetooth::WriteType type) {
  writes.push_back(Write{value, characteristic.uuid, type});
  // Only writes with a response wait for answerWrite; the others are just logged.
  if (type == bluetooth::WriteType::withResponse)
    unansweredWrites_.emplace_back(characteristic, value);
}

BleCharacteristic FakePeripheral::characteristicFor(BluetoothUUID uuid) const {
  if (discovered_)
    for (const auto& service : *discovered_)
      if (service.characteristics)
        for (const auto& c : *service.characteristics)
          if (c.uuid == uuid) return c;
  // An undiscovered characteristic gets handle 0 and no properties, so a test can still send a
  // value for it.
  return BleCharacteristic{0, uuid, 0};
}

void FakePeripheral::answerWrite(BleError error) {
  // With no write waiting, the answer still goes out, for this zero characteristic.
  BleCharacteristic target{0, BluetoothUUID(std::uint16_t{0}), 0};
  if (!unansweredWrites_.empty()) {
    target = unansweredWrites_.front().first;
    unansweredWrites_.pop_front();
  }
  deliver([target, error](FakePeripheral& self) {
    self.delegate_->didWriteValue(self.shared_from_this(), target, error);
  });
}

std::optional<Bytes> FakePeripheral::oldestUnansweredWrite() const {
  if (unansweredWrites_.empty()) return std::nullopt;
  return unansweredWrites_.front().second;
}

void FakePeripheral::notify(BluetoothUUID uuid, std::optional<Bytes> value) {
  // The characteristic is looked up now, not on delivery, so it reflects what was discovered at
  // the time of the call.
  deliver([c = characteristicFor(uuid), value = std::move(value)](FakePeripheral& self) {
    self.delegate_->didUpdateValue(self.shared_from_this(), c, value, std::nullopt);
  });
}

}  // namespace corvane::testing
