#include "bluetooth/file_defaults_store.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/file_descriptor.h"
#include "common/private_file.h"

namespace corvane::bluetooth {
namespace {

// The folder is named after the program's identifier.
constexpr const char* kDomain = "com.corvane.bluetooth";

// The contents of a regular file of at most `limit` bytes; nothing for anything else. A FIFO
// in its place must not block the program, hence the non-blocking open.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string text(limit + 1, '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > limit) return {};
  text.resize(done);
  return text;
}

// Collects the text values directly under the keys of a top-level object; nested values are
// walked over (iteratively, whatever their depth) and dropped.
class TopLevelTexts final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::map<std::string, std::string> values;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (depth_ == 1) values[key_] = std::move(value);
    return scalar();
  }
  bool key(string_t& key) override {
    if (depth_ == 1) key_ = std::move(key);
    return true;
  }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // the file must hold an object
    return open();
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool scalar() const { return depth_ > 0; }
  bool open() {
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::string key_;
};

std::map<std::string, std::string> readValues(const std::filesystem::path& file) {
  auto text = readSmallFile(file, FileDefaultsStore::maxFileBytes);
  if (!text) return {};
  TopLevelTexts reader;
  if (!nlohmann::json::sax_parse(*text, &reader)) return {};
  return std::move(reader.values);
}

}  // namespace

FileDefaultsStore::FileDefaultsStore(std::filesystem::path directory)
    : directory_(std::move(directory)), values_(readValues(file())) {}

std::filesystem::path FileDefaultsStore::standardDirectory() {
  return std::filesystem::path(g_get_user_config_dir()) / kDomain;
}

std::optional<std::string> FileDefaultsStore::stringForKey(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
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
  // Built first: nothing after this point can throw, so no path leaves the temporary file.
  std::string text =
      nlohmann::json(values_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return replacePrivateFile(file(), text);
}

}  // namespace corvane::bluetooth
