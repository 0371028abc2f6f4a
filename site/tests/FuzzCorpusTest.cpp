// Replays the MIME fuzz target's corpus (tests/data/fuzz/mime/), findings
// included: every input keeps the tables' promises.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "site/fuzz/MimeTarget.h"
#include "tests/FuzzCorpus.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpusTest, MimeCorpusKeepsItsPromises) {
  std::string folder = (fs::temp_directory_path() / "quire-mime-corpus.XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  fuzz::ExpectCorpusKeepsItsPromises(
      "mime", [&](const std::string& input) { return fuzz::CheckMime(input, folder); });
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quire
