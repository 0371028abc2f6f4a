// Replays the page-production fuzz target's corpus
// (tests/data/fuzz/page-production/), findings included: every input keeps
// the production's promises.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "reader/fuzz/PageProductionTarget.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpusTest, PageProductionCorpusKeepsItsPromises) {
  std::string root = (fs::temp_directory_path() / "quire-page-corpus.XXXXXX").string();
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  const fs::path folder = fs::path(QUIRE_TEST_DATA_DIR) / "fuzz" / "page-production";
  int replayed = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(fuzz::CheckPageProduction(input, root), "");
    fs::remove_all(root);
    fs::create_directory(root);
    ++replayed;
  }
  fs::remove_all(root);
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace quire
