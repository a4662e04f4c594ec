/*
 * Runs a throwaway D-Bus system bus and a dbusmock process playing BlueZ, both kept in a temporary
 * directory, and steers them from the test by synchronous D-Bus calls. The constructor brings up
 * the bus first, then the mock unless the options leave it out. DBUS_SYSTEM_BUS_ADDRESS is what
 * joins the parts: it is set before the mock starts, and a program under test must be started
 * after that to land on the same bus. Commands to the mock go through one call helper that records
 * a failure in the running test, while the discovery state is read straight from the adapter's
 * properties. Destruction undoes the setup and puts the environment variable back.
 */
#include "tests/none/bluez/bluez_mock.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

// Handed to each spawned process as its environment, so a DBUS_SYSTEM_BUS_ADDRESS set earlier with
// setenv reaches the mock.
extern char** environ;

namespace corvane::testing {
namespace {

// The availability probe and the mock use the same interpreter, so a dbusmock module found by the
// first can be imported by the second.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kMockInterface = "org.bluez.GattMock";
// Applies separately to the bus accepting a connection and to the mock owning its name, so a full
// start can wait about twice this long.
constexpr double kStartSeconds = 15.0;

// Runs a command to its end with its output discarded; true only for a normal exit with status 0,
// so a missing program and a death by signal both count as failure. The arguments are taken by
// value because posix_spawnp wants mutable char pointers, which point into these strings.
bool succeeds(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts a command and leaves it running, returning its pid, or -1 if it could not be started. A
// pid says nothing about the program having come up, so callers poll for its service afterwards.
// The log is opened for appending, so a restarted mock adds to the output of the previous one.
pid_t spawn(std::vector<std::string> argv, const std::string& log) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added: descriptor 1 must already be the log when it is
  // copied onto 2.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

void stop(pid_t& pid) {
  // kill() gives 0 and -1 a wider meaning than one process, so a pid that was never set or is
  // already stopped must not reach it.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // Makes a second stop harmless and tells startDaemon that no mock is held.
  pid = -1;
}

// Polls `done` every 20 ms. The condition is tested before the deadline, so it runs at least once
// even with zero seconds; a call that blocks inside `done` can push the wait past the limit.
template <class F>
bool waitFor(double seconds, F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Returns a floating reference, which the "@as" in the caller's format string takes over. The
// array type is given up front, so an empty list still makes a valid empty array.
GVariant* addressArray(const std::vector<std::string>& texts) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& text : texts) g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

}  // namespace

bool bluezMockAvailable() {
  // Probed once per process; later calls reuse the answer without starting anything.
  static const bool available =
      succeeds({"dbus-daemon", "--version"}) && succeeds({kPython, "-c", "import dbusmock"});
  return available;
}

// Failures do not throw: they leave ready_ false and a reason in failure_, which a test must check
// before using the mock.
BluezMock::BluezMock(Options options) {
  char pattern[] = "/tmp/bluez-mock-XXXXXX";
  if (!::mkdtemp(pattern)) {
    failure_ = "no temporary directory";
    return;
  }
  dir_ = pattern;
  // The bus has to come first, since the mock connects to it. With `daemon` false the bus alone is
  // enough to be ready, and startDaemon can add the mock later.
  ready_ = startBus(options.denyObjectManager) && (!options.daemon || startMock());
}

bool BluezMock::startDaemon() {
  // A mock is started only when none is held; the bus and its connection stay up between
  // stopDaemon and this call.
  ready_ = mockPid_ <= 0 && startMock();
  return ready_;
}

void BluezMock::stopDaemon() {
  // A process halted by SIGSTOP does not act on SIGTERM until it is continued, so without this the
  // waitpid in stop() would block for good on a hung mock.
  hangDaemon(false);
  stop(mockPid_);
}

void BluezMock::hangDaemon(bool hung) {
  // SIGSTOP freezes the mock without closing its bus connection, so org.bluez keeps its owner and
  // callers meet silence instead of a missing service.
  if (mockPid_ > 0) ::kill(mockPid_, hung ? SIGSTOP : SIGCONT);
}

BluezMock::~BluezMock() {
  // The connection is closed while the bus still runs, then the mock is stopped, and the bus goes
  // last.
  if (bus_) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  stopDaemon();
  stop(busPid_);
  // An optional keeps "was not set" apart from "was set to an empty value", so the variable is
  // either restored or removed.
  if (previousAddress_)
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previousAddress_->c_str(), 1);
  else
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

namespace {
// The session bus's own policy, with BlueZ's object manager denied when asked.
std::string busConfig(const std::string& address, bool denyObjectManager) {
  std::string config =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig><type>session</type><listen>" +
      address +
      "</listen><auth>EXTERNAL</auth>"
      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
      "<allow eavesdrop=\"true\"/><allow own=\"*\"/>";
  // In a bus policy the last matching rule wins, so the deny must follow the general allow. It
  // names one interface only: other calls to org.bluez, including those that steer the mock, still
  // pass.
  if (denyObjectManager)
    config +=
        "<deny send_destination=\"org.bluez\" "
        "send_interface=\"org.freedesktop.DBus.ObjectManager\"/>";
  return config + "</policy></busconfig>\n";
}
}  // namespace

bool BluezMock::startBus(bool denyObjectManager) {
  std::string address = "unix:path=" + dir_ + "/bus";
  std::string configPath = dir_ + "/bus.conf";
  if (FILE* file = std::fopen(configPath.c_str(), "w")) {
    std::fputs(busConfig(address, denyObjectManager).c_str(), file);
    std::fclose(file);
  }
  // With --nofork the daemon stays the spawned child, so busPid_ is the process that stop() must
  // signal and reap.
  busPid_ = spawn({"dbus-daemon", "--config-file=" + configPath, "--nofork", "--nopidfile"},
                  dir_ + "/bus.log");
  if (busPid_ <= 0) {
    failure_ = "dbus-daemon did not start";
    return false;
  }
  // Saved before the overwrite below; an unset variable leaves previousAddress_ empty, and the
  // destructor then unsets it.
  if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) previousAddress_ = previous;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  // The second flag makes GDBus send the bus its Hello message, without which the daemon would not
  // accept further calls on the connection.
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  // The daemon creates its socket some time after it is spawned, so early attempts fail and are
  // simply repeated.
  bool up = waitFor(kStartSeconds, [&] {
    bus_ =
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    return bus_ != nullptr;
  });
  if (!up) failure_ = "the private bus did not answer";
  return up;
}

bool BluezMock::startMock() {
  mockPid_ = spawn({kPython, "-m", "dbusmock", "--system", "-t", "bluez5"}, dir_ + "/mock.log");
  // Waits for the name org.bluez on the bus, because a running process may not have claimed it
  // yet. The question goes to the bus itself, and a call that fails counts as "not yet".
  bool owned = mockPid_ > 0 && waitFor(kStartSeconds, [&] {
                 GVariant* reply = g_dbus_connection_call_sync(
                     bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "NameHasOwner", g_variant_new("(s)", "org.bluez"), G_VARIANT_TYPE("(b)"),
                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
                 gboolean has = FALSE;
                 if (reply) {
                   g_variant_get(reply, "(b)", &has);
                   g_variant_unref(reply);
                 }
                 return has == TRUE;
               });
  if (!owned) {
    failure_ = "dbusmock did not take org.bluez";
    return false;
  }
  GVariantBuilder none;
  g_variant_builder_init(&none, G_VARIANT_TYPE_VARDICT);
  // Loads the GATT template into the running mock; the kMockInterface methods are called only
  // after this step.
  GVariant* loaded = call("org.freedesktop.DBus.Mock", "AddTemplate",
                          g_variant_new("(sa{sv})", BLUEZ_GATT_TEMPLATE, &none));
  if (!loaded) return false;
  g_variant_unref(loaded);
  addAdapter(kAdapter);
  // addAdapter returns nothing, so a failure inside it shows only through the text that call()
  // leaves in failure_.
  return failure_.empty();
}

// Sends one method call to the mock's root object and waits up to 10 s. The caller owns the reply
// and must unref it. On an error it returns null, keeps the message in failure_ and marks the
// current test failed without ending it.
GVariant* BluezMock::call(const char* interface, const char* method, GVariant* parameters) {
  if (!bus_) {
    // Parameters arrive floating and the D-Bus call would normally consume them; with no
    // connection they have to be sunk and released here.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, "org.bluez", "/", interface, method, parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!reply) {
    failure_ = std::string(method) + ": " + (error ? error->message : "?");
    ADD_FAILURE() << "mock call " << failure_;
    g_clear_error(&error);
  }
  return reply;
}

void BluezMock::addAdapter(const std::string& name) {
  if (GVariant* reply =
          call("org.bluez.Mock", "AddAdapter", g_variant_new("(ss)", name.c_str(), "corvane")))
    g_variant_unref(reply);
  if (GVariant* reply = call(kMockInterface, "UseSessions", g_variant_new("(s)", name.c_str())))
    g_variant_unref(reply);
}

void BluezMock::removeAdapter(const std::string& name) {
  if (GVariant* reply =
          call("org.bluez.Mock", "RemoveAdapterWithDevices", g_variant_new("(s)", name.c_str())))
    g_variant_unref(reply);
}

// Packs the whole layout into one message. A service with three characteristics becomes one (uuid,
// array) pair whose array holds three (uuid, flags) pairs.
void BluezMock::addRecorder(const std::string& address, const std::string& name,
                            const std::vector<std::string>& advertised,
                            const std::vector<MockService>& services) {
  GVariantBuilder offered;
  g_variant_builder_init(&offered, G_VARIANT_TYPE("a(sa(sas))"));
  for (const auto& service : services) {
    GVariantBuilder characteristics;
    g_variant_builder_init(&characteristics, G_VARIANT_TYPE("a(sas)"));
    for (const auto& c : service.characteristics)
      g_variant_builder_add(&characteristics, "(s@as)", c.uuid.c_str(), addressArray(c.flags));
    // Passing the inner builder by pointer closes it, so its characteristics must be complete by
    // now and each service needs a fresh builder.
    g_variant_builder_add(&offered, "(sa(sas))", service.uuid.c_str(), &characteristics);
  }
  // In the format, "@as" takes a ready-made GVariant while the last array takes a pointer to its
  // builder; the arguments must match that difference.
  if (GVariant* reply = call(kMockInterface, "AddRecorder",
                             g_variant_new("(sss@asa(sa(sas)))", kAdapter, address.c_str(),
                                           name.c_str(), addressArray(advertised), &offered)))
    g_variant_unref(reply);
}

namespace {
// Takes over the reply and releases it. Null reads as false, so a failed call looks like a "no"
// here, but call() has already failed the test.
bool booleanOf(GVariant* reply) {
  if (!reply) return false;
  gboolean value = FALSE;
  g_variant_get(reply, "(b)", &value);
  g_variant_unref(reply);
  return value == TRUE;
}
// Releases the reply as booleanOf does, with null counted as 0. The guint32 must stay as wide as
// the "u" that g_variant_get writes.
unsigned countOf(GVariant* reply) {
  if (!reply) return 0;
  guint32 value = 0;
  g_variant_get(reply, "(u)", &value);
  g_variant_unref(reply);
  return value;
}
void drop(GVariant* reply) {
  if (reply) g_variant_unref(reply);
}
}  // namespace

bool BluezMock::advertise(const std::string& address) {
  return booleanOf(call(kMockInterface, "Advertise", g_variant_new("(s)", address.c_str())));
}

bool BluezMock::advertiseName(const std::string& address, const std::string& name) {
  return booleanOf(
      call(kMockInterface, "AdvertiseName", g_variant_new("(ss)", address.c_str(), name.c_str())));
}

void BluezMock::setConnectFailure(const std::string& address, const std::string& message) {
  drop(call(kMockInterface, "SetConnectFailure",
            g_variant_new("(ss)", address.c_str(), message.c_str())));
}

void BluezMock::setInRange(const std::string& address, bool inRange) {
  drop(call(kMockInterface, "SetInRange", g_variant_new("(sb)", address.c_str(), inRange)));
}

void BluezMock::goAway(const std::string& address) {
  drop(call(kMockInterface, "GoAway", g_variant_new("(s)", address.c_str())));
}

void BluezMock::forget(const std::string& address) {
  drop(call(kMockInterface, "Forget", g_variant_new("(s)", address.c_str())));
}

bool BluezMock::connected(const std::string& address) {
  return booleanOf(call(kMockInterface, "IsConnected", g_variant_new("(s)", address.c_str())));
}

unsigned BluezMock::attempts(const std::string& address) {
  return countOf(call(kMockInterface, "Attempts", g_variant_new("(s)", address.c_str())));
}

bool BluezMock::notify(const std::string& address, const std::string& uuid,
                       const std::vector<std::uint8_t>& value) {
  // Copies the bytes into a floating variant that "@ay" then consumes. An empty value is
  // legitimate and is sent as an empty array.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
  return booleanOf(call(kMockInterface, "Notify",
                        g_variant_new("(ss@ay)", address.c_str(), uuid.c_str(), bytes)));
}

void BluezMock::stream(const std::string& address, const std::string& uuid, unsigned count,
                       unsigned perSecond) {
  drop(call(kMockInterface, "Stream",
            g_variant_new("(ssuu)", address.c_str(), uuid.c_str(), count, perSecond)));
}

void BluezMock::holdWrites(const std::string& address, bool hold) {
  drop(call(kMockInterface, "HoldWrites", g_variant_new("(sb)", address.c_str(), hold)));
}

// Returns how many held writes were answered. A program that sends its next write only after an
// answer needs repeated calls: three queued writes may come out as 1, 1 and 1.
unsigned BluezMock::releaseWrites(const std::string& address) {
  return countOf(call(kMockInterface, "ReleaseWrites", g_variant_new("(s)", address.c_str())));
}

std::vector<std::vector<std::uint8_t>> BluezMock::written(const std::string& address) {
  std::vector<std::vector<std::uint8_t>> values;
  GVariant* reply = call(kMockInterface, "Written", g_variant_new("(s)", address.c_str()));
  if (!reply) return values;
  // The reply is a tuple; its first child is the list of written values.
  GVariant* list = g_variant_get_child_value(reply, 0);
  for (gsize i = 0; i < g_variant_n_children(list); ++i) {
    GVariant* item = g_variant_get_child_value(list, i);
    gsize size = 0;
    auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(item, &size, 1));
    // The bytes belong to `item`, so they are copied before it is released. Writes of 0a, 0b0c and
    // nothing come back as {0x0A}, {0x0B, 0x0C} and an empty vector, in the list's order.
    values.emplace_back(data, data + size);
    g_variant_unref(item);
  }
  g_variant_unref(list);
  g_variant_unref(reply);
  return values;
}

void BluezMock::setPowered(bool powered) {
  drop(call(kMockInterface, "SetPowered", g_variant_new("(sb)", kAdapter, powered)));
}

void BluezMock::setPowerState(const std::string& state) {
  drop(call(kMockInterface, "SetPowerState", g_variant_new("(ss)", kAdapter, state.c_str())));
}

void BluezMock::refuseDiscovery(const std::string& errorName) {
  drop(call(kMockInterface, "RefuseDiscovery", g_variant_new("(ss)", kAdapter, errorName.c_str())));
}

bool BluezMock::radioBusy() {
  return booleanOf(call(kMockInterface, "RadioBusy", nullptr));
}

// Reads the property directly instead of through call(), so a failed read gives false without
// failing the test, which suits repeated polling.
bool BluezMock::discovering() {
  if (!bus_) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.bluez", (std::string("/org/bluez/") + kAdapter).c_str(),
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.bluez.Adapter1", "Discovering"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return false;
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  // The property arrives boxed in a variant of any type, so the type is checked before the boolean
  // is read.
  bool on = g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  g_variant_unref(inner);
  g_variant_unref(reply);
  return on;
}

// Gives the "Transport" entry of the adapter's discovery filter, or an empty string when the read
// fails or the entry is absent.
std::string BluezMock::discoveryTransport() {
  if (!bus_) return {};
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.bluez", (std::string("/org/bluez/") + kAdapter).c_str(),
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.bluez.Adapter1", "DiscoveryFilter"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return {};
  GVariant* filter = nullptr;
  g_variant_get(reply, "(v)", &filter);
  std::string transport;
  // "&s" lends a pointer into `filter`, so the text has to be copied into `transport` before the
  // unref below.
  const gchar* text = nullptr;
  if (g_variant_is_of_type(filter, G_VARIANT_TYPE_VARDICT) &&
      g_variant_lookup(filter, "Transport", "&s", &text))
    transport = text;
  g_variant_unref(filter);
  g_variant_unref(reply);
  return transport;
}

// Returns at once if the adapter is already in the wanted state; false means the state was not
// seen before the time ran out.
bool BluezMock::waitDiscovering(bool on, double seconds) {
  return waitFor(seconds, [&] { return discovering() == on; });
}

}  // namespace corvane::testing
