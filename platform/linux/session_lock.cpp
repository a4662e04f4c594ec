#include "platform/linux/session_lock.h"

#include <gio/gio.h>

#include <array>

namespace corvane::helper::linuxdesktop {

struct SessionLock::Answers {
  // One per question below; true while that service says locked.
  std::array<bool, 3> locked{};
  // A bus that could not be reached is not tried again: reaching an absent session bus may
  // mean starting a bus of its own each time.
  bool systemBusAbsent = false;
  bool sessionBusAbsent = false;
};

namespace {

struct Question {
  GBusType bus;
  const char* name;
  const char* path;
  const char* interface;
  const char* method;
  bool property;  // the boolean property LockedHint, else a method answering (b)
};

constexpr Question kQuestions[] = {
    {G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
     "org.freedesktop.DBus.Properties", "Get", true},
    {G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
     "org.freedesktop.ScreenSaver", "GetActive", false},
    {G_BUS_TYPE_SESSION, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver",
     "GetActive", false},
};
constexpr int kTimeoutMs = 1000;

struct Pending {
  std::weak_ptr<SessionLock::Answers> answers;
  std::size_t index;
};

bool lockedIn(GVariant* reply, bool property) {
  if (!property) {
    gboolean active = FALSE;
    g_variant_get(reply, "(b)", &active);
    return active;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  bool locked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  return locked;
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  auto answers = pending->answers.lock();
  const Question& question = kQuestions[pending->index];
  if (answers) answers->locked[pending->index] = reply && lockedIn(reply, question.property);
  if (reply) g_variant_unref(reply);
}

void ask(std::size_t index, const std::shared_ptr<SessionLock::Answers>& answers,
         GCancellable* cancellable) {
  const Question& question = kQuestions[index];
  bool& absent =
      question.bus == G_BUS_TYPE_SYSTEM ? answers->systemBusAbsent : answers->sessionBusAbsent;
  if (absent) return;
  // The bus connections are the process's shared ones, kept once made.
  GDBusConnection* bus = g_bus_get_sync(question.bus, nullptr, nullptr);
  if (!bus) {
    absent = true;
    return;
  }
  GVariant* parameters = question.property
                             ? g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint")
                             : nullptr;
  const GVariantType* replyType = question.property ? G_VARIANT_TYPE("(v)") : G_VARIANT_TYPE("(b)");
  g_dbus_connection_call(bus, question.name, question.path, question.interface, question.method,
                         parameters, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs,
                         cancellable, answered, new Pending{answers, index});
  g_object_unref(bus);
}

}  // namespace

SessionLock::SessionLock()
    : answers_(std::make_shared<Answers>()), cancellable_(g_cancellable_new()) {}

SessionLock::~SessionLock() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
}

bool SessionLock::locked() {
  Answers last = *answers_;
  for (std::size_t index = 0; index < std::size(kQuestions); ++index)
    ask(index, answers_, cancellable_);
  for (bool locked : last.locked)
    if (locked) return true;
  return false;
}

}  // namespace corvane::helper::linuxdesktop
