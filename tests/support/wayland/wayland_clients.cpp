/*
 * Starts other programs as child processes and follows what they do through their standard output.
 * Every start goes through one spawn helper that hands back the pid and both pipe ends, and every
 * wait polls the non-blocking output inside runUntil, so the given context can go on serving the
 * clipboard that the child may be asking for. One-shot runs collect output and exit status, while
 * long-lived clients and copying peers are kept by pid. GLib is told not to reap the children, so
 * whoever holds a pid has to wait for it.
 */
#include "tests/support/wayland/wayland_clients.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/file_descriptor.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {
namespace {

struct Spawned {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

Spawned spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  // These pointers borrow from `argv`, which has to outlive the spawn call; the null entry ends
  // the list.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gchar** environment = g_get_environ();
  for (const auto& pair : env) {
    const auto equals = pair.find('=');
    // Splits at the first '=', so a value may itself contain one. The call may move the array,
    // hence the reassignment.
    environment = g_environ_setenv(environment, pair.substr(0, equals).c_str(),
                                   pair.substr(equals + 1).c_str(), TRUE);
  }
  Spawned spawned;
  GError* error = nullptr;
  const bool started = g_spawn_async_with_pipes(
      nullptr, args.data(), environment,
      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &spawned.pid,
      &spawned.in, &spawned.out, nullptr, &error);
  g_strfreev(environment);
  if (!started) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
    g_error_free(error);
    return {};
  }
  ::fcntl(spawned.out, F_SETFL, ::fcntl(spawned.out, F_GETFL) | O_NONBLOCK);
  return spawned;
}

// Reads what is there; true at end of file.
bool readSome(int fd, std::string& out) {
  char chunk[4096];
  for (;;) {
    // The pipe is non-blocking: once drained, read fails with EAGAIN and the caller polls again
    // later. Any error other than EAGAIN or EINTR counts as the end, so a wait does not go on over
    // a broken pipe.
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    return n == 0 || (errno != EAGAIN && errno != EINTR);
  }
}

std::string hex(const helper::PasteboardBytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (auto b : bytes) {
    // High half first: 0xC3 becomes "c3".
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

}  // namespace

ClientRun runClient(GMainContext* context, const std::vector<std::string>& argv,
                    const std::string& input) {
  Spawned spawned = spawn(argv);
  ClientRun run;
  if (spawned.pid < 0) return run;
  {
    // The inner scope closes the child's input before its output is awaited; a program that reads
    // to end of file would otherwise never finish.
    FileDescriptor in(spawned.in);
    if (!input.empty() && ::write(in.get(), input.data(), input.size()) < 0) return run;
  }
  FileDescriptor out(spawned.out);
  if (!runUntil(context, [&] { return readSome(out.get(), run.out); })) {
    ::kill(spawned.pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(spawned.pid, &status, 0);
  g_spawn_close_pid(spawned.pid);
  // A child killed by a signal, as after a timeout, has no exit status and keeps -1.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

std::optional<helper::PasteboardBytes> wlPaste(GMainContext* context, const std::string& mimeType) {
  auto run = runClient(context, {"wl-paste", "--no-newline", "--type", mimeType});
  if (run.status != 0) return std::nullopt;
  return helper::PasteboardBytes(run.out.begin(), run.out.end());
}

std::vector<std::string> wlListTypes(GMainContext* context) {
  auto run = runClient(context, {"wl-paste", "--list-types"});
  std::vector<std::string> types;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) types.push_back(line);
  return types;
}

RunningClient::RunningClient(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env) {
  Spawned spawned = spawn(argv, env);
  if (spawned.pid < 0) return;
  ::close(spawned.in);
  pid_ = spawned.pid;
  out_ = spawned.out;
}

RunningClient::~RunningClient() {
  if (out_ >= 0) ::close(out_);
  // A pid of -1 must not reach kill, which would signal every process it may.
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

bool RunningClient::waitForLine(GMainContext* context, const std::string& line, double seconds) {
  if (out_ < 0) return false;
  bool ended = false;
  // Newlines on both sides make it a whole-line match: "text:ab" does not satisfy "text:a", and an
  // unfinished last line does not count yet. The one put in front lets the first line match.
  const auto seen = [&] { return ("\n" + said_).find("\n" + line + "\n") != std::string::npos; };
  runUntil(
      context,
      [&] {
        ended = readSome(out_, said_);
        return ended || seen();
      },
      seconds);
  // Looks again instead of returning `ended`, as the line may have come together with the end of
  // output.
  return seen();
}

CopyingPeers::~CopyingPeers() {
  // Peers that have already exited stay unreaped until here, so their pids cannot have been
  // reused.
  for (pid_t pid : running_) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

bool CopyingPeers::copy(GMainContext* context,
                        const std::vector<std::pair<std::string, helper::PasteboardBytes>>& types) {
  std::vector<std::string> argv = {path_};
  for (const auto& [mimeType, bytes] : types) argv.push_back(mimeType + "=" + hex(bytes));
  Spawned spawned = spawn(argv);
  if (spawned.pid < 0) return false;
  ::close(spawned.in);
  // Recorded before the peer reports, so that one that fails is still reaped by the destructor.
  running_.push_back(spawned.pid);
  FileDescriptor out(spawned.out);
  std::string said;
  const bool ended = runUntil(context, [&] {
    const bool eof = readSome(out.get(), said);
    return eof || said.find('\n') != std::string::npos;
  });
  return ended && said == "ready\n";
}

std::unique_ptr<RunningClient> startFocused(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& env,
                                            std::string& said) {
  auto app = std::make_unique<RunningClient>(argv, env);
  const bool focused = app->waitForLine(nullptr, "focus");
  // Copied before a failed `app` is destroyed along with its output.
  said = app->said();
  if (!focused) return nullptr;
  return app;
}

std::unique_ptr<CapturingTerminal> CapturingTerminal::start(const std::string& script,
                                                            const std::vector<std::string>& env,
                                                            std::string& said) {
  char dir[] = "/tmp/corvane-terminal-XXXXXX";
  if (!::mkdtemp(dir)) return nullptr;
  // Owned from here on, so a failed start also removes the directory.
  std::unique_ptr<CapturingTerminal> terminal(new CapturingTerminal(dir));
  terminal->app_ = startFocused({"python3", script, terminal->dir_ + "/typed"}, env, said);
  if (!terminal->app_) return nullptr;
  return terminal;
}

CapturingTerminal::~CapturingTerminal() {
  // Stops the script and waits for it before its directory is deleted; the member's own
  // destruction would come only after this body.
  app_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string CapturingTerminal::received() const {
  // A file not yet created reads as an empty string.
  std::ifstream file(dir_ + "/typed", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace corvane::testing
