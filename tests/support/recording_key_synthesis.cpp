#include "tests/support/recording_key_synthesis.h"

#include <cmath>

namespace corvane::testing {
namespace {

class FakeSource final : public helper::KeyEventSourceObject {};

class FakeKeyEvent final : public helper::KeyEventObject {
 public:
  std::uint16_t keyCode = 0;
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
};

FakeKeyEvent* fake(const helper::KeyEvent& event) {
  return const_cast<FakeKeyEvent*>(dynamic_cast<const FakeKeyEvent*>(event.get()));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const PostedKey& key) {
  return out << "{" << key.atMs << " ms, key " << key.keyCode << ", type " << key.type
             << ", flags 0x" << std::hex << key.flags << std::dec << "}";
}

RecordingKeySynthesis::RecordingKeySynthesis(const Clock& clock)
    : clock_(clock), start_(clock.monotonicSeconds()) {}

std::uint64_t RecordingKeySynthesis::combinedSessionFlags() {
  ++flagReads;
  return heldFlags;
}

helper::KeyEventSource RecordingKeySynthesis::createSource() {
  return std::make_shared<FakeSource>();
}

helper::KeyEvent RecordingKeySynthesis::createKeyboardEvent(const helper::KeyEventSource&,
                                                            std::uint16_t keyCode, bool keyDown) {
  if (uncreatable.count(keyCode)) return nullptr;
  auto event = std::make_shared<FakeKeyEvent>();
  event->keyCode = keyCode;
  event->type = keyDown ? helper::keyeventtype::keyDown : helper::keyeventtype::keyUp;
  return event;
}

void RecordingKeySynthesis::setType(const helper::KeyEvent& event, std::uint32_t type) {
  if (auto* e = fake(event)) e->type = type;
}

void RecordingKeySynthesis::setFlags(const helper::KeyEvent& event, std::uint64_t flags) {
  if (auto* e = fake(event)) e->flags = flags;
}

void RecordingKeySynthesis::post(const helper::KeyEvent& event) {
  auto* e = fake(event);
  if (!e) return;
  PostedKey key{std::llround((clock_.monotonicSeconds() - start_) * 1000.0), e->keyCode, e->type,
                e->flags};
  posted.push_back(key);
  if (onPost) onPost(key);
}

}  // namespace corvane::testing
