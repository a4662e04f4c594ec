// Keeping the volumes of ducked streams on disk until they are restored.
#include "platform/pulse/pulse_duck_store.h"

#include <glib.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/private_file.h"

namespace corvane::helper::pulse {
namespace {

// The folder is named after the program's identifier.
constexpr const char* kDomain = "com.corvane.helper";
constexpr const char* kFileName = "ducked-streams.json";

nlohmann::json toJson(const SavedStream& s) {
  return {{"index", s.index},         {"pid", s.pid},           {"restoreId", s.restoreId},
          {"positions", s.positions}, {"original", s.original}, {"ducked", s.ducked}};
}

std::optional<SavedStream> fromJson(const nlohmann::json& j) {
  try {
    SavedStream s;
    s.index = j.at("index").get<std::uint32_t>();
    s.pid = j.at("pid").get<std::int32_t>();
    s.restoreId = j.at("restoreId").get<std::string>();
    s.positions = j.at("positions").get<std::vector<int>>();
    s.original = j.at("original").get<std::vector<std::uint32_t>>();
    s.ducked = j.at("ducked").get<std::vector<std::uint32_t>>();
    bool consistent = !s.original.empty() && s.original.size() == s.positions.size() &&
                      s.original.size() == s.ducked.size();
    if (consistent) return s;
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path PulseDuckStore::standardFile() {
  return std::filesystem::path(g_get_user_state_dir()) / kDomain / kFileName;
}

std::vector<SavedStream> PulseDuckStore::load() const {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file_, error) ||
      std::filesystem::file_size(file_, error) > maxFileBytes || error)
    return {};
  std::ifstream in(file_);
  std::stringstream text;
  text << in.rdbuf();
  auto json = nlohmann::json::parse(text.str(), nullptr, false);
  std::vector<SavedStream> streams;
  if (!json.is_array()) return streams;
  for (const auto& item : json)
    if (auto stream = fromJson(item)) streams.push_back(*stream);
  return streams;
}

bool PulseDuckStore::save(const std::vector<SavedStream>& streams) const {
  if (streams.empty()) {
    std::error_code error;
    std::filesystem::remove(file_, error);
    return !error;
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& stream : streams) list.push_back(toJson(stream));
  std::string text = list.dump() + "\n";
  return replacePrivateFile(file_, text);
}

}  // namespace corvane::helper::pulse
