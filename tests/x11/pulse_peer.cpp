/*
 * Drives a child process with one-line commands and inspects playback streams by running `pactl`
 * and parsing its JSON. The volume functions look the stream up by process id on every call and
 * keep nothing between calls, so they follow streams that appear or end. Missing streams and
 * unreadable output come back as an empty optional or false, not as exceptions.
 */
#include "tests/x11/pulse_peer.h"

#include <stdio.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

namespace corvane::testing {
namespace {

// Unlike `pactl` below, ignores the command's exit status: a failed command gives whatever it
// printed, perhaps an empty string, and the caller has to check the content.
std::optional<std::string> output(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer{};
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get()))
    text.append(buffer.data(), n);
  return text;
}

// The stream of process `pid` in `pactl`'s JSON list of sink inputs.
std::optional<nlohmann::json> playbackStream(pid_t pid) {
  auto text = output("pactl --format=json list sink-inputs");
  if (!text) return std::nullopt;
  // With exceptions off, bad or empty text parses to a discarded value, which is not an array and
  // so ends in the next check.
  auto list = nlohmann::json::parse(*text, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  for (const auto& stream : list) {
    auto properties = stream.value("properties", nlohmann::json::object());
    // The process id is a string in the property list, hence the comparison as text. A stream
    // without the property yields "", which matches no pid; the first match wins.
    if (properties.value("application.process.id", "") == std::to_string(pid)) return stream;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> pactl(const std::string& arguments) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(("pactl " + arguments).c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer{};
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get()))
    text.append(buffer.data(), n);
  // Only `pclose` tells the exit status. `release` hands the pipe over first, so that the smart
  // pointer does not close it a second time.
  if (pclose(pipe.release()) != 0) return std::nullopt;
  return text;
}

PulsePeer::PulsePeer() : process_({PULSE_PEER_PATH}, STDOUT_FILENO) {}

// Writes a command and takes the next line as its answer. A failed write, a timeout and any text
// other than the exact success line all count as false.
bool PulsePeer::request(const std::string& line) {
  if (!process_.write(line + "\n")) return false;
  auto answer = process_.nextLine(kTimeoutSeconds);
  return answer && *answer == "{\"ok\":true}";
}

bool PulsePeer::play() {
  return request("play");
}

bool PulsePeer::record(const std::string& device) {
  return request("record " + device);
}

bool PulsePeer::meter(const std::string& device) {
  return request("meter " + device);
}

bool PulsePeer::recordPaused(const std::string& device) {
  return request("paused " + device);
}

bool playbackVolumeBecomes(pid_t pid, const std::vector<std::uint32_t>& volume) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // An empty optional equals no vector, so a stream that is not listed yet is simply waited for.
  // The deadline is checked after a mismatch, so there is at least one reading.
  while (playbackVolume(pid) != volume) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::uint32_t> scaledVolume(const std::vector<std::uint32_t>& volume, double level) {
  std::vector<std::uint32_t> result;
  // Each channel is scaled alone: {52000, 39000} at 0.2 gives {10400, 7800}.
  for (auto value : volume) result.push_back(std::uint32_t(std::lround(value * level)));
  return result;
}

std::optional<std::vector<std::uint32_t>> playbackVolume(pid_t pid) {
  auto stream = playbackStream(pid);
  if (!stream || !stream->contains("volume")) return std::nullopt;
  std::vector<std::uint32_t> values;
  // The JSON object iterates in the sorted order of its keys, so the values follow the channel
  // names alphabetically: "front-left" comes before "front-right".
  for (const auto& [channel, volume] : (*stream)["volume"].items())
    values.push_back(volume.value("value", 0u));
  return values;
}

std::optional<std::uint32_t> playbackIndex(pid_t pid) {
  auto stream = playbackStream(pid);
  if (!stream) return std::nullopt;
  return stream->value("index", 0u);
}

bool setPlaybackVolume(pid_t pid, const std::vector<std::uint32_t>& volume) {
  auto stream = playbackStream(pid);
  if (!stream) return false;
  std::string command =
      "pactl set-sink-input-volume " + std::to_string((*stream)["index"].get<int>());
  // One plain integer per channel, which `pactl` takes as raw volume units and not as a
  // percentage.
  for (std::uint32_t value : volume) command += " " + std::to_string(value);
  return system(command.c_str()) == 0;
}

}  // namespace corvane::testing
