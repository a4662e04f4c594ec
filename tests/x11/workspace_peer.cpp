/*
 * Starts the peer process and talks to it in lines of text. The public constructors build its
 * argument list; the private one waits for the ready line and keeps the window number, and
 * request() sends a command and takes the next line as its answer. Answers carry no tag, so
 * requests must go one at a time.
 */
#include "tests/x11/workspace_peer.h"

#include <unistd.h>

namespace corvane::testing {

WorkspacePeer::WorkspacePeer(const std::string& id, const std::string& windowClass)
    : WorkspacePeer(
          std::vector<std::string>{WORKSPACE_PEER_PATH, id.empty() ? "-" : id, windowClass}) {}

// The "-" keeps the arguments in place: with an empty id, the class is still the second and the
// pid the third.
WorkspacePeer::WorkspacePeer(const std::string& id, const std::string& windowClass,
                             pid_t claimedPid)
    : WorkspacePeer(std::vector<std::string>{WORKSPACE_PEER_PATH, id.empty() ? "-" : id,
                                             windowClass, std::to_string(claimedPid)}) {}

WorkspacePeer::WorkspacePeer(const std::vector<std::string>& argv) : process_(argv, STDOUT_FILENO) {
  auto line = process_.nextLine(kTimeoutSeconds);
  if (!line) return;
  // Parsing without exceptions yields a discarded value on bad text, which is_object() rejects;
  // window_ then stays 0 and ready() is false.
  auto ready = nlohmann::json::parse(*line, nullptr, false);
  if (ready.is_object() && ready.value("ready", false) && ready["window"].is_number_unsigned())
    window_ = ready["window"].get<unsigned long>();
}

std::optional<nlohmann::json> WorkspacePeer::request(const std::string& line) {
  if (!process_.write(line + "\n")) return std::nullopt;
  auto answer = process_.nextLine(kTimeoutSeconds);
  if (!answer) return std::nullopt;
  auto json = nlohmann::json::parse(*answer, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  return json;
}

bool WorkspacePeer::show(bool onScreen, bool fullScreen) {
  auto answer = request(std::string("show ") + (onScreen ? "1 " : "0 ") + (fullScreen ? "1" : "0"));
  return answer && answer->value("ok", false);
}

bool WorkspacePeer::front() {
  auto answer = request("front");
  return answer && answer->value("ok", false);
}

std::optional<nlohmann::json> WorkspacePeer::frame() {
  return request("frame");
}

}  // namespace corvane::testing
