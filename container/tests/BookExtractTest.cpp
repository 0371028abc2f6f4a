/*
 * Builds a book in memory from five stored files, opens it and extracts it into a folder that does
 * not exist yet. The test checks that a name climbing out with .. and an absolute name are each
 * reported with the name quoted and nothing is written for them. The other three names are written
 * below the target.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "container/BookExtract.h"
#include "container/BookWriter.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BookExtractTest, BadNamesAreReportedAndTheRestIsWritten) {
  const fs::path root = fs::path(QUIRE_BINARY_DIR) / "extract-test";
  fs::remove_all(root);
  const std::vector<StoredFile> files = {
      {"book/index.htm", "index", "", "", ""},
      {"book/../../escape.txt", "evil", "", "", ""},
      {"/abs.txt", "evil", "", "", ""},
      {"book/caf\xE9.htm", "accent", "", "", ""},
      {"book/INDEX.HTM", "never served", "", "", ""},  // the first line of the name wins
  };
  auto book = BuildBookExecutable(files, BookSettings());
  ASSERT_TRUE(book.ok());
  auto container = BookContainer::Open(MemoryBytes(*book));
  ASSERT_TRUE(container.ok());
  BookSettings settings;
  ASSERT_TRUE((*container)->ReadSettings(settings).ok());
  auto result = ExtractBookFiles(**container, (root / "out" / "new").string());
  ASSERT_TRUE(result.ok()) << result.status().message();
  // The three written files are index.htm, the accented file and INDEX.HTM; the two rejected names
  // are not counted.
  EXPECT_EQ(result->written, 3u);
  ASSERT_EQ(result->problems.size(), 2u);
  EXPECT_THAT(result->problems[0], HasSubstr("\"book/../../escape.txt\""));
  EXPECT_THAT(result->problems[1], HasSubstr("\"/abs.txt\": an absolute path"));
  EXPECT_EQ(Read(root / "out" / "new" / "book" / "index.htm"), "index");
  // The stored name holds a single code-page byte, but the file on disk is named with the UTF-8
  // form of that letter.
  EXPECT_EQ(Read(root / "out" / "new" / "book" / "caf\xC3\xA9.htm"), "accent");
  // INDEX.HTM is written, yet it reads back as index: its bytes come from the first line that
  // matches its name ignoring case.
  EXPECT_EQ(Read(root / "out" / "new" / "book" / "INDEX.HTM"), "index");
  // Neither place the escaping name points to exists, so the rejected entry wrote nothing above
  // the output folder.
  EXPECT_FALSE(fs::exists(root / "escape.txt"));
  EXPECT_FALSE(fs::exists(root / "out" / "escape.txt"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace quire
