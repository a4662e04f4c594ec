#pragma once

// Drives `workspace_peer`, a small X application with one window, as the workspace tests'
// other applications.

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "tools/host_process.h"

namespace corvane::testing {

class WorkspacePeer {
 public:
  static constexpr double kTimeoutSeconds = 10.0;

  // Starts a peer whose window carries application id `id` (none when empty) and class
  // `windowClass`, and waits until its window is mapped; check `ready()`.
  WorkspacePeer(const std::string& id, const std::string& windowClass);
  // The same, with a window whose _NET_WM_PID says `claimedPid`.
  WorkspacePeer(const std::string& id, const std::string& windowClass, pid_t claimedPid);

  bool ready() const { return window_ != 0; }
  pid_t pid() const { return process_.pid(); }
  unsigned long window() const { return window_; }

  // Makes its window ordinary, full screen or iconified; true once the window manager agrees.
  bool show(bool onScreen, bool fullScreen);
  // Activates it as the user would; true once it is the active window.
  bool front();
  // Its client area in root coordinates.
  std::optional<nlohmann::json> frame();

 private:
  explicit WorkspacePeer(const std::vector<std::string>& argv);
  std::optional<nlohmann::json> request(const std::string& line);

  tools::HostProcess process_;
  unsigned long window_ = 0;
};

}  // namespace corvane::testing
