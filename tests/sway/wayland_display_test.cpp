// The Wayland connection against a real compositor: the globals it offers, events dispatched
// by a GLib context without anyone asking, and roundtrips made from inside that context.
#include <glib.h>
#include <gtest/gtest.h>
#include <wayland-client.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/desktop_connections.h"
#include "platform/wayland/wayland_display.h"
#include "protocols/virtual-keyboard-unstable-v1-client.h"
#include "protocols/wlr-data-control-unstable-v1-client.h"
#include "protocols/wlr-foreign-toplevel-management-unstable-v1-client.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {
namespace {

using helper::wayland::WaylandDisplay;

class WaylandDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_WAYLAND();
    context_ = g_main_context_new();
    display_ = WaylandDisplay::connect(context_);
    ASSERT_TRUE(display_);
  }
  void TearDown() override {
    display_.reset();
    if (context_) g_main_context_unref(context_);
  }
  GMainContext* context_ = nullptr;
  std::unique_ptr<WaylandDisplay> display_;
};

// What the wlroots backend binds, at the versions sway offers.
TEST_F(WaylandDisplayTest, ListsTheGlobalsTheBackendBinds) {
  struct Case {
    const wl_interface& interface;
    std::uint32_t version;
  };
  const Case cases[] = {
      {wl_seat_interface, 1},
      {zwlr_data_control_manager_v1_interface, 2},
      {zwp_virtual_keyboard_manager_v1_interface, 1},
      {zwlr_foreign_toplevel_manager_v1_interface, 3},
  };
  for (const Case& c : cases) {
    const auto* global = display_->global(c.interface.name);
    ASSERT_NE(global, nullptr) << c.interface.name;
    EXPECT_GE(global->version, c.version) << c.interface.name;
  }
  EXPECT_EQ(display_->global("no_such_interface_v1"), nullptr);
}

TEST_F(WaylandDisplayTest, BindsAtTheHighestVersionBothKnowAndRefusesTooOld) {
  const auto* offered = display_->global(wl_seat_interface.name);
  ASSERT_NE(offered, nullptr);
  auto* seat = static_cast<wl_seat*>(display_->bind(wl_seat_interface, 1, 2));
  ASSERT_NE(seat, nullptr);
  EXPECT_EQ(wl_seat_get_version(seat), std::min<std::uint32_t>(offered->version, 2));
  wl_seat_destroy(seat);
  EXPECT_EQ(display_->bind(wl_seat_interface, offered->version + 1, offered->version + 1), nullptr);
}

// The seat's events come through the context alone: nobody reads the connection by hand.
TEST_F(WaylandDisplayTest, TheContextDispatchesEvents) {
  auto* seat = static_cast<wl_seat*>(display_->bind(wl_seat_interface, 2, 2));
  ASSERT_NE(seat, nullptr);
  std::string name;
  static const wl_seat_listener listener = {[](void*, wl_seat*, std::uint32_t) {},
                                            [](void* data, wl_seat*, const char* seatName) {
                                              *static_cast<std::string*>(data) = seatName;
                                            }};
  wl_seat_add_listener(seat, &listener, &name);
  EXPECT_TRUE(runUntil(context_, [&] { return !name.empty(); }));
  EXPECT_EQ(name, "seat0");
  wl_seat_destroy(seat);
}

// A port call made from a callback of the same context (a timer, a request) may wait for the
// compositor: the context holds no read of the connection while it dispatches.
TEST_F(WaylandDisplayTest, ARoundtripFromInsideTheContextCompletes) {
  struct State {
    WaylandDisplay* display;
    int roundtrips = 0;
  } state{display_.get()};
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer data) {
        auto* s = static_cast<State*>(data);
        if (s->display->roundtrip()) ++s->roundtrips;
        return s->roundtrips < 3 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      &state, nullptr);
  g_source_attach(idle, context_);
  g_source_unref(idle);
  EXPECT_TRUE(runUntil(context_, [&] { return state.roundtrips == 3; }));
  EXPECT_FALSE(display_->lost());
}

// The connectors of one selection share one display and one bus, opened when first asked for
// and kept by the ports that took them.
TEST(DesktopConnections, OneDisplayAndOneBusForEveryConnectorKeptByTheirTakers) {
  CORVANE_REQUIRE_WAYLAND();
  GMainContext* context = g_main_context_new();
  std::shared_ptr<WaylandDisplay> display;
  std::shared_ptr<GDBusConnection> bus;
  {
    helper::DesktopConnections connections(context);
    display = connections.wayland();
    ASSERT_TRUE(display);
    EXPECT_EQ(connections.wayland(), display);
    EXPECT_EQ(display->context(), context);
    bus = connections.sessionBus();
    ASSERT_TRUE(bus);
    EXPECT_EQ(connections.sessionBus(), bus);
    // A connection of its own, not GLib's, whose end never ends the process.
    GDBusConnection* glibs = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    EXPECT_NE(bus.get(), glibs);
    if (glibs) g_object_unref(glibs);
    EXPECT_FALSE(g_dbus_connection_get_exit_on_close(bus.get()));
  }
  EXPECT_TRUE(display->roundtrip());
  EXPECT_FALSE(g_dbus_connection_is_closed(bus.get()));
  display.reset();
  bus.reset();
  g_main_context_unref(context);
}

TEST(WaylandDisplayAbsent, NoCompositorGivesNoDisplay) {
  const char* before = std::getenv("WAYLAND_DISPLAY");
  const std::string saved = before ? before : "";
  ::setenv("WAYLAND_DISPLAY", "wayland-corvane-nobody-listens", 1);
  EXPECT_EQ(WaylandDisplay::connect(), nullptr);
  if (before) {
    ::setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
  } else {
    ::unsetenv("WAYLAND_DISPLAY");
  }
}

}  // namespace
}  // namespace corvane::testing
