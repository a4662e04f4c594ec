#pragma once

#include <memory>

typedef struct _GCancellable GCancellable;

namespace corvane::helper::linuxdesktop {

// Whether the login session is locked, as logind (the session's LockedHint) and the desktop's
// screensaver (org.freedesktop.ScreenSaver or org.gnome.ScreenSaver, GetActive) say. Main
// context only. Each look answers with what the services said to the previous one and asks
// them again without waiting, so a slow or absent service never holds the caller.
class SessionLock {
 public:
  SessionLock();
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  bool locked();

  struct Answers;

 private:
  std::shared_ptr<Answers> answers_;
  GCancellable* cancellable_;
};

}  // namespace corvane::helper::linuxdesktop
