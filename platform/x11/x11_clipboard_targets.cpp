/*
 * Maps names through one small table, read forwards by one function and backwards by the other; a
 * name the table lacks passes through unchanged. It also tells data targets from the selection's
 * own.
 */
#include "platform/x11/x11_clipboard_targets.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "helper/paste/pasteboard.h"

namespace corvane::helper::x11 {
namespace {

struct Named {
  const char* type;
  const char* target;
};
constexpr std::array kNamed = {
    Named{pbtype::plainText, xtarget::utf8String},
    Named{pbtype::concealed, xtarget::passwordHint},
};

}  // namespace

std::string targetOfType(const std::string& type) {
  for (const auto& named : kNamed)
    if (type == named.type) return named.target;
  return type;
}

// STRING is not in the table, so it comes back as STRING, not as the plain text type.
std::string typeOfTarget(const std::string& target) {
  for (const auto& named : kNamed)
    if (target == named.target) return named.type;
  return target;
}

bool isDataTarget(const std::string& target) {
  static constexpr std::array<std::string_view, 6> kNotData = {
      xtarget::targets, xtarget::timestamp,   xtarget::multiple,
      "DELETE",         xtarget::saveTargets, xtarget::incr};
  if (std::find(kNotData.begin(), kNotData.end(), target) != kNotData.end()) return false;
  // A prefix test, so it covers names such as INSERT_SELECTION without listing them.
  return !std::string_view(target).starts_with("INSERT_");
}

const std::vector<std::string>& textTargets() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<std::string> targets = {xtarget::utf8String, xtarget::textPlainUtf8,
                                                   xtarget::string, xtarget::text};
  return targets;
}

}  // namespace corvane::helper::x11
