#include "tests/x11/typing.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace corvane::testing {
namespace {

constexpr int kLevels = 2;  // plain and shifted
constexpr auto kXdotoolTimeout = std::chrono::seconds(30);

// The keysym of a character: Latin-1 keysyms equal their code points, every other character
// has the Unicode keysym range.
KeySym keysymOf(UChar32 c) {
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<KeySym>(c);
  return 0x01000000 | static_cast<KeySym>(c);
}

// The highest key code that produces nothing; 0 when none is left. Asks the server, so keys
// bound a moment ago are seen as taken.
KeyCode spareKeycode(Display* display) {
  int min = 0;
  int max = 0;
  XDisplayKeycodes(display, &min, &max);
  int perKeycode = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &perKeycode);
  if (!map) return 0;
  KeyCode found = 0;
  for (int code = max; code >= min && !found; --code) {
    bool empty = true;
    for (int level = 0; level < perKeycode; ++level) {
      if (map[(code - min) * perKeycode + level] != NoSymbol) empty = false;
    }
    if (empty) found = static_cast<KeyCode>(code);
  }
  XFree(map);
  return found;
}

std::optional<int> waitChild(pid_t pid, std::chrono::steady_clock::duration timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

void ExtraKeysyms::CloseDisplay::operator()(_XDisplay* display) const {
  XCloseDisplay(display);
}

ExtraKeysyms::ExtraKeysyms() : display_(XOpenDisplay(nullptr)) {}

ExtraKeysyms::~ExtraKeysyms() {
  if (!display_) return;
  KeySym nothing[kLevels] = {NoSymbol, NoSymbol};
  for (KeyCode code : boundCodes_)
    XChangeKeyboardMapping(display_.get(), code, kLevels, nothing, 1);
  XSync(display_.get(), False);
}

bool ExtraKeysyms::add(std::string_view utf8) {
  if (!display_) return false;
  int32_t i = 0;
  const auto length = static_cast<int32_t>(utf8.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), i, length, c);
    if (c < 0) return false;
    if (c < 0x80) continue;  // on the US keyboard; xdotool types controls as their keys
    KeySym sym = keysymOf(c);
    // Xlib caches the key map, so keys bound here are looked up in our own record.
    if (boundKeysyms_.contains(sym) || XKeysymToKeycode(display_.get(), sym) != 0) continue;
    if (!bind(keysymOf(u_tolower(c)), keysymOf(u_toupper(c)))) return false;
  }
  XSync(display_.get(), False);
  return true;
}

bool ExtraKeysyms::bind(unsigned long keysym, unsigned long shifted) {
  KeyCode code = spareKeycode(display_.get());
  if (code == 0) return false;
  KeySym levels[kLevels] = {keysym, shifted};
  XChangeKeyboardMapping(display_.get(), code, kLevels, levels, 1);
  boundCodes_.push_back(code);
  boundKeysyms_.insert(keysym);
  boundKeysyms_.insert(shifted);
  return true;
}

bool typeWithXdotool(std::string_view utf8) {
  std::string text(utf8);
  // xdotool types a line feed as the Linefeed key, which text widgets ignore; a user presses
  // Return.
  std::replace(text.begin(), text.end(), '\n', '\r');
  const char* argv[] = {"xdotool", "type", "--delay", "1", "--", text.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return false;
  }
  auto status = waitChild(pid, kXdotoolTimeout);
  return status && *status == 0;
}

}  // namespace corvane::testing
