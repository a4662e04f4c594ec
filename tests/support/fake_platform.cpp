#include "tests/support/fake_platform.h"

namespace corvane::testing {
namespace {

template <class Fake, class Port, class... Args>
Fake* install(std::unique_ptr<Port>& slot, Args&&... args) {
  auto fake = std::make_unique<Fake>(std::forward<Args>(args)...);
  Fake* view = fake.get();
  slot = std::move(fake);
  return view;
}

}  // namespace

FakePlatform::FakePlatform(ManualLoop& loop, std::int32_t parentPid) {
  ax = install<FakeAccessibility>(platform.accessibility);
  workspace = install<FakeWorkspace>(platform.workspace, loop, ax);
  audio = install<FakeAudioSystem>(platform.audio);
  tap = install<FakeEventTap>(platform.eventTap);
  tap->followTrust([ax = ax] { return ax->trusted; });
  pasteboard = install<FakePasteboard>(platform.pasteboard);
  keys = install<RecordingKeySynthesis>(platform.keySynthesis, loop);
  platform.processIds = {workspace->self.pid, parentPid};
}

}  // namespace corvane::testing
