#include "platform/linux/held_keys.h"

#include <vector>

namespace corvane::helper::linuxdesktop {
namespace {

// The key pressed for each modifier flag of a key event: the right-hand one when the flags
// carry its device bit, else the left-hand one.
struct FlagKeys {
  std::uint64_t flag;
  std::uint16_t left;
  std::uint16_t right;
  std::uint64_t rightDeviceBit;
};
constexpr FlagKeys kFlagKeys[] = {
    {keyflag::control, 59, 62, 0x2000},
    {keyflag::shift, 56, 60, 0x04},
    {keyflag::option, 58, 61, 0x40},
    {keyflag::command, 55, 54, 0x10},
};

}  // namespace

void HeldKeys::playStep(const KeyStep& step, unsigned key, const KeyLayout& layout) {
  if (step.down) {
    // A modifier key's own step presses that key alone.
    if (!modifierFlagsOf(step.keyCode)) pressModifiersOf(step.flags, layout);
    press(key);
    return;
  }
  release(key);
  releaseImplicitModifiers();
}

bool HeldKeys::play(std::span<const KeyStep> steps, const KeyLayout& layout, const KeyOf& keyOf) {
  std::vector<unsigned> keys;
  for (const KeyStep& step : steps) {
    auto key = keyOf(step.keyCode);
    if (!key) return false;
    keys.push_back(*key);
  }
  for (std::size_t i = 0; i < steps.size(); ++i) playStep(steps[i], keys[i], layout);
  return true;
}

void HeldKeys::releaseAll() {
  for (unsigned key = 0; key < held_.size(); ++key)
    if (held_.test(key)) release(key);
}

// The keys that make each modifier in this keymap: the user's Control may sit on Caps Lock.
void HeldKeys::pressModifiersOf(std::uint64_t flags, const KeyLayout& layout) {
  for (const FlagKeys& keys : kFlagKeys) {
    if (!(flags & keys.flag)) continue;
    auto left = layout.xKeyCodeOf(keys.left);
    auto rightKey = layout.xKeyCodeOf(keys.right);
    if ((left && held_.test(*left)) || (rightKey && held_.test(*rightKey)))
      continue;  // already down for this flag
    const bool right = (flags & keys.rightDeviceBit) != 0;
    auto key = right && rightKey ? rightKey : left ? left : rightKey;
    if (!key) continue;  // no key makes this modifier here
    press(*key);
    implicit_.set(*key);
  }
}

void HeldKeys::releaseImplicitModifiers() {
  for (unsigned key = 0; key < implicit_.size(); ++key)
    if (implicit_.test(key)) release(key);
  implicit_.reset();
}

void HeldKeys::press(unsigned key) {
  if (held_.test(key)) return;
  held_.set(key);
  send_(key, true);
}

void HeldKeys::release(unsigned key) {
  if (!held_.test(key)) return;
  held_.reset(key);
  implicit_.reset(key);
  send_(key, false);
}

}  // namespace corvane::helper::linuxdesktop
