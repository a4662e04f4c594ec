#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools {

// Starts a program as the host does: its standard input and descriptor 3 on pipes, its
// standard output and error inherited. Reads its event lines and its exit status. Any other
// child that speaks lines on one descriptor (a test peer on its standard output) is driven
// the same way.
class HostProcess {
 public:
  // The descriptor the programs write their events to.
  static constexpr int kEventFd = 3;

  // Starts `path`; check `running()` afterwards.
  explicit HostProcess(const std::string& path);
  // Starts `argv` (argv[0] is the program's path) with its lines read from `childOutputFd`.
  HostProcess(const std::vector<std::string>& argv, int childOutputFd);
  // Kills the child if it still runs.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool running() const { return pid_ > 0 && !status_; }
  pid_t pid() const { return pid_; }
  int eventFd() const { return eventFd_; }

  // Writes raw bytes to the child's standard input; false once the pipe is gone.
  bool write(std::string_view bytes);
  void closeInput();
  // Closes the host's end of descriptor 3, as a host that stops listening does.
  void closeEvents();

  // The next event line (without its line feed), waiting up to `timeoutSeconds`; nothing on
  // timeout or when descriptor 3 was closed with no complete line left.
  std::optional<std::string> nextLine(double timeoutSeconds);
  // Every line that arrives within `timeoutSeconds` of quiet.
  std::vector<std::string> linesUntilQuiet(double quietSeconds);
  // Reads what is available on the event pipe without waiting; false at end of file.
  bool pump();
  // Complete lines read so far by `pump`, taken out of the buffer.
  std::vector<std::string> takeLines();

  // Exit status (signal n gives 128 + n), waiting up to `timeoutSeconds`.
  std::optional<int> wait(double timeoutSeconds);

 private:
  pid_t pid_ = -1;
  int inputFd_ = -1;
  int eventFd_ = -1;
  bool eventEof_ = false;
  std::string buffer_;
  std::optional<int> status_;
};

}  // namespace corvane::tools
