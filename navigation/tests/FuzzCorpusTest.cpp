// Replays the navigation fuzz target's corpus (tests/data/fuzz/navigation/),
// findings included: every input keeps the parsers' promises.
#include <gtest/gtest.h>

#include "navigation/fuzz/NavigationTarget.h"
#include "tests/FuzzCorpus.h"

namespace quire {
namespace {

TEST(FuzzCorpusTest, NavigationCorpusKeepsItsPromises) {
  fuzz::ExpectCorpusKeepsItsPromises("navigation", fuzz::CheckNavigation);
}

}  // namespace
}  // namespace quire
