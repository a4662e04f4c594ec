#pragma once

// What the key synthesis sessions of the Wayland desktops share: a native Wayland GTK entry as
// the application the keys type into, and the service's lazy offer on the clipboard.

#include <memory>
#include <string>

#include "helper/paste/pasteboard.h"
#include "tests/contract/pasteboard_contract.h"
#include "tests/support/wayland/wayland_clients.h"

namespace corvane::testing {

class WaylandEntry {
 public:
  // Once it says it has the keyboard focus.
  bool start() {
    app_ = startFocused({"python3", WAYLAND_ENTRY_APP}, {"GDK_BACKEND=wayland"}, said_);
    return app_ != nullptr;
  }
  bool shows(const std::string& text) { return app_ && app_->waitForLine(nullptr, "text:" + text); }
  std::string said() const { return app_ ? app_->said() : said_; }

 private:
  std::string said_;
  std::unique_ptr<RunningClient> app_;
};

// `text` promised on `pasteboard` as the paste service offers it; null when refused.
inline std::shared_ptr<CountingProvider> offerLazily(helper::Pasteboard& pasteboard,
                                                     const std::string& text) {
  auto provider = std::make_shared<CountingProvider>(text);
  return offer(pasteboard, provider) ? provider : nullptr;
}

}  // namespace corvane::testing
