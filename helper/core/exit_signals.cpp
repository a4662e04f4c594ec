#include "helper/core/exit_signals.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace corvane::helper {

ExitSignals::ExitSignals(GMainContext* context, std::function<void()> onExit)
    : onExit_(std::move(onExit)), context_(context) {
  for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) std::signal(stop, SIG_IGN);
  for (int ending : {SIGTERM, SIGINT, SIGHUP}) {
    GSource* source = g_unix_signal_source_new(ending);
    g_source_set_callback(source, &ExitSignals::dispatch, this, nullptr);
    sources_.push_back(g_source_attach(source, context_));
    g_source_unref(source);
  }
}

ExitSignals::~ExitSignals() {
  for (unsigned id : sources_) {
    if (GSource* source = g_main_context_find_source_by_id(context_, id)) g_source_destroy(source);
  }
}

int ExitSignals::dispatch(void* self) {
  static_cast<ExitSignals*>(self)->onExit_();
  return G_SOURCE_CONTINUE;
}

}  // namespace corvane::helper
