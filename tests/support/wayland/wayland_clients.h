#pragma once

// Other Wayland applications for the tests: wl-clipboard's programs and a copying peer, run
// while the test's context keeps serving what the backend under test offers.

#include <glib.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/paste/pasteboard.h"

namespace corvane::testing {

struct ClientRun {
  int status = -1;  // the exit status; -1 when it did not end in time
  std::string out;
};

// Runs ARGV to its end, feeding `input`, while `context` dispatches.
ClientRun runClient(GMainContext* context, const std::vector<std::string>& argv,
                    const std::string& input = {});

// `wl-paste --type MIME`: the bytes, or nothing when the type is not offered.
std::optional<helper::PasteboardBytes> wlPaste(GMainContext* context, const std::string& mimeType);
// `wl-paste --list-types`.
std::vector<std::string> wlListTypes(GMainContext* context);

// An application that runs until the test ends, saying what happens on its standard output.
class RunningClient {
 public:
  // `env`: NAME=VALUE pairs added to this process's environment.
  RunningClient(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~RunningClient();
  RunningClient(const RunningClient&) = delete;
  RunningClient& operator=(const RunningClient&) = delete;
  // Waits, `context` dispatching, until a whole line equals `line`; false if it exits first.
  bool waitForLine(GMainContext* context, const std::string& line, double seconds = 30.0);
  const std::string& said() const { return said_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string said_;
};

// The test's entry application (`argv`, `env` added) once it says it has the keyboard focus;
// nothing when it never does, with what it said in `said`.
std::unique_ptr<RunningClient> startFocused(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& env, std::string& said);

// A VTE terminal window (`script`: tests/support/wayland/wayland_terminal_app.py) with the focus,
// whose program keeps every byte the terminal sends it.
class CapturingTerminal {
 public:
  // Nothing when it never gets the focus, with what it said in `said`.
  static std::unique_ptr<CapturingTerminal> start(const std::string& script,
                                                  const std::vector<std::string>& env,
                                                  std::string& said);
  ~CapturingTerminal();
  CapturingTerminal(const CapturingTerminal&) = delete;
  CapturingTerminal& operator=(const CapturingTerminal&) = delete;
  // The bytes received so far.
  std::string received() const;

 private:
  explicit CapturingTerminal(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
  std::unique_ptr<RunningClient> app_;
};

// A peer process that copies one item of (MIME type, bytes), or empties the clipboard; it
// serves the item until another selection replaces it, then exits.
class CopyingPeers {
 public:
  explicit CopyingPeers(std::string peerPath) : path_(std::move(peerPath)) {}
  ~CopyingPeers();
  CopyingPeers(const CopyingPeers&) = delete;
  CopyingPeers& operator=(const CopyingPeers&) = delete;
  // True once the compositor made the item the selection.
  bool copy(GMainContext* context,
            const std::vector<std::pair<std::string, helper::PasteboardBytes>>& types);
  // The peer that copied last.
  pid_t newest() const { return running_.empty() ? -1 : running_.back(); }

 private:
  std::string path_;
  std::vector<pid_t> running_;
};

}  // namespace corvane::testing
