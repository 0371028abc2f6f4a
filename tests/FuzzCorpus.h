// Replays a fuzz target's kept corpus (tests/data/fuzz/NAME/, its findings
// included) in the normal tests, so that every finding stays fixed and the
// sanitizer build runs the corpus too.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quire::fuzz {

// Expects `check(input)` to return "" (the target's promises kept) for each
// input of the corpus `name`, traced by its file name, and the corpus to
// hold at least one input.
template <typename Check>
void ExpectCorpusKeepsItsPromises(const char* name, Check&& check) {
  namespace fs = std::filesystem;
  int replayed = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(QUIRE_TEST_DATA_DIR) / "fuzz" / name)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(check(input), "");
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << name;
}

}  // namespace quire::fuzz
