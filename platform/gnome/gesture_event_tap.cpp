#include "platform/gnome/gesture_event_tap.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <string_view>

#include "platform/gnome/gesture_channel.h"

namespace corvane::helper::gnome {
namespace {

// How long a client that connected may take to send its line.
constexpr int kRequestWaitMs = 200;

// The whole line within the wait, however the client cuts it: the tap thread waits meanwhile.
std::optional<std::string> readRequest(int fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kRequestWaitMs);
  std::string line;
  char buffer[gesture::maxLineBytes];
  while (line.size() < gesture::maxLineBytes) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(n));
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

void answer(int fd, std::string_view text) {
  const std::string line = std::string(text) + "\n";
  // A client gone already misses its answer; nothing else to do.
  [[maybe_unused]] auto written = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

// The key a request names: "tap" is the lowest configured shortcut key, "tap CODE" that one.
std::optional<std::int64_t> requestedKey(std::string_view request,
                                         const std::set<std::int64_t>& shortcuts) {
  if (request == gesture::tapRequest) {
    if (shortcuts.empty()) return std::nullopt;
    return *shortcuts.begin();
  }
  const std::string prefix = std::string(gesture::tapRequest) + " ";
  if (request.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::int64_t code = -1;
  const auto digits = request.substr(prefix.size());
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (error != std::errc() || end != digits.data() + digits.size() || !shortcuts.count(code))
    return std::nullopt;
  return code;
}

class GestureConnection final : public linuxdesktop::TapConnection {
 public:
  GestureConnection(GestureEventTap& port, int socket,
                    linuxdesktop::ThreadedEventTap::KeyHandler key,
                    linuxdesktop::ThreadedEventTap::Enabled enabled)
      : port_(port), socket_(socket), key_(std::move(key)), enabled_(std::move(enabled)) {}

  int fd() const override { return socket_; }
  void registerKeys() override {}
  bool process() override {
    while (true) {
      FileDescriptor client(::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC));
      if (client.get() < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      // Another user's process may not press this user's shortcuts.
      if (peerIsThisUser(client.get())) serve(client.get());
    }
  }

 private:
  void serve(int client) {
    auto request = readRequest(client);
    if (!request) return answer(client, gesture::badRequest);
    if (request->rfind(gesture::tapRequest, 0) != 0) return answer(client, gesture::badRequest);
    if (!enabled_()) return answer(client, gesture::tapOff);
    auto key = requestedKey(*request, port_.shortcutKeys());
    if (!key) return answer(client, gesture::noShortcut);
    tap(*key);
    answer(client, gesture::delivered);
  }

  // A press and a release, as the key would send them.
  void tap(std::int64_t keyCode) {
    const auto code = static_cast<std::uint16_t>(keyCode);
    if (auto modifier = linuxdesktop::modifierFlagsOf(code)) {
      key_({KeyEventKind::modifierChanged, keyCode, modifier->independent | modifier->device});
      key_({KeyEventKind::modifierChanged, keyCode, 0});
      return;
    }
    key_({KeyEventKind::keyDown, keyCode, 0});
    key_({KeyEventKind::keyUp, keyCode, 0});
  }

  GestureEventTap& port_;
  int socket_;
  linuxdesktop::ThreadedEventTap::KeyHandler key_;
  linuxdesktop::ThreadedEventTap::Enabled enabled_;
};

}  // namespace

std::unique_ptr<GestureEventTap> GestureEventTap::listen(linuxdesktop::KeyLayout layout) {
  auto path = gestureSocketPath(true);
  sockaddr_un address{};
  if (!path || path->size() >= sizeof address.sun_path) return nullptr;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // Owned from here on: the tap closes it, and removes the name once it is bound.
  std::unique_ptr<GestureEventTap> tap(new GestureEventTap(fd, *path, std::move(layout)));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
  // A helper that died left its socket; the newest helper takes the name over.
  ::unlink(path->c_str());
  // The folder keeps others out meanwhile (the process's umask is not changed: threads run).
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
  struct stat bound {};
  if (::lstat(path->c_str(), &bound) == 0) tap->bound_ = SocketFile{bound.st_dev, bound.st_ino};
  if (::chmod(path->c_str(), 0600) != 0 || ::listen(fd, 8) != 0) return nullptr;
  return tap;
}

GestureEventTap::GestureEventTap(int socket, std::string path, linuxdesktop::KeyLayout layout)
    : socket_(socket), path_(std::move(path)), layout_(std::move(layout)) {}

// The name is removed only while it is still this tap's: a newer helper may have taken it over.
GestureEventTap::~GestureEventTap() {
  stop();
  struct stat now {};
  if (bound_ && ::lstat(path_.c_str(), &now) == 0 && now.st_dev == bound_->device &&
      now.st_ino == bound_->inode)
    ::unlink(path_.c_str());
}

std::unique_ptr<linuxdesktop::TapConnection> GestureEventTap::openConnection(KeyHandler key,
                                                                             Enabled enabled) {
  return std::make_unique<GestureConnection>(*this, socket_.get(), std::move(key),
                                             std::move(enabled));
}

void GestureEventTap::setShortcutKeys(const std::set<std::int64_t>& keyCodes) {
  std::lock_guard guard(mutex_);
  shortcuts_ = keyCodes;
}

std::set<std::int64_t> GestureEventTap::shortcutKeys() {
  std::lock_guard guard(mutex_);
  return shortcuts_;
}

Keystroke GestureEventTap::pasteKeystroke() {
  return linuxdesktop::controlPasteKeystroke(layout_);
}

}  // namespace corvane::helper::gnome
