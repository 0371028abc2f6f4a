// Replays the inputs the fuzz targets found (tests/data/container/fuzz/):
// "resource-*" files through the resource target, "file-*" files through the
// whole-file target. Each must end in clean errors only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "container/fuzz/FuzzTargets.h"
#include "container/fuzz/SettingsFileTarget.h"
#include "tests/FuzzCorpus.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

TEST(FuzzRegressionTest, FoundInputsEndInCleanErrors) {
  const fs::path folder = fs::path(QUIRE_TEST_DATA_DIR) / "container" / "fuzz";
  int replayed = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input(std::istreambuf_iterator<char>(in), {});
    const bool whole_file = name.rfind("file-", 0) == 0;
    ASSERT_TRUE(whole_file || name.rfind("resource-", 0) == 0) << "unknown fixture kind";
    const std::string book = whole_file ? input : fuzz::BookAroundResource(input);
    for (const Status& error : fuzz::ReadWholeBook(book)) {
      const std::string& message = error.message();
      EXPECT_FALSE(message.empty());
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      if (!whole_file) {
        EXPECT_TRUE(error.IsCorruption() || error.IsNotFound()) << message;
      }
    }
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

// The settings-file target's corpus (tests/data/fuzz/settings-file/): every
// input keeps the parser's, the JSON writer's and the name checks' promises.
TEST(FuzzRegressionTest, SettingsFileCorpusKeepsItsPromises) {
  fuzz::ExpectCorpusKeepsItsPromises("settings-file", fuzz::CheckSettingsFile);
}

// The whole-executable target's corpus (tests/data/fuzz/pe-resources/):
// small books and programs as seeds, and what the target kept. Every error
// is one non-empty line.
TEST(FuzzRegressionTest, PeResourcesCorpusEndsInCleanErrors) {
  fuzz::ExpectCorpusKeepsItsPromises("pe-resources", [](const std::string& input) -> std::string {
    for (const Status& error : fuzz::ReadWholeBook(input)) {
      const std::string& message = error.message();
      if (message.empty() || message.find('\n') != std::string::npos) {
        return "error message \"" + message + "\" is not one line";
      }
    }
    return "";
  });
}

}  // namespace
}  // namespace quire
