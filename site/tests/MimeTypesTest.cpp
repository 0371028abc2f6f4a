/*
 * Checks how names map to MIME types in three ways: the built-in table, a MimeTable read from
 * fixture database files, and a process-wide database lookup. The extension rule from
 * ExtensionOfName underlies every lookup, so its cases come first. MimeTable tests cover file
 * order, glob weights, the fallback from globs2 to globs, a reload on a miss and missing files.
 * The last test copies the fixtures into a temporary folder so it can change them and show that
 * the process-wide lookup reads them only once.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "site/MimeTypes.h"
#include "support/TextFields.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

// QUIRE_TEST_DATA_DIR comes from the build; the site folder holds the mime.types, globs2 and globs
// fixtures read below.
const fs::path kFixtures = fs::path(QUIRE_TEST_DATA_DIR) / "site";

struct ExtensionCase {
  const char* why;
  std::string name;
  std::string extension;
};

// Only a backslash or colon after the last dot empties the extension, so "book.old/readme" keeps
// ".old/readme" whole, and a trailing dot yields just ".".
TEST(MimeTypesTest, ExtensionRunsFromTheLastDotUnlessBackslashOrColonFollows) {
  const ExtensionCase kCases[] = {
      {"plain page", "book/index.htm", ".htm"},
      {"slash is no separator", "book.old/readme", ".old/readme"},
      {"backslash after the dot", "book.old\\readme", ""},
      {"colon after the dot", "a.b:c", ""},
      {"backslash before the dot is fine", "dir\\file.htm", ".htm"},
      {"no dot", "book/readme", ""},
      {"the last dot counts", "archive.tar.gz", ".gz"},
      {"dot at the end", "name.", "."},
      {"dot at the start", ".htaccess", ".htaccess"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(ExtensionOfName(row.name), row.extension);
  }
}

struct TypeCase {
  const char* why;
  std::string name;
  std::string type;
};

TEST(MimeTypesTest, BuiltInListResolvesBookNames) {
  const TypeCase kCases[] = {
      {"page", "book/index.htm", "text/html"},
      {"letter case of the name is ignored", "BOOK/INDEX.HTM", "text/html"},
      {"the listed spelling of JPEG", "book/photo.jpeg", "image/jpeg"},
      {"no row for .jpg", "book/photo.jpg", "application/octet-stream"},
      {"the first of the two .rtf rows wins", "book/notes.rtf", "application/rtf"},
      {"movie", "book/movie.swf", "application/x-shockwave-flash"},
      {"first row", "x.EZ", "application/andrew-inset"},
      {"last row", "x.ice", "x-conference/x-cooltalk"},
      {"single-letter extension", "x.t", "application/x-troff"},
      {"no extension", "book/readme", "application/octet-stream"},
      {"dot followed by a backslash", "book.htm\\readme", "application/octet-stream"},
      {"dot followed by a colon", "book.htm:readme", "application/octet-stream"},
      {"an extension that only starts like a listed one", "x.html5", "application/octet-stream"},
      {"a listed extension inside a longer one", "x.shtml", "application/octet-stream"},
      {"non-ASCII capitals are not folded", "x.HT\xC9", "application/octet-stream"},
  };
  // Both lookups get the same rows, so the two entry points must agree on every case, including
  // the folding of ASCII capitals and the default application/octet-stream.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(MimeTypeForName(row.name), row.type);
    EXPECT_EQ(BuiltInMimeTypeOf(row.name), row.type);
  }
}

TEST(MimeTypesTest, FilledListHoldsTheTableInOrderAndAgreesWithTheLookup) {
  const std::vector<std::string> list = FillMimeTypeList();
  // The table has 87 rows, and .rtf appears twice, at rows 8 and 77.
  ASSERT_EQ(list.size(), 87u);
  EXPECT_EQ(list.front(), ".ez=application/andrew-inset");
  EXPECT_EQ(list[8], ".rtf=application/rtf");
  EXPECT_EQ(list[77], ".rtf=text/rtf");
  EXPECT_EQ(list.back(), ".ice=x-conference/x-cooltalk");
  for (std::size_t row = 0; row < list.size(); ++row) {
    SCOPED_TRACE(list[row]);
    const std::string extension(NameOfLine(list[row]));
    const std::string type(ValueOfLine(list[row]));
    EXPECT_LE(type.size(), 41u) << "every type fits the protocol's announcement";
    // Row 77 is skipped because a lookup returns the type from the first matching row, here row 8,
    // "application/rtf", not "text/rtf".
    if (row != 77) {
      EXPECT_EQ(MimeTypeForName("book/file" + extension), type);
    }
  }
}

// The order is the extension file, then globs2, then globs; the tables below depend on it.
MimeDatabaseFiles FixtureFiles() {
  return {kFixtures / "mime.types", kFixtures / "globs2", kFixtures / "globs"};
}

TEST(MimeTypesTest, TableReadsExtensionFileInOrder) {
  MimeTable table(MimeTableFill::kFillNow, FixtureFiles());
  const MimeTable::Map& map = table.ExtensionMap();
  EXPECT_EQ(map.at(".htm"), "text/html");
  EXPECT_EQ(map.at(".jpe"), "image/jpeg") << "every extension of a line";
  // The fixture lists .dup twice in different letter case, and the later line's type is the one
  // kept.
  EXPECT_EQ(map.at(".dup"), "text/x-second-of-two") << "a later line replaces, ignoring case";
  EXPECT_EQ(map.size(), 7u) << "comment lines, blank lines and lines without extensions add "
                               "nothing";
}

TEST(MimeTypesTest, TableReadsOnlySimpleGlobsPreferringWeightThenOrder) {
  MimeTable table(MimeTableFill::kFillNow, FixtureFiles());
  const MimeTable::Map& map = table.DatabaseMap();
  EXPECT_EQ(map.at(".both"), "text/x-heavier") << "the heavier glob wins";
  EXPECT_EQ(map.at(".same"), "text/x-same-weight-first") << "equal weights: earliest line";
  EXPECT_EQ(map.at(".FLAGGED"), "text/x-flagged") << "flags after the glob are dropped";
  EXPECT_EQ(map.count(".gz"), 0u) << "*.tar.gz is no extension of a name";
  EXPECT_EQ(map.count(".bad"), 0u) << "a line with a bad weight is skipped";
  // Five simple globs survive; *.tar.gz is left out because ExtensionOfName would only ever yield
  // ".gz" from such a name.
  EXPECT_EQ(map.size(), 5u);

  // The second path names no real file, so the table reads globs and keeps only its single entry.
  MimeTable older(MimeTableFill::kFillNow,
                  {kFixtures / "mime.types", kFixtures / "missing-globs2", kFixtures / "globs"});
  EXPECT_EQ(older.DatabaseMap().at(".old"), "text/x-from-globs") << "globs when globs2 is missing";
  EXPECT_EQ(older.DatabaseMap().size(), 1u);
}

TEST(MimeTypesTest, TableLooksInExtensionMapThenDatabaseMapThenFallsBack) {
  MimeTable table(MimeTableFill::kFillNow, FixtureFiles());
  const TypeCase kCases[] = {
      {"extension file first", "book/page.HTM", "text/html"},
      {"database when the extension file lacks it", "book/clip.dbonly", "video/x-database-only"},
      {"neither knows it", "book/file.unknown", "application/octet-stream"},
      {"no extension", "book/readme", "application/octet-stream"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(table.MimeTypeOf(row.name), row.type);
  }

  // kEmpty builds no maps up front; the first miss loads the files, and afterwards the extension
  // map answers ".htm" too.
  MimeTable unfilled(MimeTableFill::kEmpty, FixtureFiles());
  EXPECT_TRUE(unfilled.ExtensionMap().empty());
  EXPECT_EQ(unfilled.MimeTypeOf("x.dbonly"), "video/x-database-only") << "a miss reloads";
  EXPECT_EQ(unfilled.MimeTypeOf("x.htm"), "text/html") << "the reload filled both maps";
}

TEST(MimeTypesTest, MissingDatabaseFilesContributeNothing) {
  // An empty path is accepted like a missing file, and every lookup falls back to the default
  // type.
  MimeTable table(MimeTableFill::kFillNow, {kFixtures / "none1", kFixtures / "none2", fs::path()});
  EXPECT_TRUE(table.ExtensionMap().empty());
  EXPECT_TRUE(table.DatabaseMap().empty());
  EXPECT_EQ(table.MimeTypeOf("book/index.htm"), "application/octet-stream");
}

// A copy of the database fixtures in a folder of the test's own, which the
// test may change; removed with the folder.
class DatabaseCopy {
 public:
  // mkdtemp replaces the XXXXXX in the buffer in place, so the folder name is read back from
  // pattern. The constructor throws because gtest ASSERT macros cannot be used outside a test
  // body.
  DatabaseCopy() {
    std::string pattern = (fs::temp_directory_path() / "quire-mime-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    for (const char* name : {"mime.types", "globs2", "globs"}) {
      fs::copy_file(kFixtures / name, folder_ / name);
    }
  }
  // The error_code overload keeps the destructor from throwing if the folder cannot be removed.
  ~DatabaseCopy() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  MimeDatabaseFiles Files() const {
    return {folder_ / "mime.types", folder_ / "globs2", folder_ / "globs"};
  }
  // Every extension the tests ask for, to another type.
  void Change() const {
    // Maps htm, dbonly and later to text/x-changed in the extension file and adds a *.later glob;
    // globs is left as copied.
    std::ofstream(folder_ / "mime.types", std::ios::trunc) << "text/x-changed htm dbonly later\n";
    std::ofstream(folder_ / "globs2", std::ios::trunc) << "50:text/x-changed:*.later\n";
  }

 private:
  fs::path folder_;
};

TEST(MimeTypesTest, DatabaseIsReadOncePerRunAndAnswersAsATableWould) {
  const DatabaseCopy database;
  const std::vector<std::string> names = {"book/page.HTM", "book/clip.dbonly", "book/x.later",
                                          "book/readme", "book/x.both"};
  // Asked from several threads at once the first time: every one waits for
  // the one read and gets the table's answers.
  std::vector<std::vector<std::string>> answers(4);
  {
    // The jthreads join when this block ends, so every answers vector is complete before it is
    // compared.
    std::vector<std::jthread> threads;
    for (auto& answer : answers) {
      // Each thread appends only to its own vector, so no two threads write to the same one.
      threads.emplace_back([&] {
        for (const std::string& name : names) {
          answer.push_back(DatabaseMimeTypeOf(name, database.Files()));
        }
      });
    }
  }
  // A table made from the same unchanged files gives the reference answers, which the threads must
  // match.
  MimeTable table(MimeTableFill::kFillNow, database.Files());
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back(table.MimeTypeOf(name));
  EXPECT_EQ(expected, (std::vector<std::string>{"text/html", "video/x-database-only",
                                                "application/octet-stream",
                                                "application/octet-stream", "text/x-heavier"}));
  for (const auto& answer : answers) EXPECT_EQ(answer, expected);

  // Read once: a change to the files, even one that would answer a miss,
  // is not seen in the same run.
  database.Change();
  // A new table reads the files again and picks up the change, so the unchanged results that
  // follow come from the lookup's single read.
  EXPECT_EQ(MimeTable(MimeTableFill::kFillNow, database.Files()).MimeTypeOf("x.later"),
            "text/x-changed")
      << "a table made now reads the changed files";
  // Even "x.later", which missed before, still gives application/octet-stream, so a miss does not
  // cause a reread here.
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(DatabaseMimeTypeOf(names[i], database.Files()), expected[i]);
  }
}

}  // namespace
}  // namespace quire
