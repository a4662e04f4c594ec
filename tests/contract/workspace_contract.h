#pragma once

// What the services rely on from a workspace, as one typed suite. A backend joins it with a
// traits class that holds the workspace and plays the other applications and their windows:
//
//   helper::Workspace& workspace();
//   std::int32_t ownPid();                  // this process, as the workspace names it
//   bool canPlayApplications();             // can peers run here at all
//   helper::RunningApp launch(const std::string& id, const std::string& name);  // a new peer
//   void bringToFront(std::int32_t pid);    // the user brings a peer to the front
//   void showWindow(std::int32_t pid, PeerWindow);  // a peer's ordinary window, now its focused
//   one bool waitUntil(std::function<bool()> done);     // runs the main queue until done, or gives
//   up
//
// The cases that need peers are skipped where none can run (a machine without a desktop).

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helper/system/workspace.h"

namespace corvane::testing {

// A window a peer shows.
struct PeerWindow {
  bool onScreen = true;
  bool fullScreen = false;
};

template <class Traits>
class WorkspaceContract : public ::testing::Test {
 protected:
  Traits traits;
  helper::Workspace& workspace() { return traits.workspace(); }

  std::vector<std::int32_t> pidsOf(const std::vector<helper::RunningApp>& apps) {
    std::vector<std::int32_t> pids;
    for (const auto& app : apps) pids.push_back(app.pid);
    return pids;
  }
  bool isFrontmost(std::int32_t pid) {
    auto front = workspace().frontmostApplication();
    return front && front->pid == pid;
  }
  // Windows of `pid` in the list of `scope`, or nothing when there is no list.
  std::optional<std::vector<helper::WindowInfo>> windowsOf(std::int32_t pid,
                                                           helper::WindowListScope scope) {
    auto windows = workspace().windowList(scope);
    if (!windows) return std::nullopt;
    std::vector<helper::WindowInfo> owned;
    for (const auto& window : *windows)
      if (window.ownerPid == pid) owned.push_back(window);
    return owned;
  }
};

TYPED_TEST_SUITE_P(WorkspaceContract);

// The remote paste and the web enabler tell this process apart by its pid.
TYPED_TEST_P(WorkspaceContract, TheCurrentApplicationIsThisProcess) {
  const std::int32_t own = this->traits.ownPid();
  EXPECT_EQ(this->workspace().currentApplication().pid, own);
  auto found = this->workspace().application(own);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, own);
  EXPECT_FALSE(this->workspace().application(INT32_MAX)) << "no such process";
}

// Lookups by id are exact and case-sensitive; the order is the platform's.
TYPED_TEST_P(WorkspaceContract, RunningApplicationsAreFoundByTheirExactId) {
  if (!this->traits.canPlayApplications()) GTEST_SKIP() << "no peer can run here";
  auto first = this->traits.launch("org.example.contract.alpha", "Alpha");
  auto second = this->traits.launch("org.example.contract.beta", "Beta");
  auto third = this->traits.launch("org.example.contract.alpha", "Alpha");
  struct Case {
    const char* id;
    std::vector<std::int32_t> expected;
  };
  const std::vector<Case> cases = {
      {"org.example.contract.alpha", {first.pid, third.pid}},
      {"org.example.contract.beta", {second.pid}},
      {"org.example.contract", {}},
      {"ORG.EXAMPLE.CONTRACT.ALPHA", {}},
  };
  for (const Case& c : cases) {
    auto found = this->pidsOf(this->workspace().runningApplications(c.id));
    std::sort(found.begin(), found.end());
    auto expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << c.id;
  }
  auto looked = this->workspace().application(second.pid);
  ASSERT_TRUE(looked);
  EXPECT_EQ(looked->id, second.id);
  EXPECT_EQ(looked->localizedName, second.localizedName);
}

