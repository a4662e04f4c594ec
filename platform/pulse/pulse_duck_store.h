#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::helper::pulse {

// One stream the helper lowered, with what is needed to put it back after the helper was
// killed: the sound server keeps stream volumes (and remembers them per application), so a
// duck that is never undone would leave that application quiet for good.
struct SavedStream {
  std::uint32_t index = 0;  // the sink input
  std::int32_t pid = 0;     // its process, 0 when unknown
  // The name under which the server remembers this stream's volume; empty when none.
  std::string restoreId;
  std::vector<int> positions;           // channel positions
  std::vector<std::uint32_t> original;  // per channel
  std::vector<std::uint32_t> ducked;    // per channel
  bool operator==(const SavedStream&) const = default;
};

// The saved streams as a small JSON file, rewritten atomically (temporary file, flushed,
// renamed over the old one) with the user's permissions only (folder 0700, file 0600), and
// removed once nothing is ducked.
class PulseDuckStore {
 public:
  static constexpr std::size_t maxFileBytes = 256 * 1024;

  explicit PulseDuckStore(std::filesystem::path file) : file_(std::move(file)) {}

  // The helper's folder in the user's state directory.
  static std::filesystem::path standardFile();
  const std::filesystem::path& file() const { return file_; }

  // What a previous run left; empty when there is no readable file.
  std::vector<SavedStream> load() const;
  // Replaces the file's contents; an empty list removes the file. False when it failed.
  bool save(const std::vector<SavedStream>& streams) const;

 private:
  std::filesystem::path file_;
};

}  // namespace corvane::helper::pulse
