// The X11 keyboard tap: its connections and the key state queries.
#include "platform/x11/x11_event_tap.h"

#include "platform/linux/key_layout.h"
#include "platform/x11/x11_key_state.h"
#include "platform/x11/x11_paste_keystroke.h"
#include "platform/x11/x11_tap_connection.h"

namespace corvane::helper::x11 {
namespace {

// The tap's connection to the X server, registering the keys to swallow as passive grabs.
class X11TapLink final : public linuxdesktop::TapConnection {
 public:
  X11TapLink(X11EventTap& port, std::unique_ptr<X11TapConnection> connection)
      : port_(port), connection_(std::move(connection)) {}
  int fd() const override { return connection_->fd(); }
  bool queued() const override { return connection_->queued(); }
  bool process() override { return connection_->process(); }
  void registerKeys() override {
    connection_->grab(port_.swallowedKeys(),
                      [this](std::int64_t keyCode) { port_.grabRefused(keyCode); });
  }

 private:
  X11EventTap& port_;
  std::unique_ptr<X11TapConnection> connection_;
};

}  // namespace

X11EventTap::X11EventTap(std::shared_ptr<MainDisplay> main,
                         std::shared_ptr<linuxdesktop::PostedKeys> posted)
    : main_(std::move(main)), posted_(std::move(posted)) {}

std::unique_ptr<linuxdesktop::TapConnection> X11EventTap::openConnection(KeyHandler key,
                                                                         Enabled enabled) {
  auto connection =
      X11TapConnection::open(std::move(key), std::move(enabled), posted_,
                             [this](std::shared_ptr<const linuxdesktop::KeyLayout> layout) {
                               layoutRead(std::move(layout));
                             });
  if (!connection) return nullptr;
  return std::make_unique<X11TapLink>(*this, std::move(connection));
}

bool X11EventTap::mayWatchKeyboard() {
  return main_->get() != nullptr;
}

// One key state per session on X11: the server's, which XTEST keys are part of. A code held
// by several keys (Control on Caps Lock and on Control) is down while any of them is.
bool X11EventTap::keyState(KeyStateSource, std::uint16_t keyCode) {
  X11Display* display = main_->get();
  if (!display) return false;
  linuxdesktop::XKeySet keys = readKeyLayout(display->get()).xKeyCodesOf(keyCode);
  return (keysDown(display->get()) & keys).any();
}

std::uint64_t X11EventTap::flagsState(KeyStateSource source) {
  X11Display* display = main_->get();
  if (!display) return 0;
  linuxdesktop::KeyLayout layout = readKeyLayout(display->get());
  return source == KeyStateSource::hardware ? hardwareFlags(display->get(), layout)
                                            : sessionFlags(display->get(), layout);
}

// Secure input is another client's keyboard grab (a locked screen, a password prompt) or a
// locked session. No client can hide its keys from raw events, so the tap itself withholds
// them meanwhile, as a system with secure input does.
bool X11EventTap::secureInputEnabled() {
  X11Display* display = main_->get();
  bool grabbed = display && keyboardGrabbedByAnother(display->get(), display->root());
  bool secure = sessionLock_.locked() || grabbed;
  secure_ = secure;
  return secure;
}

void X11EventTap::setSwallowedKeys(const std::set<std::int64_t>& keyCodes) {
  {
    std::lock_guard guard(mutex_);
    swallowed_ = keyCodes;
  }
  requestRegistration();
}

Keystroke X11EventTap::pasteKeystroke() {
  return focusedPasteKeystroke(*main_);
}

// The tap's copy of the keymap answers without a round trip; before the tap has read one,
// every key may be the one.
bool X11EventTap::mayBePasteKey(std::int64_t keyCode) {
  std::lock_guard guard(mutex_);
  return !layout_ || layout_->mayBePasteKey(keyCode);
}

void X11EventTap::layoutRead(std::shared_ptr<const linuxdesktop::KeyLayout> layout) {
  std::lock_guard guard(mutex_);
  layout_ = std::move(layout);
}

std::set<std::int64_t> X11EventTap::swallowedKeys() {
  std::lock_guard guard(mutex_);
  return swallowed_;
}

// Kept for good: the service tells each key once, whenever it asks.
void X11EventTap::grabRefused(std::int64_t keyCode) {
  std::lock_guard guard(mutex_);
  refused_.insert(keyCode);
}

std::set<std::int64_t> X11EventTap::refusedSwallowedKeys() {
  std::lock_guard guard(mutex_);
  return refused_;
}

}  // namespace corvane::helper::x11
