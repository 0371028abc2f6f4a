// Replays the stored-pictures fuzz target's corpus
// (tests/data/fuzz/stored-pictures/), findings included: every picture
// stays within the size checks in front of Qt's image reader.
#include <gtest/gtest.h>

#include "app/fuzz/StoredPicturesTarget.h"
#include "tests/FuzzCorpus.h"

namespace quire {
namespace {

TEST(StoredPicturesCorpusTest, EveryPictureKeepsTheSizeChecks) {
  fuzz::ExpectCorpusKeepsItsPromises("stored-pictures", fuzz::CheckStoredPicture);
}

}  // namespace
}  // namespace quire
