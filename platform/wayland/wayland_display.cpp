/*
 * Ties a libwayland connection to a GLib main context and keeps the list of globals the compositor
 * announces. `connect` builds the object, whose constructor hooks up the registry listener and a
 * custom GSource, then makes one roundtrip so that `globals_` is filled before a caller sees it.
 * After that the loop drives the source through prepare, check and dispatch, which share the flags
 * in `DisplaySource`. Once `lost` is set it stays set, and `roundtrip` and `flush` then fail at
 * once.
 */
#include "platform/wayland/wayland_display.h"

#include <cstdlib>

#include <glib.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

namespace corvane::helper::wayland {
namespace {

// Reads and dispatches the connection's events from the main loop. Between `prepare` and
// `check` this thread holds the read intent libwayland asks of every reader, so that no event
// is read behind another reader's back; `check` always ends it.
struct DisplaySource {
  // Must come first: GLib passes a GSource pointer, which the callbacks cast to the whole struct.
  GSource base;
  wl_display* display;
  gpointer fdTag;
  bool reading;
  bool lost;
};

gboolean prepareSource(GSource* base, gint* timeout) {
  auto* source = reinterpret_cast<DisplaySource*>(base);
  *timeout = -1;
  if (source->lost) return FALSE;
  // GLib may prepare again without a check in between; a second read intent would be one more than
  // `check` ends.
  if (source->reading) return FALSE;
  // Events already queued are dispatched first; only an empty queue may be read into.
  if (wl_display_prepare_read(source->display) != 0) return TRUE;
  source->reading = true;
  // Requests must leave before the loop sleeps, or it could wait for answers to requests not yet
  // sent. EAGAIN means the socket is full: the rest stays queued for a later flush.
  if (wl_display_flush(source->display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(source->display);
    source->reading = false;
    source->lost = true;
  }
  return FALSE;
}

gboolean checkSource(GSource* base) {
  auto* source = reinterpret_cast<DisplaySource*>(base);
  if (!source->reading) return FALSE;
  source->reading = false;
  const GIOCondition events = g_source_query_unix_fd(base, source->fdTag);
  if (events & G_IO_IN) {
    // Reading ends the intent even when it fails, so no cancel follows. TRUE leads on to dispatch,
    // which removes the source if the connection is lost.
    if (wl_display_read_events(source->display) < 0) source->lost = true;
    return TRUE;
  }
  wl_display_cancel_read(source->display);
  if (events & (G_IO_ERR | G_IO_HUP)) source->lost = true;
  return FALSE;
}

gboolean dispatchSource(GSource* base, GSourceFunc, gpointer) {
  auto* source = reinterpret_cast<DisplaySource*>(base);
  if (source->lost) return G_SOURCE_REMOVE;
  if (wl_display_dispatch_pending(source->display) < 0) source->lost = true;
  // Sends the requests that event handlers have just queued.
  wl_display_flush(source->display);
  return source->lost ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void finalizeSource(GSource* base) {
  auto* source = reinterpret_cast<DisplaySource*>(base);
  if (source->reading) wl_display_cancel_read(source->display);
  source->reading = false;
}

GSourceFuncs kDisplayFuncs = {prepareSource,  checkSource, dispatchSource,
                              finalizeSource, nullptr,     nullptr};

}  // namespace

std::unique_ptr<WaylandDisplay> WaylandDisplay::connect(GMainContext* context) {
  // Without either, the library would still try a default socket name, and complain.
  if (!std::getenv("WAYLAND_DISPLAY") && !std::getenv("WAYLAND_SOCKET")) return nullptr;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  // From here `self` owns the display: a failed roundtrip disconnects it through the destructor.
  std::unique_ptr<WaylandDisplay> self(new WaylandDisplay(display, context));
  // The globals arrive in answer to the registry request.
  if (!self->roundtrip()) return nullptr;
  return self;
}

WaylandDisplay::WaylandDisplay(wl_display* display, GMainContext* context)
    : display_(display), context_(context ? context : g_main_context_default()) {
  g_main_context_ref(context_);
  // Static because libwayland keeps the pointer, not a copy of the listener.
  static const wl_registry_listener listener = {onGlobal, onGlobalRemove};
  registry_ = holdProxy(wl_display_get_registry(display_), wl_registry_destroy);
  wl_registry_add_listener(registry_.get(), &listener, this);

  source_ = g_source_new(&kDisplayFuncs, sizeof(DisplaySource));
  auto* source = reinterpret_cast<DisplaySource*>(source_);
  source->display = display_;
  source->reading = false;
  source->lost = false;
  source->fdTag = g_source_add_unix_fd(source_, wl_display_get_fd(display_),
                                       GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP));
  g_source_set_name(source_, "wayland display");
  g_source_attach(source_, context_);
}

WaylandDisplay::~WaylandDisplay() {
  // Source and registry go before the disconnect: the finalizer may still have to cancel a read on
  // the display, and a proxy needs its connection to be destroyed.
  g_source_destroy(source_);
  g_source_unref(source_);
  registry_.reset();
  wl_display_disconnect(display_);
  g_main_context_unref(context_);
}

void WaylandDisplay::onGlobal(void* self, wl_registry*, std::uint32_t name, const char* interface,
                              std::uint32_t version) {
  static_cast<WaylandDisplay*>(self)->globals_.push_back({name, interface, version});
}

void WaylandDisplay::onGlobalRemove(void* self, wl_registry*, std::uint32_t name) {
  auto& globals = static_cast<WaylandDisplay*>(self)->globals_;
  // Adding or erasing moves entries, so a pointer from `global` holds only until further events
  // are dispatched.
  std::erase_if(globals, [name](const Global& g) { return g.name == name; });
}

const WaylandDisplay::Global* WaylandDisplay::global(std::string_view interface) const {
  auto it = std::find_if(globals_.begin(), globals_.end(),
                         [&](const Global& g) { return g.interface == interface; });
  return it == globals_.end() ? nullptr : &*it;
}

void* WaylandDisplay::bind(const wl_interface& interface, std::uint32_t minVersion,
                           std::uint32_t maxVersion) {
  const Global* found = global(interface.name);
  if (!found || found->version < minVersion) return nullptr;
  // With 5 offered, `maxVersion` 3 and an interface description at 4, this binds version 3.
  const std::uint32_t version =
      std::min({found->version, maxVersion, static_cast<std::uint32_t>(interface.version)});
  return wl_registry_bind(registry_.get(), found->name, &interface, version);
}

bool WaylandDisplay::roundtrip() {
  if (lost()) return false;
  return wl_display_roundtrip(display_) >= 0;
}

bool WaylandDisplay::flush() {
  if (lost()) return false;
  return wl_display_flush(display_) >= 0 || errno == EAGAIN;
}

bool WaylandDisplay::lost() const {
  // A hang-up noticed by `checkSource` may set the source's flag alone, so both are asked.
  return wl_display_get_error(display_) != 0 ||
         reinterpret_cast<const DisplaySource*>(source_)->lost;
}

}  // namespace corvane::helper::wayland
