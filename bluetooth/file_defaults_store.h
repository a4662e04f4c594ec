#pragma once

#include <cstddef>
#include <filesystem>
#include <map>

#include "bluetooth/defaults_store.h"

namespace corvane::bluetooth {

// The defaults kept as a small JSON object in `directory`/defaults.json. Only what the program
// stores is read back: the texts directly under the object's keys, from a file of at most
// `maxFileBytes`; anything else in the file is dropped by the next change. Every change
// rewrites the file atomically (temporary file, flushed to disk, renamed over the old one), so a
// crash leaves either the old or the new file, never half of one. Missing folders are created
// private to the user (0700) and the file is readable by the user alone (0600). A file that
// cannot be read, or is larger than the cap, counts as empty; a failed write keeps the value
// for the life of the process and leaves no temporary file behind.
class FileDefaultsStore final : public DefaultsStore {
 public:
  static constexpr std::size_t maxFileBytes = 64 * 1024;

  explicit FileDefaultsStore(std::filesystem::path directory);

  // The program's folder in the user's configuration directory.
  static std::filesystem::path standardDirectory();
  std::filesystem::path file() const { return directory_ / "defaults.json"; }

  std::optional<std::string> stringForKey(const std::string& key) const override;
  void setString(const std::string& key, const std::optional<std::string>& value) override;

 private:
  bool save() const;

  std::filesystem::path directory_;
  std::map<std::string, std::string> values_;
};

}  // namespace corvane::bluetooth
