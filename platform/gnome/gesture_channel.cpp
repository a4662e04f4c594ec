#include "platform/gnome/gesture_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::helper::gnome {

std::optional<std::string> gestureSocketPath(bool create) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return std::nullopt;
  const std::string folder = std::string(runtime) + "/corvane";
  if (create) ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  // Another user's folder, or one others may enter, could hold anyone's socket.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0)
    return std::nullopt;
  return folder + "/gesture.sock";
}

bool peerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::getuid();
}

}  // namespace corvane::helper::gnome