// The web enabler sees each application the user brings to the front, on the main queue,
// until it lets go.
TYPED_TEST_P(WorkspaceContract, FrontmostFollowsTheUserAndIsAnnounced) {
  if (!this->traits.canPlayApplications()) GTEST_SKIP() << "no peer can run here";
  auto alpha = this->traits.launch("org.example.contract.alpha", "Alpha");
  auto beta = this->traits.launch("org.example.contract.beta", "Beta");
  // A settled start: a window manager may activate a new window a little after it shows, and
  // a change that is over before the observer looks is rightly not announced.
  this->traits.bringToFront(beta.pid);
  ASSERT_TRUE(this->traits.waitUntil([&] { return this->isFrontmost(beta.pid); }));
  std::vector<std::int32_t> announced;
  TaskHandle observer = this->workspace().observeActivations(
      [&](const helper::RunningApp& app) { announced.push_back(app.pid); });
  auto sawLast = [&](std::int32_t pid) {
    return [&announced, pid] { return !announced.empty() && announced.back() == pid; };
  };

  this->traits.bringToFront(alpha.pid);
  EXPECT_TRUE(this->traits.waitUntil(sawLast(alpha.pid)));
  EXPECT_TRUE(this->isFrontmost(alpha.pid));
  this->traits.bringToFront(beta.pid);
  EXPECT_TRUE(this->traits.waitUntil(sawLast(beta.pid)));
  EXPECT_TRUE(this->isFrontmost(beta.pid));

  observer.cancel();
  const auto before = announced;
  this->traits.bringToFront(alpha.pid);
  this->traits.waitUntil([&] { return this->isFrontmost(alpha.pid); });
  EXPECT_EQ(announced, before) << "a cancelled observer hears nothing more";
}

// The remote paste hands the focus back by activation and then checks who is in front.
TYPED_TEST_P(WorkspaceContract, AnActivatedApplicationComesToTheFront) {
  if (!this->traits.canPlayApplications()) GTEST_SKIP() << "no peer can run here";
  auto alpha = this->traits.launch("org.example.contract.alpha", "Alpha");
  auto beta = this->traits.launch("org.example.contract.beta", "Beta");
  this->traits.bringToFront(alpha.pid);
  ASSERT_TRUE(this->traits.waitUntil([&] { return this->isFrontmost(alpha.pid); }));
  this->workspace().activate(beta);
  EXPECT_TRUE(this->traits.waitUntil([&] { return this->isFrontmost(beta.pid); }));
}

// The remote paste looks for the transit application's hidden windows in the whole list; the
// settings watcher reads the on-screen list only.
TYPED_TEST_P(WorkspaceContract, WindowListsNameOwnerLayerAndVisibility) {
  if (!this->traits.canPlayApplications()) GTEST_SKIP() << "no peer can run here";
  auto shown = this->traits.launch("org.example.contract.shown", "Shown");
  auto hidden = this->traits.launch("org.example.contract.hidden", "Hidden");
  this->traits.showWindow(shown.pid, {.onScreen = true});
  this->traits.showWindow(hidden.pid, {.onScreen = false});
  using Scope = helper::WindowListScope;

  auto all = this->windowsOf(shown.pid, Scope::excludeDesktopElements);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().layer, 0) << "an ordinary window is on layer 0";
  EXPECT_EQ(all->front().isOnscreen, true);
  auto allHidden = this->windowsOf(hidden.pid, Scope::excludeDesktopElements);
  ASSERT_TRUE(allHidden);
  ASSERT_EQ(allHidden->size(), 1u);
  EXPECT_NE(allHidden->front().isOnscreen, true);

  auto visible = this->windowsOf(shown.pid, Scope::onScreenExcludeDesktopElements);
  ASSERT_TRUE(visible);
  EXPECT_EQ(visible->size(), 1u);
  auto visibleHidden = this->windowsOf(hidden.pid, Scope::onScreenExcludeDesktopElements);
  ASSERT_TRUE(visibleHidden);
  EXPECT_TRUE(visibleHidden->empty()) << "the on-screen list leaves hidden windows out";
}

