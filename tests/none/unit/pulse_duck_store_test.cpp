// The saved volumes of ducked streams: what is written is read back, a damaged file reads as
// nothing, and nothing left to restore leaves no file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/pulse/pulse_duck_store.h"

namespace corvane::testing {
namespace {

using helper::pulse::PulseDuckStore;
using helper::pulse::SavedStream;

class DuckStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the string must be writable and afterwards
    // holds the real directory name.
    std::string pattern = (std::filesystem::temp_directory_path() / "duck-store.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory); }
  // Neither a nor b exists after SetUp, so a successful save shows that the store creates missing
  // parent directories.
  std::filesystem::path file() const { return directory / "a" / "b" / "ducked.json"; }

  std::filesystem::path directory;
};

TEST_F(DuckStoreTest, WhatIsSavedIsLoadedBack) {
  PulseDuckStore store(file());
  std::vector<SavedStream> streams = {
      {7, 1234, "sink-input-by-application-name:Player", {1, 2}, {65536, 30000}, {6554, 3000}},
      {9, 0, "", {0}, {40000}, {0}},
  };
  ASSERT_TRUE(store.save(streams));
  EXPECT_EQ(store.load(), streams);
  // Saving an empty list over an existing file removes it, and loading without a file gives an
  // empty list.
  ASSERT_TRUE(store.save({}));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(store.load().empty());
}

TEST_F(DuckStoreTest, ADamagedFileReadsAsNothingOrWhatIsWhole) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t expected;
  };
  // An entry counts only when it is complete and its channel lists have equal lengths: two
  // positions with one original volume are dropped. A broken entry does not take its neighbours
  // with it, hence 1 in the last row.
  const Case cases[] = {
      {"not JSON", "{\"index\":", 0},
      {"not a list", "{\"index\":1}", 0},
      {"channels that disagree",
       R"([{"index":1,"pid":2,"restoreId":"","positions":[1,2],"original":[1],"ducked":[1]}])", 0},
      {"one whole entry among broken ones",
       R"([{"index":1},{"index":1,"pid":2,"restoreId":"","positions":[1],"original":[5],"ducked":[1]}])",
       1},
  };
  PulseDuckStore store(file());
  for (const Case& c : cases) {
    std::filesystem::create_directories(file().parent_path());
    // The temporary stream truncates the previous row's text and is closed at the end of the
    // statement, so load sees the full new content.
    std::ofstream(file()) << c.text;
    EXPECT_EQ(store.load().size(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace corvane::testing
