/*
 * Ties a clipboard backend and a test peer to one GLib context, which the peer's waits pump.
 */
#include "tests/x11/clipboard_backend.h"

namespace corvane::testing {

using helper::x11::MainDisplay;
using helper::x11::X11Clipboard;
using helper::x11::X11Display;

X11ClipboardBackend::X11ClipboardBackend() : context_(g_main_context_new()) {
  main_ = std::make_shared<MainDisplay>(X11Display::open(), context_);
  clipboard_ = X11Clipboard::create(main_);
  peer_ = newPeer();
}

X11ClipboardBackend::~X11ClipboardBackend() {
  // Undoes the constructor in reverse, so the context outlives its users.
  peer_.reset();
  clipboard_.reset();
  main_.reset();
  g_main_context_unref(context_);
}

void X11ClipboardBackend::pump() {
  // FALSE keeps this from blocking once nothing is ready.
  while (g_main_context_iteration(context_, FALSE)) {
  }
}

}  // namespace corvane::testing
