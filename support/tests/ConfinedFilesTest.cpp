/*
 * Tests how written files are kept inside one folder. ConfinedComponents is checked on a table of
 * names under both NameRule values, and WriteFileUnder on a real folder per test that holds
 * symbolic links, subfolders and a FIFO. The rows show that kStrict refuses "." components, empty
 * components and backslashes, while kBookPath drops the first two and splits on backslashes. Both
 * rules refuse empty names, absolute paths, "..", colons and NUL bytes.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/ConfinedFiles.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

TEST(ConfinedFilesTest, NamesThatWouldLeaveTheFolderAreRefused) {
  struct Case {
    const char* name;
    const char* strict;                  // the reason under kStrict; empty: accepted
    std::vector<std::string> book_path;  // the components under kBookPath; empty: refused
  };
  const Case kCases[] = {
      {"book/index.htm", "", {"book", "index.htm"}},
      {"book/sub/deep/pic.gif", "", {"book", "sub", "deep", "pic.gif"}},
      {"book/..hidden", "", {"book", "..hidden"}},  // dots inside a component are fine
      {"book/caf\xC3\xA9.htm", "", {"book", "caf\xC3\xA9.htm"}},
      {"", "the name is empty", {}},
      {"/etc/passwd", "an absolute path", {}},
      {"\\etc\\passwd", "an absolute path", {}},
      {"book/../../x", "has a \"..\" component", {}},
      {"..", "has a \"..\" component", {}},
      {"book/./x", "has a \".\" component", {"book", "x"}},
      {"book//x", "an empty path component", {"book", "x"}},
      {"book/", "an empty path component", {"book"}},
      {"./.", "has a \".\" component", {}},
      {"book\\..\\x", "holds a backslash", {}},
      {"movies\\intro.swf", "holds a backslash", {"movies", "intro.swf"}},
      {"C:/Windows/x", "holds a colon", {}},
      {"c:x", "holds a colon", {}},
      {"a\0b", "holds a NUL byte", {}},
  };
  for (const Case& row : kCases) {
    // A literal's NUL ends it as a C string, so this row compares as "a" and its three bytes are
    // rebuilt explicitly.
    const std::string name =
        row.name == std::string_view("a\0b") ? std::string("a\0b", 3) : std::string(row.name);
    SCOPED_TRACE(name);
    auto strict = ConfinedComponents(name, NameRule::kStrict);
    // An empty reason marks a name that kStrict accepts; otherwise both the "Refused to write"
    // prefix and the reason must appear.
    if (*row.strict == '\0') {
      EXPECT_TRUE(strict.ok()) << strict.status().message();
    } else {
      ASSERT_FALSE(strict.ok());
      EXPECT_TRUE(strict.status().IsInvalidArgument());
      EXPECT_THAT(strict.status().message(), HasSubstr("Refused to write \"" + name + "\": "));
      EXPECT_THAT(strict.status().message(), HasSubstr(row.strict));
    }
    auto book_path = ConfinedComponents(name, NameRule::kBookPath);
    // An empty expected list means kBookPath refuses the name, so no row can expect an accepted
    // name with no components.
    EXPECT_EQ(book_path.ok(), !row.book_path.empty());
    if (book_path.ok()) {
      EXPECT_THAT(*book_path, ElementsAreArray(row.book_path));
    }
  }
}

class ConfinedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test, named after it and cleared first, so files left from an earlier run
    // cannot change the outcome; out is the confined folder and outside is where the links point.
    root_ = fs::path(QUIRE_BINARY_DIR) /
            ("confined-test-" +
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

TEST_F(ConfinedFolderTest, SymbolicLinksAreNeverFollowed) {
  // out/book is a link to the outside folder and out/file.txt is a link to a file there, so a
  // write that followed either one would land in outside.
  fs::create_directory_symlink(root_ / "outside", root_ / "out" / "book");
  fs::create_symlink(root_ / "outside" / "target.txt", root_ / "out" / "file.txt");
  FileDescriptor folder(::open((root_ / "out").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder.valid());
  Status through_folder = WriteFileUnder(folder.get(), "book/x.htm", NameRule::kStrict, "evil");
  Status onto_link = WriteFileUnder(folder.get(), "file.txt", NameRule::kBookPath, "evil");
  Status fine = WriteFileUnder(folder.get(), "deep/er/y.htm", NameRule::kStrict, "good");
  // Under kBookPath the backslash separates folders, so this writes z.swf inside deep.
  Status backslashes = WriteFileUnder(folder.get(), "deep\\z.swf", NameRule::kBookPath, "movie");
  ASSERT_FALSE(through_folder.ok());
  EXPECT_THAT(through_folder.message(), HasSubstr("\"book\" is a symbolic link or not a folder"));
  ASSERT_FALSE(onto_link.ok());
  EXPECT_THAT(onto_link.message(), HasSubstr("a symbolic link is in the way"));
  // Neither refused write left anything in the folder the links point to.
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
  ASSERT_TRUE(fine.ok()) << fine.message();
  EXPECT_EQ(Read(root_ / "out" / "deep" / "er" / "y.htm"), "good");
  ASSERT_TRUE(backslashes.ok()) << backslashes.message();
  EXPECT_EQ(Read(root_ / "out" / "deep" / "z.swf"), "movie");
}

TEST_F(ConfinedFolderTest, AFolderOrFifoInThePlaceOfTheFileIsRefused) {
  fs::create_directories(root_ / "out" / "sub" / "a");
  ASSERT_EQ(::mkfifo((root_ / "out" / "pipe").c_str(), 0600), 0);
  FileDescriptor folder(::open((root_ / "out").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder.valid());
  // sub/a already exists as a folder, so a file cannot take its place.
  EXPECT_FALSE(WriteFileUnder(folder.get(), "sub/a", NameRule::kStrict, "x").ok());
  // Refused without waiting for a reader of the pipe.
  const Status fifo = WriteFileUnder(folder.get(), "pipe", NameRule::kStrict, "x");
  ASSERT_FALSE(fifo.ok());
  EXPECT_THAT(fifo.message(), HasSubstr("Refused to write \"pipe\": "));
}

}  // namespace
}  // namespace quire
