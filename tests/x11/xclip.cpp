#include "tests/x11/xclip.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace corvane::testing {

std::optional<std::string> runXclip(const std::string& arguments, const std::function<void()>& pump,
                                    const std::optional<std::string>& input) {
  int out[2];
  int in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(in[0], STDIN_FILENO);
    for (int fd : {out[0], out[1], in[0], in[1]}) close(fd);
    // A copying xclip stays in the background owning the selection, until another client
    // takes it; its output and errors go nowhere, so that neither the reader here nor a test
    // runner collecting this process's output waits for it.
    std::string command =
        "exec xclip -selection clipboard " + arguments + (input ? " >/dev/null 2>&1" : "");
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  if (input && !input->empty()) {
    // xclip reads all of its input before it owns the selection.
    if (write(in[1], input->data(), input->size()) < 0) {
    }
  }
  close(in[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    char buffer[65536];
    ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0 || std::chrono::steady_clock::now() > deadline) break;
    if (pump) pump();
    pollfd fd{out[0], POLLIN, 0};
    poll(&fd, 1, 2);
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    if (pump) pump();
    usleep(1000);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace corvane::testing
