// Replays the picture fuzz target's corpus (tests/data/fuzz/picture/),
// findings included: every input keeps the decoders' promises.
#include <gtest/gtest.h>

#include "picture/fuzz/PictureTarget.h"
#include "tests/FuzzCorpus.h"

namespace quire {
namespace {

TEST(FuzzCorpusTest, PictureCorpusKeepsItsPromises) {
  fuzz::ExpectCorpusKeepsItsPromises("picture", fuzz::CheckPicture);
}

}  // namespace
}  // namespace quire
