#include "bluetooth/file_defaults_store.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace corvane::bluetooth {
namespace {

// The folder is named after the program's identifier.
constexpr const char* kDomain = "com.corvane.bluetooth";

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename itself durable.
void syncDirectory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileDefaultsStore::FileDefaultsStore(std::filesystem::path directory)
    : directory_(std::move(directory)) {
  std::ifstream in(file(), std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) values_ = std::move(parsed);
}

std::filesystem::path FileDefaultsStore::standardDirectory() {
  return std::filesystem::path(g_get_user_config_dir()) / kDomain;
}

std::optional<std::string> FileDefaultsStore::stringForKey(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void FileDefaultsStore::setString(const std::string& key, const std::optional<std::string>& value) {
  if (value) {
    values_[key] = *value;
  } else {
    values_.erase(key);
  }
  save();
}

bool FileDefaultsStore::save() const {
  std::error_code ignored;
  std::filesystem::create_directories(directory_, ignored);
  std::string temp = (directory_ / ".defaults.json.XXXXXX").string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), file().c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  syncDirectory(directory_);
  return true;
}

}  // namespace corvane::bluetooth
