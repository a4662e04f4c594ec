#pragma once

// The X11 clipboard backend on a connection of its own, run by a GLib context of the test's,
// with a peer application whose waits run that context so the backend can answer it.

#include <glib.h>

#include <memory>

#include "platform/x11/x11_clipboard.h"
#include "tests/x11/clipboard_peer.h"

namespace corvane::testing {

class X11ClipboardBackend {
 public:
  X11ClipboardBackend();
  ~X11ClipboardBackend();
  X11ClipboardBackend(const X11ClipboardBackend&) = delete;
  X11ClipboardBackend& operator=(const X11ClipboardBackend&) = delete;

  // Runs what the backend's connection has received, as the main loop would.
  void pump();
  helper::x11::X11Clipboard& clipboard() { return *clipboard_; }
  helper::x11::MainDisplay& display() { return *main_; }
  ClipboardPeer& peer() { return *peer_; }
  // Another application, for tests that need two.
  std::unique_ptr<ClipboardPeer> newPeer() {
    return std::make_unique<ClipboardPeer>([this] { pump(); });
  }

 private:
  GMainContext* context_;
  std::shared_ptr<helper::x11::MainDisplay> main_;
  std::unique_ptr<helper::x11::X11Clipboard> clipboard_;
  std::unique_ptr<ClipboardPeer> peer_;
};

}  // namespace corvane::testing
