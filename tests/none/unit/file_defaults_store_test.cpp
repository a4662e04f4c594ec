// The file that keeps the bluetooth program's defaults across runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bluetooth/file_defaults_store.h"

namespace corvane::bluetooth {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::vector<fs::path> entriesOf(const fs::path& directory) {
  return {fs::directory_iterator(directory), fs::directory_iterator()};
}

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
  EXPECT_EQ(entriesOf(directory), std::vector<fs::path>{store.file()});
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

TEST_F(FileDefaultsStoreTest, TheFileIsCompactAndPrivateInFoldersCreatedPrivate) {
  // With no mask, the modes seen are exactly the ones asked for.
  mode_t previous = ::umask(0);
  FileDefaultsStore store(directory);
  store.setString("knownRecorder", "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
  store.setString("knownRecorder", "X");
  ::umask(previous);
  EXPECT_EQ(contents(store.file()), "{\"knownRecorder\":\"X\"}\n");
  EXPECT_EQ(modeOf(store.file()), 0600u);
  EXPECT_EQ(modeOf(directory), 0700u);
  EXPECT_EQ(modeOf(directory.parent_path()), 0700u);
}

TEST_F(FileDefaultsStoreTest, OnlyTopLevelTextsOfASmallFileAreReadAndKept) {
  const std::string deep = std::string(30000, '[') + std::string(30000, ']');
  // A file of exactly `size` bytes holding "knownRecorder":"A".
  auto padded = [](std::size_t size) {
    std::string head = "{\"knownRecorder\":\"A\",\"pad\":\"";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> known;
    std::string afterSet;  // the file once "other" is set to "o"
  };
  const Case cases[] = {
      {"deeply nested", "{\"knownRecorder\":\"A\",\"deep\":" + deep + "}", "A",
       "{\"knownRecorder\":\"A\",\"other\":\"o\"}\n"},
      {"nested text", "{\"outer\":{\"knownRecorder\":\"B\"}}", std::nullopt, "{\"other\":\"o\"}\n"},
      {"other kinds", "{\"knownRecorder\":\"A\",\"n\":5,\"s\":\"t\",\"l\":[\"u\"]}", "A",
       "{\"knownRecorder\":\"A\",\"other\":\"o\",\"s\":\"t\"}\n"},
      {"at the cap", padded(FileDefaultsStore::maxFileBytes), "A", ""},
      {"over the cap", padded(FileDefaultsStore::maxFileBytes + 1), std::nullopt,
       "{\"other\":\"o\"}\n"},
      {"deep array", deep, std::nullopt, "{\"other\":\"o\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(directory);
    std::ofstream(directory / "defaults.json", std::ios::trunc) << c.text;
    FileDefaultsStore store(directory);
    EXPECT_EQ(store.stringForKey("knownRecorder"), c.known);
    store.setString("other", "o");
    if (!c.afterSet.empty()) {
      EXPECT_EQ(contents(store.file()), c.afterSet);
    }
  }
}

TEST_F(FileDefaultsStoreTest, SomethingOtherThanAFileInItsPlaceIsNotReadAndNoTemporaryStays) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    bool replaced;  // the next change can put a file there
  };
  const Case cases[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
      {"folder", [](const fs::path& p) { fs::create_directories(p / "inner"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory);
    fs::create_directories(directory);
    c.make(directory / "defaults.json");
    FileDefaultsStore store(directory);  // returns: a fifo is not waited on
    EXPECT_FALSE(store.stringForKey("knownRecorder"));
    store.setString("knownRecorder", "X");
    EXPECT_EQ(store.stringForKey("knownRecorder"), "X");
    EXPECT_EQ(entriesOf(directory), std::vector<fs::path>{store.file()});
    EXPECT_EQ(FileDefaultsStore(directory).stringForKey("knownRecorder"),
              c.replaced ? std::optional<std::string>("X") : std::nullopt);
  }
}

TEST(FileDefaultsStoreLocation, IsTheProgramsFolderInTheUserConfigurationDirectory) {
  fs::path standard = FileDefaultsStore::standardDirectory();
  EXPECT_EQ(standard.filename(), "com.corvane.bluetooth");
  EXPECT_TRUE(standard.is_absolute());
}
}  // namespace
}  // namespace corvane::bluetooth
