// Replays the MIME fuzz target's corpus (tests/data/fuzz/mime/), findings
// included: every input keeps the tables' promises.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "site/fuzz/MimeTarget.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpusTest, MimeCorpusKeepsItsPromises) {
  std::string folder = (fs::temp_directory_path() / "quire-mime-corpus.XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  int replayed = 0;
  for (const auto& entry :
       fs::directory_iterator(fs::path(QUIRE_TEST_DATA_DIR) / "fuzz" / "mime")) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(fuzz::CheckMime(input, folder), "");
    ++replayed;
  }
  fs::remove_all(folder);
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace quire
