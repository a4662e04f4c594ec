// The selectors: which backend serves each port.
#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bluetooth/platform.h"
#include "helper/core/platform.h"
#include "platform/desktop_connections.h"
#include "platform/headless/headless_accessibility.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_central.h"
#include "platform/headless/headless_event_tap.h"
#include "platform/headless/headless_key_synthesis.h"
#include "platform/headless/headless_pasteboard.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/headless_workspace.h"
#include "tests/support/fake_platform.h"
#include "tests/support/manual_loop.h"

namespace corvane {
namespace {

enum Port { accessibility, workspace, audio, eventTap, pasteboard, keySynthesis, kPortCount };

using GlibContext = std::unique_ptr<GMainContext, decltype(&g_main_context_unref)>;
using Ports = std::array<const void*, kPortCount>;

Ports portsOf(const helper::HelperPlatform& p) {
  return {p.accessibility.get(), p.workspace.get(),  p.audio.get(),
          p.eventTap.get(),      p.pasteboard.get(), p.keySynthesis.get()};
}

const std::string& sourceOf(const helper::HelperPlatform& p, int port) {
  const auto& s = p.sources;
  const std::array<const std::string*, kPortCount> sources = {
      &s.accessibility, &s.workspace, &s.audio, &s.eventTap, &s.pasteboard, &s.keySynthesis};
  return *sources[port];
}

bool isHeadless(const helper::HelperPlatform& p, int port) {
  using namespace helper::headless;
  switch (port) {
    case accessibility:
      return dynamic_cast<HeadlessAccessibility*>(p.accessibility.get());
    case workspace:
      return dynamic_cast<HeadlessWorkspace*>(p.workspace.get());
    case audio:
      return dynamic_cast<HeadlessAudio*>(p.audio.get());
    case eventTap:
      return dynamic_cast<HeadlessEventTap*>(p.eventTap.get());
    case pasteboard:
      return dynamic_cast<HeadlessPasteboard*>(p.pasteboard.get());
    default:
      return dynamic_cast<HeadlessKeySynthesis*>(p.keySynthesis.get());
  }
}

// A desktop for the selector: absent, or serving some ports. Its ports are fakes, all made
// before the selection starts, so that each has an address of its own.
struct Desktop {
  std::optional<std::set<Port>> serves;
  std::string name;  // of the system, for the start log
  std::unique_ptr<testing::FakePlatform> fakes;
  Ports offered{};
  int calls = 0;
  bool sawContext = false;
  const helper::DesktopConnections* sawConnections = nullptr;

  template <typename P>
  static void hand(bool served, std::unique_ptr<P>& from, std::unique_ptr<P>& to) {
    if (served) to = std::move(from);
  }

  helper::HelperConnector connector(const helper::BackendContext& expected) {
    return [this, &expected](const helper::BackendContext& context) {
      ++calls;
      sawContext =
          &context.mainQueue == &expected.mainQueue && context.mainContext == expected.mainContext;
      sawConnections = context.connections;
      if (!serves) return std::unique_ptr<helper::HelperPlatform>();
      auto platform = std::make_unique<helper::HelperPlatform>();
      auto& from = fakes->platform;
      hand(serves->contains(accessibility), from.accessibility, platform->accessibility);
      hand(serves->contains(workspace), from.workspace, platform->workspace);
      hand(serves->contains(audio), from.audio, platform->audio);
      hand(serves->contains(eventTap), from.eventTap, platform->eventTap);
      hand(serves->contains(pasteboard), from.pasteboard, platform->pasteboard);
      hand(serves->contains(keySynthesis), from.keySynthesis, platform->keySynthesis);
      // Named even where it does not serve, as no connector should: the name goes with the port.
      platform->sources = {name, name, name, name, name, name};
      return platform;
    };
  }
};

const std::set<Port> kEveryPort{accessibility, workspace,  audio,
                                eventTap,      pasteboard, keySynthesis};
constexpr int kFallback = -1;  // the headless backend behind the table

struct SelectionCase {
  std::string name;
  std::vector<std::optional<std::set<Port>>> desktops;
  std::array<int, kPortCount> servedBy;  // index into `desktops`, or kFallback
  std::vector<int> calls;
};

class HelperSelector : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(HelperSelector, TakesEachPortFromTheFirstDesktopServingIt) {
  const auto& c = GetParam();
  testing::ManualLoop loop;
  GlibContext glibContext(g_main_context_new(), g_main_context_unref);
  helper::BackendContext context{loop, glibContext.get()};
  std::vector<Desktop> desktops;
  for (const auto& serves : c.desktops) {
    auto& desktop = desktops.emplace_back();
    desktop.serves = serves;
    desktop.name = "desktop " + std::to_string(desktops.size() - 1);
    desktop.fakes = std::make_unique<testing::FakePlatform>(loop);
    desktop.offered = portsOf(desktop.fakes->platform);
  }
  std::vector<helper::HelperConnector> table;
  for (auto& desktop : desktops) table.push_back(desktop.connector(context));

  auto platform = helper::selectHelperPlatform(table, context);

