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
  std::shared_ptr<helper::x11::MainDisplay> main =
      std::make_shared<helper::x11::MainDisplay>(helper::x11::X11Display::open(), nullptr);
  std::shared_ptr<helper::linuxdesktop::PostedKeys> posted =
      std::make_shared<helper::linuxdesktop::PostedKeys>();
  helper::x11::X11EventTap tap{main, posted};
  helper::x11::X11KeySynthesis keys{main, posted};
};

}  // namespace corvane::testing
