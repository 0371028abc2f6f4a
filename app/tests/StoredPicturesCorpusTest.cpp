// Replays the stored-pictures fuzz target's corpus
// (tests/data/fuzz/stored-pictures/), findings included: every picture
// stays within the size checks in front of Qt's image reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/fuzz/StoredPicturesTarget.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

TEST(StoredPicturesCorpusTest, EveryPictureKeepsTheSizeChecks) {
  int replayed = 0;
  for (const auto& entry :
       fs::directory_iterator(fs::path(QUIRE_TEST_DATA_DIR) / "fuzz" / "stored-pictures")) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(fuzz::CheckStoredPicture(input), "");
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace quire
