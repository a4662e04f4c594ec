// The file that keeps the bluetooth program's defaults across runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bluetooth/file_defaults_store.h"

namespace corvane::bluetooth {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileDefaultsStoreTest : public ::testing::Test {
 protected:
  fs::path root;
  fs::path directory;

  void SetUp() override {
    char pattern[] = "/tmp/defaults-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    directory = root / "config" / "com.corvane.bluetooth";
  }
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(FileDefaultsStoreTest, ValuesSurviveANewStoreAndRemovalToo) {
  {
    FileDefaultsStore store(directory);  // the folders do not exist yet
    EXPECT_FALSE(store.stringForKey("knownRecorder"));
    store.setString("knownRecorder", "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    store.setString("other", "é");
  }
  {
    FileDefaultsStore store(directory);
    EXPECT_EQ(store.stringForKey("knownRecorder"), "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    EXPECT_EQ(store.stringForKey("other"), "é");
    store.setString("knownRecorder", std::nullopt);
  }
  FileDefaultsStore store(directory);
  EXPECT_FALSE(store.stringForKey("knownRecorder"));
  EXPECT_EQ(store.stringForKey("other"), "é");
  // Nothing but the file itself is left in the folder.
  std::vector<fs::path> entries{fs::directory_iterator(directory), fs::directory_iterator()};
  EXPECT_EQ(entries, std::vector<fs::path>{store.file()});
  EXPECT_TRUE(nlohmann::json::parse(contents(store.file())).is_object());
}

TEST_F(FileDefaultsStoreTest, AChangeReplacesTheFileInsteadOfRewritingItInPlace) {
  FileDefaultsStore store(directory);
  store.setString("knownRecorder", "A");
  // A second name for the old file: a rewrite in place would show through it.
  fs::path oldName = root / "old.json";
  fs::create_hard_link(store.file(), oldName);
  std::string before = contents(oldName);
  store.setString("knownRecorder", "B");
  EXPECT_EQ(contents(oldName), before);
  EXPECT_EQ(FileDefaultsStore(directory).stringForKey("knownRecorder"), "B");
}

TEST_F(FileDefaultsStoreTest, AnUnreadableFileCountsAsEmptyAndIsRepairedByTheNextChange) {
  for (const char* broken : {"", "{\"knownRecorder\":", "[1,2]", "{\"knownRecorder\":42}"}) {
    SCOPED_TRACE(broken);
    fs::create_directories(directory);
    std::ofstream(directory / "defaults.json", std::ios::trunc) << broken;
    FileDefaultsStore store(directory);
    EXPECT_FALSE(store.stringForKey("knownRecorder"));
    store.setString("knownRecorder", "X");
    EXPECT_EQ(FileDefaultsStore(directory).stringForKey("knownRecorder"), "X");
  }
}

TEST_F(FileDefaultsStoreTest, AFailedWriteKeepsTheValueForTheProcess) {
  fs::create_directories(root);
  std::ofstream(root / "blocked") << "a file where the folder should be";
  FileDefaultsStore store(root / "blocked" / "com.corvane.bluetooth");
  store.setString("knownRecorder", "X");
  EXPECT_EQ(store.stringForKey("knownRecorder"), "X");
}

TEST(FileDefaultsStoreLocation, IsTheProgramsFolderInTheUserConfigurationDirectory) {
  fs::path standard = FileDefaultsStore::standardDirectory();
  EXPECT_EQ(standard.filename(), "com.corvane.bluetooth");
  EXPECT_TRUE(standard.is_absolute());
}
}  // namespace
}  // namespace corvane::bluetooth
