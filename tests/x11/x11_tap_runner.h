#pragma once

#include <memory>

#include "platform/linux/posted_keys.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_event_tap.h"
#include "platform/x11/x11_key_synthesis.h"
#include "tests/support/tap_runner.h"

namespace corvane::testing {

// The X11 keyboard backend as the linux connector builds it, on the test's own connection.
struct X11Keys {
  std::shared_ptr<helper::linuxdesktop::MainDisplay> main =
      std::make_shared<helper::linuxdesktop::MainDisplay>(helper::linuxdesktop::X11Display::open(),
                                                          nullptr);
  std::shared_ptr<helper::linuxdesktop::PostedKeys> posted =
      std::make_shared<helper::linuxdesktop::PostedKeys>();
  helper::linuxdesktop::X11EventTap tap{main, posted};
  helper::linuxdesktop::X11KeySynthesis keys{main, posted};
};

}  // namespace corvane::testing
