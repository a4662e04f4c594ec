#pragma once

// Typing into the test desktop as a user would, through `xdotool type`.
//
// The test server's keyboard has only the US letters. For other characters xdotool rebinds a
// spare key for each keystroke and unbinds it at once, and an application that reads the key
// map after the unbinding sees a different key or none. So a test first puts the characters it
// types on spare keys of its own (`ExtraKeysyms`) and keeps them there until the application has
// read the keys.

#include <memory>
#include <set>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace corvane::testing {

class ExtraKeysyms {
 public:
  // Opens its own connection to the display.
  ExtraKeysyms();
  // Unbinds every key it bound.
  ~ExtraKeysyms();
  ExtraKeysyms(const ExtraKeysyms&) = delete;
  ExtraKeysyms& operator=(const ExtraKeysyms&) = delete;

  // Binds each character of `utf8` that no key produces yet to a spare key (a cased letter with
  // its capital on the shifted level); false when the display or the spare keys ran out.
  bool add(std::string_view utf8);

 private:
  struct CloseDisplay {
    void operator()(_XDisplay* display) const;
  };
  bool bind(unsigned long keysym, unsigned long shifted);
  std::unique_ptr<_XDisplay, CloseDisplay> display_;
  std::vector<unsigned char> boundCodes_;
  std::set<unsigned long> boundKeysyms_;
};

// Types `utf8` into the focused window with `xdotool type --delay 1`, a line feed as the
// Return key; true when xdotool succeeded.
bool typeWithXdotool(std::string_view utf8);

}  // namespace corvane::testing
