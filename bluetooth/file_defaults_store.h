#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "bluetooth/defaults_store.h"

namespace corvane::bluetooth {

// The defaults kept as a small JSON object in `directory`/defaults.json. Every change rewrites
// the file atomically (temporary file, flushed to disk, renamed over the old one), so a crash
// leaves either the old or the new file, never half of one. A file that cannot be read counts
// as empty; a failed write keeps the value for the life of the process.
class FileDefaultsStore final : public DefaultsStore {
 public:
  explicit FileDefaultsStore(std::filesystem::path directory);

  // The program's folder in the user's configuration directory.
  static std::filesystem::path standardDirectory();
  std::filesystem::path file() const { return directory_ / "defaults.json"; }

  std::optional<std::string> stringForKey(const std::string& key) const override;
  void setString(const std::string& key, const std::optional<std::string>& value) override;

 private:
  bool save() const;

  std::filesystem::path directory_;
  nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace corvane::bluetooth
