#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "container/BookExtract.h"
#include "container/BookWriter.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(BookExtractTest, NamesThatWouldLeaveTheFolderAreRefused) {
  struct Case {
    const char* name;
    const char* reason;  // empty: accepted
  };
  const Case kCases[] = {
      {"book/index.htm", ""},
      {"book/sub/deep/pic.gif", ""},
      {"book/..hidden", ""},  // dots inside a component are fine
      {"book/caf\xC3\xA9.htm", ""},
      {"", "the name is empty"},
      {"/etc/passwd", "an absolute path"},
      {"book/../../x", "has a \"..\" component"},
      {"..", "has a \"..\" component"},
      {"book/./x", "has a \".\" component"},
      {"book//x", "an empty path component"},
      {"book/", "an empty path component"},
      {"book\\..\\x", "holds a backslash"},
      {"C:/Windows/x", "holds a colon"},
      {"c:x", "holds a colon"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    Status status = CheckExtractName(row.name);
    if (*row.reason == '\0') {
      EXPECT_TRUE(status.ok()) << status.message();
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_THAT(status.message(),
                  HasSubstr(std::string("Refused to write \"") + row.name + "\": "));
      EXPECT_THAT(status.message(), HasSubstr(row.reason));
    }
  }
}

class ExtractFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(QUIRE_BINARY_DIR) /
            ("extract-test-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "out");
    fs::create_directories(root_ / "outside");
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
};

TEST_F(ExtractFolderTest, SymbolicLinksAreNeverFollowed) {
  fs::create_directory_symlink(root_ / "outside", root_ / "out" / "book");
  fs::create_symlink(root_ / "outside" / "target.txt", root_ / "out" / "file.txt");
  const int folder = ::open((root_ / "out").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  Status through_folder = WriteFileUnder(folder, "book/x.htm", "evil");
  Status onto_link = WriteFileUnder(folder, "file.txt", "evil");
  Status fine = WriteFileUnder(folder, "deep/er/y.htm", "good");
  ::close(folder);
  ASSERT_FALSE(through_folder.ok());
  EXPECT_THAT(through_folder.message(), HasSubstr("\"book\" is a symbolic link or not a folder"));
  ASSERT_FALSE(onto_link.ok());
  EXPECT_THAT(onto_link.message(), HasSubstr("a symbolic link is in the way"));
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
  ASSERT_TRUE(fine.ok()) << fine.message();
  EXPECT_EQ(Read(root_ / "out" / "deep" / "er" / "y.htm"), "good");
}

TEST_F(ExtractFolderTest, BadNamesAreReportedAndTheRestIsWritten) {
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
  auto result = ExtractBookFiles(**container, (root_ / "out" / "new").string());
  ASSERT_TRUE(result.ok()) << result.status().message();
  EXPECT_EQ(result->written, 3u);
  ASSERT_EQ(result->problems.size(), 2u);
  EXPECT_THAT(result->problems[0], HasSubstr("\"book/../../escape.txt\""));
  EXPECT_THAT(result->problems[1], HasSubstr("\"/abs.txt\": an absolute path"));
  EXPECT_EQ(Read(root_ / "out" / "new" / "book" / "index.htm"), "index");
  EXPECT_EQ(Read(root_ / "out" / "new" / "book" / "caf\xC3\xA9.htm"), "accent");
  EXPECT_EQ(Read(root_ / "out" / "new" / "book" / "INDEX.HTM"), "index");
  EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
  EXPECT_FALSE(fs::exists(root_ / "out" / "escape.txt"));
}

}  // namespace
}  // namespace quire
