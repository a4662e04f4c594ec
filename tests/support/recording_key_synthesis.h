#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <vector>

#include "common/main_queue.h"
#include "helper/paste/key_synthesis.h"

namespace corvane::testing {

// A key event as it was posted, and when (whole milliseconds of the test's clock).
struct PostedKey {
  std::int64_t atMs = 0;
  std::uint16_t keyCode = 0;
  std::uint32_t type = 0;
  std::uint64_t flags = 0;

  bool operator==(const PostedKey&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const PostedKey& key);
};

// Records every posted key event, with the modifier state the test sets. Event creation can
// be made to fail for chosen key codes. The paste keystrokes are the key catalogue's unless
// the test names others.
class RecordingKeySynthesis final : public helper::KeySynthesis {
 public:
  explicit RecordingKeySynthesis(const Clock& clock);

  std::uint64_t heldFlags = 0;
  std::set<std::uint16_t> uncreatable;
  std::vector<PostedKey> posted;
  int flagReads = 0;
  // Called after each post (an application reacting to the keystroke, say).
  std::function<void(const PostedKey&)> onPost;
  helper::Keystroke paste = helper::keystroke::commandV;
  helper::Keystroke remotePaste = helper::keystroke::controlV;

  std::uint64_t combinedSessionFlags() override;
  helper::KeyEventSource createSource() override;
  helper::KeyEvent createKeyboardEvent(const helper::KeyEventSource& source, std::uint16_t keyCode,
                                       bool keyDown) override;
  void setType(const helper::KeyEvent& event, std::uint32_t type) override;
  void setFlags(const helper::KeyEvent& event, std::uint64_t flags) override;
  void post(const helper::KeyEvent& event) override;
  helper::Keystroke pasteKeystroke() override { return paste; }
  helper::Keystroke remotePasteKeystroke() override { return remotePaste; }

 private:
  const Clock& clock_;
  double start_;
};

}  // namespace corvane::testing
