/*
 * Tests a site's collection of site files. It checks how SetFileName takes a name from a
 * Windows-style path and loads a disk file's bytes, and how loading and assignment treat names,
 * bytes and serve callbacks. It also checks how FindSiteFile picks a file by its virtual name. A
 * site filled lazily from a SiteFileSource is compared with one filled by Add: both run the same
 * rename and add steps and must give the same lookups and names. ScratchFolder gives a test a
 * private temporary folder, and NamedCallback with CallbackName let a test tell which callback a
 * file holds.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "site/VirtualSite.h"
#include "support/Ascii.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

// Fixture folder under the test data directory set at build time by QUIRE_TEST_DATA_DIR; the tests
// expect ten-bytes.htm to hold "<p>ten</p>" and empty.htm to be empty.
const fs::path kFixtures = fs::path(QUIRE_TEST_DATA_DIR) / "site";

// A private folder that is removed with everything in it at the end of a test.
class ScratchFolder {
 public:
  ScratchFolder() {
    // Shared by every ScratchFolder in the process; together with the process id it gives each
    // folder its own name, so two folders in one test, or tests in separate processes, never share
    // a path.
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("quire-site-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // Clears anything already at this path, such as a folder left by an earlier process with the
    // same id, so each test starts from an empty folder.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    // The error_code overload does not throw, which a destructor needs; a failure only leaves the
    // folder behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Writes `bytes` to a file called `name` (any bytes but "/" and NUL).
  std::string Write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path_ / name;
    // Binary mode keeps the bytes exactly as given; the temporary stream is flushed and closed at
    // the end of this statement, before the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Builds a serve callback that ignores its inputs and only writes `name` into its type argument,
// so a test can identify a file's callback without serving anything.
ServeFunction NamedCallback(std::string name) {
  return [name = std::move(name)](const std::string&, const std::string&, std::string& type,
                                  std::unique_ptr<MemoryStream>&) { type = name; };
}

// The name of the callback a NamedCallback made.
std::string CallbackName(const SiteFile& file) {
  std::string type;
  std::unique_ptr<MemoryStream> content;
  // Calls the callback with empty paths and keeps only the type it writes; use it only on a file
  // that was given a callback.
  file.OnServe()("", "", type, content);
  return type;
}

struct FileNameCase {
  const char* why;
  std::string value;
  std::string file_name;
};

TEST(WebSiteFileTest, FileNameKeepsWhatFollowsTheLastBackslashOrColon) {
  // Each row is a value passed to SetFileName and the FileName expected, which is whatever follows
  // the last backslash or colon; a forward slash does not cut. For "x\\y:z.htm" the colon is the
  // last delimiter, leaving "z.htm".
  const FileNameCase kCases[] = {
      {"Windows path", "C:\\pages\\a.htm", "a.htm"},
      {"a slash is not a delimiter", "a/b.htm", "a/b.htm"},
      {"the last delimiter counts, colon or backslash", "x\\y:z.htm", "z.htm"},
      {"drive letter only", "D:a.htm", "a.htm"},
      {"nothing after the last delimiter", "C:\\pages\\", ""},
  };
  VirtualSite site;
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    // A new file for each row, so no row sees an earlier row's name or data.
    SiteFile& file = site.WebSiteFiles().Add();
    file.SetFileName(row.value);
    EXPECT_EQ(file.FileName(), row.file_name);
    // None of these names a disk file: the name is recorded, nothing loaded.
    EXPECT_FALSE(file.HasStoredData());
    EXPECT_EQ(file.VirtualName(), "");
  }
}

TEST(WebSiteFileTest, FileNameLoadsAnExistingDiskFile) {
  ScratchFolder folder;
  // On this platform "\" and ":" may be part of a file name, so a folder
  // entry can carry the Windows path the name is taken from.
  const std::string windows_path = folder.Write("C:\\pages\\a.htm", "0123456789");

  VirtualSite site;
  SiteFile& unnamed = site.WebSiteFiles().Add();
  unnamed.SetFileName(windows_path);
  EXPECT_EQ(unnamed.FileName(), "a.htm");
  EXPECT_EQ(unnamed.StoredData(), "0123456789");
  EXPECT_EQ(unnamed.StoredSize(), 10);
  EXPECT_EQ(unnamed.VirtualName(), "a.htm") << "an empty VirtualName takes the file name";
  // Finding the file by a name in other case shows that the load set its VirtualName and that the
  // collection's lookup index was updated.
  EXPECT_EQ(site.WebSiteFiles().Find("A.HTM"), &unnamed) << "the lookup index follows";

  SiteFile& named = site.WebSiteFiles().Add();
  named.SetVirtualName("book/a.htm");
  named.SetFileName(windows_path);
  EXPECT_EQ(named.StoredData(), "0123456789");
  EXPECT_EQ(named.VirtualName(), "book/a.htm") << "a VirtualName already set stays";

  // A Linux path has no delimiter in the sense of the rule above.
  const std::string fixture = (kFixtures / "ten-bytes.htm").string();
  // This path holds only slashes, so FileName keeps the whole path.
  SiteFile& plain = site.WebSiteFiles().Add();
  plain.SetFileName(fixture);
  EXPECT_EQ(plain.FileName(), fixture);
  EXPECT_EQ(plain.StoredData(), "<p>ten</p>");
}

TEST(WebSiteFileTest, ZeroLengthFileOrEmptyNameLeavesNoStoredData) {
  VirtualSite site;
  SiteFile& file = site.WebSiteFiles().Add();
  file.SetFileName((kFixtures / "ten-bytes.htm").string());
  ASSERT_TRUE(file.HasStoredData());

  // A zero-length file is expected to leave no stored data, even though the earlier load left ten
  // bytes.
  file.SetFileName((kFixtures / "empty.htm").string());
  EXPECT_FALSE(file.HasStoredData()) << "a zero-length file replaces the old data by none";
  EXPECT_EQ(file.StoredSize(), 0);

  file.SetFileName((kFixtures / "ten-bytes.htm").string());
  // An empty name after a load is expected to drop the loaded bytes.
  file.SetFileName("");
  EXPECT_EQ(file.FileName(), "");
  EXPECT_FALSE(file.HasStoredData()) << "an empty name frees the data";
}

TEST(WebSiteFileTest, FolderOrMissingFileRecordsTheNameOnly) {
  ScratchFolder folder;
  VirtualSite site;
  SiteFile& file = site.WebSiteFiles().Add();
  file.SetFileName((kFixtures / "ten-bytes.htm").string());

  // A folder path loads nothing and keeps the earlier bytes; the missing file below likewise
  // records only its name.
  file.SetFileName(folder.path().string());
  EXPECT_EQ(file.StoredData(), "<p>ten</p>") << "a folder is not loaded; the old data stays";
  file.SetFileName((folder.path() / "missing.htm").string());
  EXPECT_EQ(file.FileName(), (folder.path() / "missing.htm").string());
  EXPECT_EQ(file.StoredData(), "<p>ten</p>");
}

TEST(WebSiteFileTest, WhileLoadingOnlyTheNameIsRecordedAndDataComesFromTheProperty) {
  VirtualSite site;
  SiteFile& file = site.WebSiteFiles().Add();
  // Between BeginLoading and EndLoading, SetFileName only records the name and the bytes come from
  // ReadData instead.
  site.BeginLoading();
  file.SetFileName((kFixtures / "ten-bytes.htm").string());
  EXPECT_FALSE(file.HasStoredData());
  EXPECT_EQ(file.VirtualName(), "");
  EXPECT_FALSE(file.ShouldWriteData());
  // The explicit length keeps the embedded NUL, so the checks below show the bytes are not cut
  // short at it.
  file.ReadData(std::string("ab\0c", 4));
  site.EndLoading();

  EXPECT_EQ(file.StoredData(), std::string("ab\0c", 4));
  ASSERT_TRUE(file.ShouldWriteData());
  EXPECT_EQ(file.WriteData(), std::string("ab\0c", 4));
  // With the file itself given as the ancestor, the test expects ShouldWriteData to say nothing
  // needs writing.
  EXPECT_FALSE(file.ShouldWriteData(&file)) << "an ancestor's site file holds the data";
}

TEST(WebSiteFileTest, AssignCopiesNameAndBytesButNotVirtualNameOrCallback) {
  VirtualSite site;
  SiteFile& source = site.WebSiteFiles().Add();
  source.SetFileName((kFixtures / "ten-bytes.htm").string());
  source.SetVirtualName("book/source.htm");
  source.SetOnServe(NamedCallback("source"));

  SiteFile& target = site.WebSiteFiles().Add();
  target.SetVirtualName("book/target.htm");
  target.SetOnServe(NamedCallback("target"));
  // These bytes are longer than the source's ten, so the size check shows Assign replaces the data
  // whole rather than writing over its start.
  target.ReadData("old bytes that are longer");
  target.Assign(source);

  EXPECT_EQ(target.StoredData(), "<p>ten</p>");
  EXPECT_EQ(target.StoredSize(), 10);
  EXPECT_EQ(target.FileName(), source.FileName());
  EXPECT_EQ(target.VirtualName(), "book/target.htm");
  EXPECT_EQ(CallbackName(target), "target");
}

struct LookupCase {
  const char* why;
  std::string path;
  int expected_index;  // -1: no site file
};

TEST(VirtualSiteTest, FindSiteFileFoldsAsciiCaseAndNothingElse) {
  VirtualSite site;
  // "\xE9" is one byte outside ASCII, so case folding must leave it as it is.
  const char* const kNames[] = {"book/index.htm", "book/Caf\xE9.htm", "book/a b.htm"};
  for (const char* name : kNames) site.WebSiteFiles().Add().SetVirtualName(name);

  // Trace: "BOOK/CAF\xE9.HTM" finds index 1 because only the ASCII letters fold and "\xE9" matches
  // byte for byte; "book/CAF\xC9.htm" finds nothing because the bytes "\xC9" and "\xE9" differ.
  const LookupCase kCases[] = {
      {"exact name", "book/index.htm", 0},
      {"ASCII letters in other case", "BOOK/Index.HTM", 0},
      {"backslash is not slash", "book\\index.htm", -1},
      {"no trimming", " book/index.htm", -1},
      {"no decoding", "book/a%20b.htm", -1},
      {"a real space", "book/a b.htm", 2},
      {"high bytes compare exactly", "BOOK/CAF\xE9.HTM", 1},
      {"accented capital is not folded", "book/CAF\xC9.htm", -1},
      {"a prefix is not a match", "book/index", -1},
      {"empty path", "", -1},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    SiteFile* found = FindSiteFile(&site, row.path);
    if (row.expected_index < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      // Index() is the file's position in the collection, which here is its position in kNames.
      EXPECT_EQ(found->Index(), static_cast<std::size_t>(row.expected_index));
    }
  }
}

TEST(VirtualSiteTest, FirstAddedOfEqualNamesWinsAcrossRenames) {
  VirtualSite site;
  SiteFileList& files = site.WebSiteFiles();
  SiteFile& first = files.Add();
  SiteFile& second = files.Add();
  SiteFile& third = files.Add();
  SiteFile& fourth = files.Add();
  third.SetVirtualName("book/page.htm");
  first.SetVirtualName("Book/Page.htm");
  second.SetVirtualName("book/other.htm");
  fourth.SetVirtualName("BOOK/PAGE.HTM");
  // The names were set in the order third, first, second, fourth, yet the file added first among
  // the equal names wins, not the one named first.
  EXPECT_EQ(FindSiteFile(&site, "book/page.htm"), &first) << "named after a later one";

  first.SetVirtualName("book/first.htm");
  EXPECT_EQ(FindSiteFile(&site, "book/page.htm"), &third) << "the next in order takes over";
  third.SetVirtualName("book/PAGE.htm");
  EXPECT_EQ(FindSiteFile(&site, "book/page.htm"), &third) << "a change of case only";
  second.SetVirtualName("book/page.HTM");
  EXPECT_EQ(FindSiteFile(&site, "book/page.htm"), &second) << "an earlier one moves in front";
  second.SetVirtualName("x");
  third.SetVirtualName("x");
  EXPECT_EQ(FindSiteFile(&site, "book/page.htm"), &fourth) << "the last one left";
  fourth.SetVirtualName("x");
  EXPECT_EQ(FindSiteFile(&site, "book/page.htm"), nullptr) << "the name is gone";
  // Second, third and fourth are now all "x"; the lookup folds case and gives the earliest of
  // them, second.
  EXPECT_EQ(FindSiteFile(&site, "X"), &second);

  SiteFile& unnamed = files.Add();
  // A file just added has an empty VirtualName, and it is found by the empty path because no other
  // file has an empty name.
  EXPECT_EQ(FindSiteFile(&site, ""), &unnamed) << "a new file is found by its empty name";
}

TEST(VirtualSiteTest, AssigningTheCollectionCopiesItemsIntoTheOwnedOne) {
  VirtualSite source;
  SiteFile& file = source.WebSiteFiles().Add();
  file.SetFileName((kFixtures / "ten-bytes.htm").string());
  file.SetOnServe(NamedCallback("source"));
  source.WebSiteFiles().Add().SetFileName("C:\\only\\a-name.htm");

  VirtualSite target;
  // The collection's address is kept to check that assignment copies into the site's own list
  // instead of putting another list in its place.
  SiteFileList* const owned = &target.WebSiteFiles();
  target.WebSiteFiles().Add().SetVirtualName("book/replaced.htm");
  // The source's items replace the target's own, including its file named "book/replaced.htm".
  target.SetWebSiteFiles(source.WebSiteFiles());

  ASSERT_EQ(&target.WebSiteFiles(), owned);
  EXPECT_EQ(&owned->Owner(), &target);
  ASSERT_EQ(owned->Count(), 2u);
  EXPECT_EQ(owned->Item(0).StoredData(), "<p>ten</p>");
  EXPECT_EQ(owned->Item(0).VirtualName(), "") << "virtual names are not part of the assignment";
  EXPECT_FALSE(owned->Item(0).OnServe());
  EXPECT_EQ(owned->Item(1).FileName(), "a-name.htm");
  EXPECT_EQ(FindSiteFile(&target, "book/replaced.htm"), nullptr);

  // Assigning to itself must keep the items; a copy that first cleared its own items would leave
  // nothing here.
  target.SetWebSiteFiles(target.WebSiteFiles());
  EXPECT_EQ(owned->Count(), 2u) << "assigning the collection to itself changes nothing";
}

// A source over a list of names, with the plainest lookup there is.
class NameListSource final : public SiteFileSource {
 public:
  NameListSource(std::vector<std::string> names, ServeFunction serve)
      : names_(std::move(names)), serve_(std::move(serve)) {}
  // Count is the number of names; Name goes through at(), so an index past the end throws
  // std::out_of_range.
  std::size_t Count() const override { return names_.size(); }
  std::string_view Name(std::size_t index) const override { return names_.at(index); }
  // A linear case-insensitive search starting at `from` returns the first match at or after that
  // index, or nullopt when none is left.
  std::optional<std::size_t> FindName(std::string_view path, std::size_t from) const override {
    for (std::size_t index = from; index < names_.size(); ++index) {
      if (EqualsIgnoringAsciiCase(names_[index], path)) return index;
    }
    return std::nullopt;
  }
  const ServeFunction& ServeMethod() const override { return serve_; }

 private:
  std::vector<std::string> names_;
  ServeFunction serve_;
};

// What a script does to a site after it is filled.
struct SiteStep {
  // For kAdd the index is not read; RunSteps adds a new file and gives it the name.
  enum Kind { kRename, kAdd } kind;
  std::size_t index;  // kRename: the item renamed
  std::string name;   // the new VirtualName, or the added item's
};

struct SiteLookup {
  std::string path;
  int expected_index;  // -1: no site file
};

struct LazySiteCase {
  const char* why;
  std::vector<std::string> names;  // the source's files, or the files added up front
  std::vector<SiteStep> steps;
  std::vector<SiteLookup> lookups;
};

// kEager adds and names every file up front; kFromSource hands the names to the list as a source,
// whose files the list makes when they are asked for.
enum class Filling { kEager, kFromSource };

// A site holding `names`, added one by one or given as a source.
void FillSite(VirtualSite& site, const std::vector<std::string>& names, Filling filling) {
  if (filling == Filling::kFromSource) {
    // The source serves with the same callback the eager files get, so the two sites differ only
    // in how they are filled.
    site.WebSiteFiles().SetSource(std::make_unique<NameListSource>(names, NamedCallback("source")));
    return;
  }
  for (const std::string& name : names) {
    SiteFile& file = site.WebSiteFiles().Add();
    file.SetVirtualName(name);
    file.SetOnServe(NamedCallback("source"));
  }
}

void RunSteps(VirtualSite& site, const std::vector<SiteStep>& steps) {
  for (const SiteStep& step : steps) {
    if (step.kind == SiteStep::kRename) {
      site.WebSiteFiles().Item(step.index).SetVirtualName(step.name);
    } else {
      site.WebSiteFiles().Add().SetVirtualName(step.name);
    }
  }
}

int FoundIndex(const VirtualSite& site, const std::string& path) {
  const SiteFile* found = FindSiteFile(&site, path);
  // Returns -1 for no match, the same convention as expected_index in the case tables.
  return found == nullptr ? -1 : static_cast<int>(found->Index());
}

TEST(VirtualSiteTest, FilesFromASourceAreFoundAsIfAllHadBeenAdded) {
  using enum SiteStep::Kind;
  // Trace of the rename-back row: file 0 is renamed "c" and then "A", so files 0 and 2 both answer
  // to "a" and the earlier, 0, wins, while "c" is no longer anyone's name.
  const LazySiteCase kCases[] = {
      {"names equal but for ASCII case: the first wins",
       {"book/a.htm", "BOOK/A.HTM"},
       {},
       {{"Book/A.Htm", 0}, {"book/b.htm", -1}}},
      {"accented letters in other case are other names",
       {"book/\xC9t\xE9.htm", "book/\xE9t\xE9.htm", "BOOK/\xC9T\xC9.HTM"},
       {},
       {{"book/\xE9t\xE9.htm", 1},
        {"BOOK/\xC9t\xE9.HTM", 0},
        {"book/\xC9T\xC9.htm", 2},
        {"book/\xE9T\xC9.htm", -1}}},
      {"exact duplicates: the first; a later one only once the first is renamed",
       {"x", "y", "x", "x"},
       {{kRename, 0, "z"}},
       {{"X", 2}, {"z", 0}, {"y", 1}}},
      {"a source's file renamed back in other case answers to its name again",
       {"a", "b", "a"},
       {{kRename, 0, "c"}, {kRename, 0, "A"}},
       {{"a", 0}, {"c", -1}}},
      {"renamed to an earlier file's name: the earlier one still wins, then the renamed",
       {"a", "b", "c"},
       {{kRename, 2, "B"}, {kRename, 1, "q"}},
       {{"b", 2}, {"q", 1}, {"c", -1}}},
      {"renamed to a later file's name moves in front of it",
       {"a", "b", "c"},
       {{kRename, 0, "C"}},
       {{"c", 0}, {"a", -1}}},
      {"a source's file renamed to its own name in other case",
       {"a", "b"},
       {{kRename, 1, "B"}},
       {{"b", 1}}},
      {"added files come after the source's, whatever their names",
       {"a", "b"},
       {{kAdd, 0, "A"}, {kAdd, 0, "c"}, {kRename, 0, "c"}},
       {{"a", 2}, {"c", 0}, {"b", 1}}},
      {"a source's file takes an added file's name and leaves it: the added file answers",
       {"a", "b"},
       {{kAdd, 0, "n"}, {kRename, 1, "N"}, {kRename, 1, "m"}},
       {{"n", 2}, {"m", 1}, {"b", -1}, {"a", 0}}},
      {"two renamed source files share a name; the first renamed away leaves the second",
       {"a", "b", "c"},
       {{kRename, 0, "n"}, {kRename, 2, "n"}, {kRename, 0, "o"}},
       {{"n", 2}, {"o", 0}, {"a", -1}, {"c", -1}}},
      {"empty names: a source's file named \"\" comes before a new unnamed file",
       {"", "a"},
       {{kAdd, 0, ""}},
       {{"", 0}}},
      {"a new unnamed file is found by its empty name",
       {"a"},
       {{kAdd, 0, ""}},
       {{"", 1}, {"a", 0}}},
      {"no other normalisation",
       {"book/index.htm"},
       {},
       {{"book\\index.htm", -1}, {" book/index.htm", -1}, {"book/index", -1}}},
  };
  for (const LazySiteCase& row : kCases) {
    SCOPED_TRACE(row.why);
    // The same names and steps go into an eager site and a lazy one; every lookup and every
    // VirtualName must match on both.
    VirtualSite eager, lazy;
    FillSite(eager, row.names, Filling::kEager);
    FillSite(lazy, row.names, Filling::kFromSource);
    RunSteps(eager, row.steps);
    RunSteps(lazy, row.steps);
    // The counts are compared first so the loop below reads only valid indexes on both sites.
    ASSERT_EQ(lazy.WebSiteFiles().Count(), eager.WebSiteFiles().Count());
    for (const SiteLookup& lookup : row.lookups) {
      SCOPED_TRACE("lookup \"" + lookup.path + "\"");
      EXPECT_EQ(FoundIndex(lazy, lookup.path), lookup.expected_index);
      EXPECT_EQ(FoundIndex(eager, lookup.path), lookup.expected_index);
    }
    for (std::size_t index = 0; index < lazy.WebSiteFiles().Count(); ++index) {
      EXPECT_EQ(lazy.WebSiteFiles().Item(index).VirtualName(),
                eager.WebSiteFiles().Item(index).VirtualName());
    }
  }
}

TEST(VirtualSiteTest, SourceFilesAreMadeOnceAndBehaveLikeAddedOnes) {
  VirtualSite site;
  SiteFileList& files = site.WebSiteFiles();
  files.SetSource(std::make_unique<NameListSource>(
      std::vector<std::string>{"book/a.htm", "book/b.htm"}, NamedCallback("served")));
  ASSERT_EQ(files.Count(), 2u);

  SiteFile& b = files.Item(1);
  // Once a file is made, Item returns the same object on every call.
  EXPECT_EQ(&files.Item(1), &b) << "made once, then the same object";
  EXPECT_EQ(FindSiteFile(&site, "BOOK/B.HTM"), &b) << "a lookup finds the file already made";
  EXPECT_EQ(b.VirtualName(), "book/b.htm");
  EXPECT_EQ(b.Index(), 1u);
  EXPECT_EQ(&b.Collection(), &files);
  EXPECT_EQ(CallbackName(b), "served");
  SiteFile* a = FindSiteFile(&site, "book/a.htm");
  ASSERT_NE(a, nullptr) << "a lookup makes the file it finds";
  EXPECT_EQ(&files.Item(0), a);
  EXPECT_EQ(CallbackName(*a), "served");

  b.SetOnServe(NamedCallback("own"));
  // Changes made to a file the list made stay with it; the source's callback no longer answers for
  // it.
  b.ReadData("bytes");
  EXPECT_EQ(CallbackName(files.Item(1)), "own") << "changes stay with the file";

  SiteFile& added = files.Add();
  EXPECT_EQ(added.Index(), 2u);
  EXPECT_EQ(files.Count(), 3u);

  // Assigning copies every item, made or not, with its file name and bytes.
  VirtualSite copy;
  copy.SetWebSiteFiles(files);
  ASSERT_EQ(copy.WebSiteFiles().Count(), 3u);
  // The bytes read into item 1 are copied, while names and callbacks are not, as in the earlier
  // assignment test.
  EXPECT_EQ(copy.WebSiteFiles().Item(1).StoredData(), "bytes");
  EXPECT_EQ(copy.WebSiteFiles().Item(0).VirtualName(), "");
  EXPECT_FALSE(copy.WebSiteFiles().Item(0).OnServe()) << "an unmade file is copied as a new one";
  EXPECT_EQ(FindSiteFile(&copy, "book/a.htm"), nullptr);

  // Giving the site a source replaces every item; clearing drops the source.
  files.SetSource(std::make_unique<NameListSource>(std::vector<std::string>{"book/c.htm"},
                                                   NamedCallback("second")));
  // A new source replaces all three items, including the one added by hand.
  EXPECT_EQ(files.Count(), 1u);
  EXPECT_EQ(FindSiteFile(&site, "book/a.htm"), nullptr);
  EXPECT_EQ(FindSiteFile(&site, "book/c.htm"), &files.Item(0));
  files.Clear();
  EXPECT_EQ(files.Count(), 0u);
  EXPECT_EQ(FindSiteFile(&site, "book/c.htm"), nullptr);
  // With no source and no items, Add starts again at index 0.
  files.SetSource(nullptr);
  EXPECT_EQ(files.Count(), 0u);
  EXPECT_EQ(files.Add().Index(), 0u);
}

TEST(VirtualSiteTest, CurrentSiteIsClearedWhenThatSiteIsDestroyed) {
  // Requires that no earlier test left a current site set; the test sets it back to nullptr at its
  // end for the same reason.
  ASSERT_EQ(CurrentVirtualSite(), nullptr);
  VirtualSite kept;
  {
    VirtualSite site;
    SetCurrentVirtualSite(&site);
    EXPECT_EQ(CurrentVirtualSite(), &site);
    SetCurrentVirtualSite(&kept);
    // The site is made current again after another one: what matters is which site is current when
    // it is destroyed.
    SetCurrentVirtualSite(&site);
  }
  EXPECT_EQ(CurrentVirtualSite(), nullptr);
  // FindSiteFile is expected to return nullptr when given a null site.
  EXPECT_EQ(FindSiteFile(CurrentVirtualSite(), "book/index.htm"), nullptr);

  SetCurrentVirtualSite(&kept);
  { VirtualSite other; }
  EXPECT_EQ(CurrentVirtualSite(), &kept) << "another site's end leaves the current one";
  SetCurrentVirtualSite(nullptr);
}

}  // namespace
}  // namespace quire
