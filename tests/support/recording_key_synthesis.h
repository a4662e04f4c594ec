#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <vector>

#include "common/main_queue.h"
#include "helper/paste/key_synthesis.h"

namespace corvane::testing {

// A key as it was typed, and when (whole milliseconds of the test's clock).
struct PostedKey {
  std::int64_t atMs = 0;
  std::uint16_t keyCode = 0;
  bool down = false;
  std::uint64_t flags = 0;

  bool operator==(const PostedKey&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const PostedKey& key);
};
// A PostedKey's direction, for tables.
inline constexpr bool kDown = true;
inline constexpr bool kUp = false;

// Records every key typed, with the modifier state the test sets. Chosen key codes can be
// made untypable. The paste keystrokes are the key catalogue's unless the test names others.
class RecordingKeySynthesis final : public helper::KeySynthesis {
 public:
  explicit RecordingKeySynthesis(const Clock& clock);

  std::uint64_t heldFlags = 0;
  std::set<std::uint16_t> untypable;
  std::vector<PostedKey> posted;
  int flagReads = 0;
  // Called after each key typed (an application reacting to the keystroke, say).
  std::function<void(const PostedKey&)> onPost;
  helper::Keystroke paste = helper::keystroke::commandV;
  helper::Keystroke remotePaste = helper::keystroke::controlV;

  std::uint64_t heldModifiers() override;
  bool canType(std::uint16_t keyCode) override { return !untypable.contains(keyCode); }
  bool play(std::span<const helper::KeyStep> keys) override;
  helper::Keystroke pasteKeystroke() override { return paste; }
  helper::Keystroke remotePasteKeystroke() override { return remotePaste; }

 private:
  const Clock& clock_;
  double start_;
};

}  // namespace corvane::testing
