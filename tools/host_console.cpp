// Starts `helper` or `bluetooth` exactly as the host does and lets a person speak its
// protocol: lines typed here go to the child's standard input, every event line it writes on
// descriptor 3 is printed with the seconds since start, and the console ends with the child's
// exit status. End of input here closes the child's standard input.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tools/host_process.h"

namespace {

double now(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void printEvents(corvane::tools::HostProcess& child, std::chrono::steady_clock::time_point start) {
  for (const auto& line : child.takeLines()) std::printf("[%8.3f] %s\n", now(start), line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  corvane::tools::HostProcess child(argv[1]);
  if (!child.running()) {
    std::fprintf(stderr, "cannot start %s\n", argv[1]);
    return 2;
  }
  bool inputOpen = true;
  bool eventsOpen = true;
  std::string typed;
  while (eventsOpen) {
    pollfd fds[2] = {{child.eventFd(), POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    if (::poll(fds, 2, 200) < 0) continue;
    if (fds[0].revents) {
      eventsOpen = child.pump();
      printEvents(child, start);
    }
    if (fds[1].revents) {
      char chunk[4096];
      ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) {
        inputOpen = false;
        child.closeInput();
      } else {
        child.write(std::string_view(chunk, static_cast<std::size_t>(n)));
      }
    }
    if (!fds[0].revents && child.wait(0)) break;
  }
  child.pump();
  printEvents(child, start);
  auto status = child.wait(10.0);
  std::printf("[%8.3f] exit status %d\n", now(start), status.value_or(-1));
  return status.value_or(1);
}
