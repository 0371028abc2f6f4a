// Replays the page-production fuzz target's corpus
// (tests/data/fuzz/page-production/), findings included: every input keeps
// the production's promises.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "reader/fuzz/PageProductionTarget.h"
#include "tests/FuzzCorpus.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpusTest, PageProductionCorpusKeepsItsPromises) {
  std::string root = (fs::temp_directory_path() / "quire-page-corpus.XXXXXX").string();
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  fuzz::ExpectCorpusKeepsItsPromises("page-production", [&](const std::string& input) {
    std::string problem = fuzz::CheckPageProduction(input, root);
    // Each input starts from an empty folder.
    fs::remove_all(root);
    fs::create_directory(root);
    return problem;
  });
  fs::remove_all(root);
}

}  // namespace
}  // namespace quire