TYPED_TEST_P(WorkspaceContract, NothingInFrontIsNotFullScreen) {
  if (this->workspace().frontmostApplication()) GTEST_SKIP() << "an application is in front";
  EXPECT_FALSE(this->workspace().frontmostWindowIsFullScreen());
}

// The screen watcher reports the focused window of the frontmost application only.
TYPED_TEST_P(WorkspaceContract, FullScreenIsTheFrontmostFocusedWindows) {
  if (!this->traits.canPlayApplications()) GTEST_SKIP() << "no peer can run here";
  struct Case {
    const char* name;
    std::optional<PeerWindow> front;       // the frontmost peer's focused window
    std::optional<PeerWindow> background;  // another peer's, behind it
    bool expected;
  };
  const std::vector<Case> cases = {
      {"ordinary window", PeerWindow{}, std::nullopt, false},
      {"full-screen window", PeerWindow{.fullScreen = true}, std::nullopt, true},
      {"no window", std::nullopt, std::nullopt, false},
      {"full screen behind the front", PeerWindow{}, PeerWindow{.fullScreen = true}, false},
  };
  for (const Case& c : cases) {
    TypeParam traits;
    auto back = traits.launch("org.example.contract.back", "Back");
    auto front = traits.launch("org.example.contract.front", "Front");
    if (c.background) traits.showWindow(back.pid, *c.background);
    if (c.front) traits.showWindow(front.pid, *c.front);
    traits.bringToFront(front.pid);
    traits.waitUntil([&] {
      auto app = traits.workspace().frontmostApplication();
      return app && app->pid == front.pid;
    });
    EXPECT_EQ(traits.workspace().frontmostWindowIsFullScreen(), c.expected) << c.name;
  }
}

// Services ask the catalogue about applications that name nothing; none of them is special.
TYPED_TEST_P(WorkspaceContract, TheCatalogueKnowsNothingOfAnAnonymousApplication) {
  const helper::ApplicationCatalogue& catalogue = this->workspace().catalogue();
  const helper::RunningApp anonymous{INT32_MAX, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_FALSE(catalogue.isBrowser(anonymous));
  EXPECT_FALSE(catalogue.isChromiumBrowser(anonymous));
  EXPECT_FALSE(catalogue.buildsAccessibilityLazily(anonymous));
  EXPECT_FALSE(catalogue.remoteClientMatch(anonymous));
  EXPECT_FALSE(catalogue.isOwnApplication(anonymous));
}

// The applications the services look up by id are named, and looking them up is safe.
TYPED_TEST_P(WorkspaceContract, TheCatalogueNamesTheApplicationsServicesLookUp) {
  const helper::ApplicationCatalogue& catalogue = this->workspace().catalogue();
  std::vector<std::string> named = catalogue.alwaysRunningApplications();
  if (auto transit = catalogue.focusTransitApplication()) named.push_back(*transit);
  if (auto settings = catalogue.settingsApplication()) named.push_back(*settings);
  for (const auto& id : named) {
    EXPECT_FALSE(id.empty());
    for (const auto& app : this->workspace().runningApplications(id)) EXPECT_EQ(app.id, id);
  }
}

REGISTER_TYPED_TEST_SUITE_P(WorkspaceContract, TheCurrentApplicationIsThisProcess,
                            RunningApplicationsAreFoundByTheirExactId,
                            FrontmostFollowsTheUserAndIsAnnounced,
                            AnActivatedApplicationComesToTheFront,
                            WindowListsNameOwnerLayerAndVisibility, NothingInFrontIsNotFullScreen,
                            FullScreenIsTheFrontmostFocusedWindows,
                            TheCatalogueKnowsNothingOfAnAnonymousApplication,
                            TheCatalogueNamesTheApplicationsServicesLookUp);

}  // namespace corvane::testing
