#pragma once

#include <map>
#include <optional>
#include <string>

#include "bluetooth/defaults_store.h"

namespace corvane::testing {

// User defaults that live as long as the object.
class MemoryDefaultsStore final : public bluetooth::DefaultsStore {
 public:
  std::optional<std::string> stringForKey(const std::string& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void setString(const std::string& key, const std::optional<std::string>& value) override {
    if (value) {
      values[key] = *value;
    } else {
      values.erase(key);
    }
  }

  std::map<std::string, std::string> values;
};

}  // namespace corvane::testing
