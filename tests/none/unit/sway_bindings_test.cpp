// The bindings through which sway hands the keyboard tap its keys, and the events they make.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/sway/sway_bindings.h"

namespace corvane::helper::sway {
namespace {

using nlohmann::json;

json bindingEvent(const std::string& change, const json& command) {
  return {{"change", change},
          {"binding", {{"command", command}, {"input_code", 105}, {"input_type", "keyboard"}}}};
}

// The commands name the key twice (press without repeat, release), and the binding events of
// those very commands give the key back; sway's events for other bindings give nothing.
TEST(SwayBindings, EventsOfTheTapsBindingsGiveTheirKey) {
  EXPECT_EQ(bindCommands(105),
            "bindcode --no-repeat 105 nop com.corvane.helper.eventtap press 105; "
            "bindcode --release 105 nop com.corvane.helper.eventtap release 105");
  EXPECT_EQ(unbindCommands(105), "unbindcode --no-repeat 105; unbindcode --release 105");

  struct Case {
    json event;
    std::optional<std::pair<unsigned, bool>> key;
  };
  const Case cases[] = {
      {bindingEvent("run", "nop com.corvane.helper.eventtap press 105"), {{105, true}}},
      {bindingEvent("run", "nop com.corvane.helper.eventtap release 8"), {{8, false}}},
      // The user's own bindings and other programs' no-ops.
      {bindingEvent("run", "exec foot"), std::nullopt},
      {bindingEvent("run", "nop com.other.program press 105"), std::nullopt},
      // Not a key of any keymap, not a number, a direction unknown, text after the key.
      {bindingEvent("run", "nop com.corvane.helper.eventtap press 256"), std::nullopt},
      {bindingEvent("run", "nop com.corvane.helper.eventtap press -1"), std::nullopt},
      {bindingEvent("run", "nop com.corvane.helper.eventtap press "), std::nullopt},
      {bindingEvent("run", "nop com.corvane.helper.eventtap hold 105"), std::nullopt},
      {bindingEvent("run", "nop com.corvane.helper.eventtap press 105; exec x"), std::nullopt},
      // Another kind of change, a command that is no string, no binding at all.
      {bindingEvent("other", "nop com.corvane.helper.eventtap press 105"), std::nullopt},
      {bindingEvent("run", 105), std::nullopt},
      {json{{"change", "run"}}, std::nullopt},
      {json::array(), std::nullopt},
  };
  EXPECT_TRUE(isReload(json{{"change", "reload"}, {"current", nullptr}}));
  EXPECT_FALSE(isReload(json{{"change", "focus"}}));
  EXPECT_FALSE(isReload(json::array()));
  for (const Case& c : cases) {
    auto got = boundKeyEventOf(c.event);
    ASSERT_EQ(got.has_value(), c.key.has_value()) << c.event.dump();
    if (got) {
      EXPECT_EQ(got->key, c.key->first) << c.event.dump();
      EXPECT_EQ(got->press, c.key->second) << c.event.dump();
    }
  }
}

}  // namespace
}  // namespace corvane::helper::sway
