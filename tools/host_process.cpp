/*
 * Spawns a child with one pipe into its standard input and one out of a chosen descriptor, and
 * cuts the bytes it writes into lines. pump moves what has arrived into buffer_, from which
 * nextLine and takeLines remove complete lines; an unfinished tail stays there until its line feed
 * comes. wait reaps the child and stores the status that running() looks at, so an ended child
 * counts as running until wait has seen it.
 */
#include "tools/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace corvane::tools {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

HostProcess::HostProcess(const std::string& path) : HostProcess({path}, kEventFd) {}

HostProcess::HostProcess(const std::vector<std::string>& argv, int childOutputFd) {
  if (argv.empty()) return;
  int input[2];
  int events[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return;
  if (::pipe2(events, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose close-on-exec, while the pipe2 originals close at exec. Otherwise
  // the child would hold a write end of its own input and never read end of file.
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, events[1], childOutputFd);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(events[1]);
  inputFd_ = input[1];
  eventFd_ = events[0];
}

HostProcess::~HostProcess() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait(5.0);
  }
  closeInput();
  closeEvents();
}

bool HostProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(inputFd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void HostProcess::closeInput() {
  if (inputFd_ >= 0) ::close(inputFd_);
  inputFd_ = -1;
}

void HostProcess::closeEvents() {
  if (eventFd_ >= 0) ::close(eventFd_);
  eventFd_ = -1;
  eventEof_ = true;
}

bool HostProcess::pump() {
  if (eventEof_) return false;
  char chunk[4096];
  for (;;) {
    pollfd pfd{eventFd_, POLLIN, 0};
    // A zero timeout keeps the read below from blocking; nothing ready means the pipe is drained
    // for now, not ended.
    if (::poll(&pfd, 1, 0) <= 0) return true;
    ssize_t n = ::read(eventFd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eventEof_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> HostProcess::takeLines() {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(buffer_.substr(start, end - start));
  buffer_.erase(0, start);
  return lines;
}

std::optional<std::string> HostProcess::nextLine(double timeoutSeconds) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    // Buffered lines come before the time and end-of-file checks, so they are still delivered
    // after the pipe has closed.
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    double left = timeoutSeconds - secondsSince(start);
    if (eventEof_ || left <= 0) return std::nullopt;
    // The added millisecond prevents a busy loop on a zero timeout: 0.0004 s left gives 0 + 1 = 1
    // ms.
    pollfd pfd{eventFd_, POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(left * 1000) + 1);
    pump();
  }
}

std::vector<std::string> HostProcess::linesUntilQuiet(double quietSeconds) {
  std::vector<std::string> lines;
  while (auto line = nextLine(quietSeconds)) lines.push_back(std::move(*line));
  return lines;
}

std::optional<int> HostProcess::wait(double timeoutSeconds) {
  // A child can be reaped only once, so later calls need the stored status. Passing -1 to waitpid
  // would reap any child of this process.
  if (status_ || pid_ <= 0) return status_;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int raw = 0;
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (done < 0 || secondsSince(start) > timeoutSeconds) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace corvane::tools