  Ports got = portsOf(*platform);
  for (int port = 0; port < kPortCount; ++port) {
    ASSERT_NE(got[port], nullptr) << "port " << port;
    int servedBy = kFallback - 1;  // neither a desktop's nor headless
    if (isHeadless(*platform, port)) servedBy = kFallback;
    for (std::size_t d = 0; d < desktops.size(); ++d)
      if (desktops[d].offered[port] == got[port]) servedBy = static_cast<int>(d);
    EXPECT_EQ(servedBy, c.servedBy[port]) << "port " << port;
    // The start log names the system that serves each port.
    const std::string expected =
        c.servedBy[port] == kFallback ? helper::headless::kSource : desktops[c.servedBy[port]].name;
    EXPECT_EQ(sourceOf(*platform, port), expected) << "port " << port;
  }
  // Every connector of the selection shares one set of connections.
  const helper::DesktopConnections* shared = nullptr;
  for (std::size_t d = 0; d < desktops.size(); ++d) {
    EXPECT_EQ(desktops[d].calls, c.calls[d]) << "desktop " << d;
    if (desktops[d].calls > 0) {
      EXPECT_TRUE(desktops[d].sawContext) << "desktop " << d;
      EXPECT_NE(desktops[d].sawConnections, nullptr) << "desktop " << d;
      if (!shared) shared = desktops[d].sawConnections;
      EXPECT_EQ(desktops[d].sawConnections, shared) << "desktop " << d;
    }
  }
}

constexpr int F = kFallback;
INSTANTIATE_TEST_SUITE_P(
    Tables, HelperSelector,
    ::testing::Values(
        SelectionCase{"NoDesktopIsHeadless", {}, {F, F, F, F, F, F}, {}},
        SelectionCase{"AbsentFallsThrough", {std::nullopt, kEveryPort}, {1, 1, 1, 1, 1, 1}, {1, 1}},
        SelectionCase{"OnlyAbsentDesktopsIsHeadless",
                      {std::nullopt, std::nullopt},
                      {F, F, F, F, F, F},
                      {1, 1}},
        // A display but no accessibility bus: keys and clipboard real, the rest headless.
        SelectionCase{"PartialDesktopThenHeadless",
                      {std::set<Port>{eventTap, pasteboard, keySynthesis}},
                      {F, F, F, 0, 0, 0},
                      {1}},
        SelectionCase{"PartialDesktopCompletedByTheNext",
                      {std::set<Port>{pasteboard, keySynthesis}, kEveryPort, kEveryPort},
                      {1, 1, 1, 1, 0, 0},
                      {1, 1, 0}},
        SelectionCase{
            "FirstServingWinsPortByPort",
            {std::set<Port>{accessibility}, std::set<Port>{accessibility, workspace}, std::nullopt},
            {0, 1, F, F, F, F},
            {1, 1, 1}},
        SelectionCase{"ServedDesktopNeedsNoHeadless", {kEveryPort}, {0, 0, 0, 0, 0, 0}, {1}}),
    [](const auto& info) { return info.param.name; });

TEST(DesktopConnections, OutsideAWaylandSessionThereIsNoDisplay) {
  GlibContext glibContext(g_main_context_new(), g_main_context_unref);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("WAYLAND_SOCKET");
  helper::DesktopConnections connections(glibContext.get());
  EXPECT_EQ(connections.wayland(), nullptr);
  EXPECT_EQ(connections.wayland(), nullptr);
}

struct CountingDelegate final : bluetooth::CentralDelegate {
  int stateReports = 0;
  void centralDidUpdateState() override { ++stateReports; }
  void didDiscover(const std::shared_ptr<bluetooth::BlePeripheral>&,
                   const bluetooth::Advertisement&, int) override {}
  void didConnect(const std::shared_ptr<bluetooth::BlePeripheral>&) override {}
  void didFailToConnect(const std::shared_ptr<bluetooth::BlePeripheral>&,
                        const bluetooth::BleError&) override {}
  void didDisconnect(const std::shared_ptr<bluetooth::BlePeripheral>&,
                     const bluetooth::BleError&) override {}
};

TEST(CentralSelector, FirstPresentDesktopServesOtherwiseHeadless) {
  testing::ManualLoop loop;
  GlibContext glibContext(g_main_context_new(), g_main_context_unref);
  bluetooth::CentralContext context{loop, glibContext.get()};
  CountingDelegate delegate;
  std::vector<int> calls(3, 0);
  bluetooth::BleCentral* made = nullptr;
  bool sawContext = true;
  auto desktop = [&](int index, bool present) -> bluetooth::CentralConnector {
    return [&, index, present](bluetooth::CentralDelegate& d, const bluetooth::CentralContext& c) {
      ++calls[index];
      sawContext =
          sawContext && &d == &delegate && &c.queue == &loop && c.queueContext == glibContext.get();
      if (!present) return std::unique_ptr<bluetooth::BleCentral>();
      auto central = std::make_unique<bluetooth::headless::HeadlessCentral>(d, c.queue);
      made = central.get();
      return std::unique_ptr<bluetooth::BleCentral>(std::move(central));
    };
  };
  std::vector<bluetooth::CentralConnector> table{desktop(0, false), desktop(1, true),
                                                 desktop(2, true)};
  auto central = bluetooth::selectBleCentral(table, delegate, context);
  EXPECT_EQ(central.get(), made);
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 0}));
  EXPECT_TRUE(sawContext);

  // No desktop at all: the headless central, which still reports its state once.
  std::vector<bluetooth::CentralConnector> absent{desktop(0, false)};
  auto fallback = bluetooth::selectBleCentral(absent, delegate, context);
  EXPECT_NE(dynamic_cast<bluetooth::headless::HeadlessCentral*>(fallback.get()), nullptr);
  EXPECT_EQ(fallback->state(), bluetooth::CentralState::unsupported);
  loop.runUntilIdle();
  EXPECT_EQ(delegate.stateReports, 2);  // one from each central made
  central.reset();
  fallback.reset();
}

}  // namespace
}  // namespace corvane
