// Replays the picture fuzz target's corpus (tests/data/fuzz/picture/),
// findings included: every input keeps the decoders' promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "picture/fuzz/PictureTarget.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpusTest, PictureCorpusKeepsItsPromises) {
  int replayed = 0;
  for (const auto& entry :
       fs::directory_iterator(fs::path(QUIRE_TEST_DATA_DIR) / "fuzz" / "picture")) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(fuzz::CheckPicture(input), "");
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace quire
