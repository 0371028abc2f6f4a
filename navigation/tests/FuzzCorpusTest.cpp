// Replays the navigation fuzz target's corpus (tests/data/fuzz/navigation/),
// findings included: every input keeps the parsers' promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "navigation/fuzz/NavigationTarget.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpusTest, NavigationCorpusKeepsItsPromises) {
  const fs::path folder = fs::path(QUIRE_TEST_DATA_DIR) / "fuzz" / "navigation";
  int replayed = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(fuzz::CheckNavigation(input), "");
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace quire
