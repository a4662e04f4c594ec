#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/paste/paste_messages.h"
#include "helper/paste/paste_service.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_key_synthesis.h"
#include "tests/support/recording_sink.h"

namespace corvane::helper {

// An event as the host sees it and the virtual time it was sent at.
struct Timed {
  std::int64_t atMs = 0;
  nlohmann::json event;
  bool operator==(const Timed&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Timed& timed) {
    return out << timed.atMs << " ms " << timed.event.dump();
  }
};

inline nlohmann::json outcome(bool requested, std::int64_t elapsedMs,
                              std::optional<std::string> reason) {
  return {{"type", "pasteOutcome"},
          {"requested", requested},
          {"elapsedMs", elapsedMs},
          {"reason", reason ? nlohmann::json(*reason) : nlohmann::json(nullptr)}};
}

inline nlohmann::json logEvent(const char* level, const std::string& message) {
  return {{"type", "log"}, {"level", level}, {"message", message}};
}

// The paste service against fakes of every port it uses, on a manual clock.
class PasteTest : public ::testing::Test {
 public:
  using Contents = testing::FakePasteboard::Contents;

 protected:
  testing::ManualLoop loop;
  testing::RecordingSink events;
  testing::FakeAccessibility ax;
  testing::FakeWorkspace workspace{loop};
  testing::FakePasteboard pasteboard;
  testing::RecordingKeySynthesis keys{loop};
  PasteService service{loop, loop, events, ax, workspace, pasteboard, keys};

  std::int64_t nowMs() const { return std::llround(loop.elapsed() * 1000.0); }

  // Events sent so far, stamped with the current virtual time.
  void collect() {
    for (auto& event : events.take()) timeline_.push_back({nowMs(), std::move(event)});
  }
  // Runs every scheduled task in time order, stamping each event with the time it was sent.
  std::vector<Timed> runToEnd() {
    collect();
    while (loop.runNext()) collect();
    return std::exchange(timeline_, {});
  }
  // Runs `check` at `seconds` of virtual time, between the service's own tasks.
  void at(double seconds, std::function<void()> check) {
    loop.postAfter(seconds - loop.elapsed(), std::move(check));
  }

  std::shared_ptr<testing::FakeElement> focusRole(const std::string& role) {
    auto element = testing::FakeAccessibility::makeElement(role);
    element->set(axattr::role, role);
    ax.focus(element);
    return element;
  }
  std::shared_ptr<testing::FakeElement> focusTextField() {
    auto element = focusRole("AXTextField");
    element->settable.insert(axattr::selectedText);
    return element;
  }
  void front(RunningApp app) {
    workspace.add(app);
    workspace.frontmostPid = app.pid;
  }
  // The target application pastes `delay` seconds after each synthetic paste keystroke.
  void targetReadsAfter(double delay) {
    keys.onPost = [this, delay](const testing::PostedKey& key) {
      if (key.keyCode == keys.paste.keyCode && !key.down && key.flags == keys.paste.flags)
        loop.postAfter(delay, [this] { pasteboard.appReadsText(); });
    };
  }

 private:
  std::vector<Timed> timeline_;
};

}  // namespace corvane::helper
