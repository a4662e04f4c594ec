// The keymap GNOME's keys are chosen in when the seat has no keyboard to ask: compiled from the
// user's input sources as mutter does, with the settings in memory. Needs no desktop.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <string>

#include "platform/gnome/gnome_keymap.h"

namespace corvane::testing {
namespace {

namespace gn = helper::gnome;

constexpr const char* kSchema = "org.gnome.desktop.input-sources";

class GnomeKeymapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No seat to ask, and settings of the test's own.
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas ? g_settings_schema_source_lookup(schemas, kSchema, TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "no " << kSchema << " schema (gsettings-desktop-schemas)";
    g_settings_schema_unref(schema);
    settings_ = g_settings_new(kSchema);
  }
  void TearDown() override {
    if (settings_) g_object_unref(settings_);
  }

  void set(const char* key, const char* value) {
    ASSERT_TRUE(g_settings_set_value(settings_, key, g_variant_new_parsed(value))) << key;
  }

  GSettings* settings_ = nullptr;
};

// The first XKB source of the most recently used ones, else of the configured ones, with its
// variant and the XKB options, decides what each key types.
TEST_F(GnomeKeymapTest, TheUsersInputSourceDecidesWhatKeysType) {
  struct Case {
    const char* name;
    const char* mru;
    const char* sources;
    const char* options;
    unsigned key;  // XKB key code
    xkb_keysym_t types;
  };
  const Case cases[] = {
      {"German: QWERTY's y types z", "@a(ss) []", "[('xkb', 'de')]", "@as []", 29, XKB_KEY_z},
      {"French: QWERTY's q types a", "@a(ss) []", "[('xkb', 'fr')]", "@as []", 24, XKB_KEY_a},
      {"a variant: Dvorak's v", "@a(ss) []", "[('xkb', 'us+dvorak')]", "@as []", 60, XKB_KEY_v},
      {"the most recent source first", "[('xkb', 'de')]", "[('xkb', 'fr')]", "@as []", 29,
       XKB_KEY_z},
      {"XKB sources only", "@a(ss) []", "[('ibus', 'anthy'), ('xkb', 'fr')]", "@as []", 24,
       XKB_KEY_a},
      {"no source: the default US keymap", "@a(ss) []", "@a(ss) []", "@as []", 29, XKB_KEY_y},
  };
  for (const Case& c : cases) {
    set("mru-sources", c.mru);
    set("sources", c.sources);
    set("xkb-options", c.options);
    auto keymap = gn::sessionKeymap(nullptr);
    ASSERT_TRUE(keymap) << c.name;
    EXPECT_EQ(keymap->facts().symbols[c.key][0], c.types) << c.name;
  }
}

// XKB options apply: with Caps Lock made Control, the key at Caps Lock's place is a Control key.
TEST_F(GnomeKeymapTest, XkbOptionsApply) {
  set("mru-sources", "@a(ss) []");
  set("sources", "[('xkb', 'us')]");
  set("xkb-options", "['ctrl:nocaps']");
  auto keymap = gn::sessionKeymap(nullptr);
  ASSERT_TRUE(keymap);
  constexpr unsigned kCapsLockPlace = 66;
  constexpr int kControlBit = 2;
  EXPECT_TRUE(keymap->facts().keysOfModifier[kControlBit].test(kCapsLockPlace));
}

}  // namespace
}  // namespace corvane::testing
