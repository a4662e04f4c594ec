// Hands a shortcut gesture to the running helper, for desktops where the helper cannot watch
// keys itself (GNOME on Wayland): bind a custom keyboard shortcut of the desktop to
//   corvane-gesture tap          the first configured shortcut
//   corvane-gesture tap KEYCODE  the shortcut of that key code
// Exit status: 0 delivered, 1 not delivered (the reason on standard error), 2 usage.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/file_descriptor.h"
#include "platform/gnome/gesture_channel.h"

namespace gesture = corvane::helper::gnome::gesture;

namespace {

constexpr int kAnswerWaitMs = 2000;

int usage() {
  std::fprintf(stderr, "usage: corvane-gesture tap [KEYCODE]\n");
  return 2;
}

int fail(const char* reason) {
  std::fprintf(stderr, "corvane-gesture: %s\n", reason);
  return 1;
}

// The helper's answer line, without its newline; empty when none came in time.
std::string exchange(int fd, const std::string& request) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return {};
  std::string answer;
  char buffer[gesture::maxLineBytes];
  while (answer.find('\n') == std::string::npos && answer.size() < gesture::maxLineBytes) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, kAnswerWaitMs) <= 0) return {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer.substr(0, answer.find('\n'));
}

const char* reasonOf(std::string_view answer) {
  if (answer == gesture::tapOff) return "the helper watches no shortcuts now";
  if (answer == gesture::noShortcut) return "no such shortcut is configured";
  if (answer.empty()) return "the helper did not answer";
  return "the helper refused the request";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || std::string_view(argv[1]) != gesture::tapRequest) return usage();
  std::string request = gesture::tapRequest;
  if (argc == 3) {
    const std::string_view code = argv[2];
    if (code.empty() || code.find_first_not_of("0123456789") != std::string_view::npos)
      return usage();
    request += " " + std::string(code);
  }
  request += "\n";
  auto path = corvane::helper::gnome::gestureSocketPath(false);
  sockaddr_un address{};
  if (!path || path->size() >= sizeof address.sun_path) return fail("no private runtime folder");
  corvane::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
  // A helper that takes no connection (stopped, its queue full) is not waited for without end.
  const timeval connectWait{kAnswerWaitMs / 1000, (kAnswerWaitMs % 1000) * 1000};
  if (socket.get() < 0 ||
      ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &connectWait, sizeof connectWait) != 0 ||
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail("no helper is running");
  const std::string answer = exchange(socket.get(), request);
  if (answer == gesture::delivered) return 0;
  return fail(reasonOf(answer));
}
