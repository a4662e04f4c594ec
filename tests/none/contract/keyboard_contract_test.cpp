// The keyboard ports' contracts against the fakes and the headless backend.
#include <string>

#include "platform/headless/headless_event_tap.h"
#include "platform/headless/headless_key_synthesis.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/event_tap_contract.h"
#include "tests/contract/key_synthesis_contract.h"
#include "tests/support/fake_event_tap.h"
#include "tests/support/manual_loop.h"
#include "tests/support/recording_key_synthesis.h"

namespace corvane::contract {
// What keys do to applications needs a real session.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KeySynthesisSessionContract);

namespace {

struct FakeTap {
  static constexpr const char* name = "fake";
  testing::FakeEventTap tap;
  helper::EventTap& port() { return tap; }
};
struct FakeTapWithoutKeys {
  static constexpr const char* name = "fakeWithoutKeys";
  FakeTapWithoutKeys() { tap.setMayWatchKeyboard(false); }
  testing::FakeEventTap tap;
  helper::EventTap& port() { return tap; }
};
struct HeadlessTap {
  static constexpr const char* name = "headless";
  helper::headless::HeadlessEventTap tap;
  helper::EventTap& port() { return tap; }
};
using EventTapBackends = ::testing::Types<FakeTap, FakeTapWithoutKeys, HeadlessTap>;
INSTANTIATE_TYPED_TEST_SUITE_P(Backends, EventTapContract, EventTapBackends, testing::BackendName);

struct FakeKeys {
  static constexpr const char* name = "fake";
  FakeKeys() { keys.untypable = {kNoSuchKey}; }
  testing::ManualLoop loop;
  testing::RecordingKeySynthesis keys{loop};
  helper::KeySynthesis& port() { return keys; }
};
struct HeadlessKeys {
  static constexpr const char* name = "headless";
  helper::headless::HeadlessKeySynthesis keys;
  helper::KeySynthesis& port() { return keys; }
};
using KeySynthesisBackends = ::testing::Types<FakeKeys, HeadlessKeys>;
INSTANTIATE_TYPED_TEST_SUITE_P(Backends, KeySynthesisContract, KeySynthesisBackends,
                               testing::BackendName);

}  // namespace
}  // namespace corvane::contract
