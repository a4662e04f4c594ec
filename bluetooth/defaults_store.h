#pragma once

#include <optional>
#include <string>

namespace corvane::bluetooth {

// The persistent user defaults: texts under keys that survive the process.
class DefaultsStore {
 public:
  virtual ~DefaultsStore() = default;
  virtual std::optional<std::string> stringForKey(const std::string& key) const = 0;
  // Stores `value` under `key`; absent removes the key.
  virtual void setString(const std::string& key, const std::optional<std::string>& value) = 0;
};

}  // namespace corvane::bluetooth
