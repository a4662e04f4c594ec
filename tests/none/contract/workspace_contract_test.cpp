// The workspace port's contract against the fake and the headless backend.
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/headless/headless_workspace.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/workspace_contract.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_loop.h"

namespace corvane::testing {
namespace {

// The fake plays its peers itself; their windows' full-screen state is what their
// accessibility says, as on the desktop the fake is shaped after.
class FakeWorkspaceTraits {
 public:
  static constexpr const char* name = "fake";
  static constexpr double kPatience = 2.0;  // virtual seconds
  static constexpr double kStep = 0.01;

  helper::Workspace& workspace() { return fake_; }
  std::int32_t ownPid() { return fake_.self.pid; }
  bool canPlayApplications() { return true; }
  helper::RunningApp launch(const std::string& id, const std::string& name) {
    return fake_.add({nextPid_++, id, name, {}});
  }
  void bringToFront(std::int32_t pid) { fake_.bringToFront(pid); }
  void showWindow(std::int32_t pid, PeerWindow window) {
    fake_.windows->push_back({pid, 0, window.onScreen, helper::Rect{0, 0, 800, 600}});
    auto element = FakeAccessibility::makeElement("window of " + std::to_string(pid));
    element->set(helper::axattr::fullScreen, window.fullScreen);
    ax_.app(pid)->set(helper::axattr::focusedWindow, helper::AXElement(element));
    windows_.push_back(std::move(element));
  }
  bool waitUntil(const std::function<bool()>& done) {
    loop_.runUntilIdle();
    for (double waited = 0; !done() && waited < kPatience; waited += kStep) loop_.advance(kStep);
    return done();
  }

 private:
  ManualLoop loop_;
  FakeAccessibility ax_;
  FakeWorkspace fake_{loop_, &ax_};
  std::vector<std::shared_ptr<FakeElement>> windows_;
  std::int32_t nextPid_ = 5000;
};

// No desktop: nothing runs but this process.
class HeadlessWorkspaceTraits {
 public:
  static constexpr const char* name = "headless";

  helper::Workspace& workspace() { return headless_; }
  std::int32_t ownPid() { return ::getpid(); }
  bool canPlayApplications() { return false; }
  helper::RunningApp launch(const std::string&, const std::string&) { return {}; }
  void bringToFront(std::int32_t) {}
  void showWindow(std::int32_t, PeerWindow) {}
  bool waitUntil(const std::function<bool()>& done) { return done(); }

 private:
  helper::headless::HeadlessWorkspace headless_;
};

using Backends = ::testing::Types<FakeWorkspaceTraits, HeadlessWorkspaceTraits>;
INSTANTIATE_TYPED_TEST_SUITE_P(Backends, WorkspaceContract, Backends, testing::BackendName);

}  // namespace
}  // namespace corvane::testing
