#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "site/VirtualSite.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(QUIRE_TEST_DATA_DIR) / "site";

// A private folder that is removed with everything in it at the end of a test.
class ScratchFolder {
 public:
  ScratchFolder() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("quire-site-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Writes `bytes` to a file called `name` (any bytes but "/" and NUL).
  std::string Write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TServeMethod NamedCallback(std::string name) {
  return [name](const std::string&, const std::string&, std::string& type,
                std::unique_ptr<TMemoryStream>&) { type = name; };
}

// The name of the callback a NamedCallback made.
std::string CallbackName(const TWebSiteFile& file) {
  std::string type;
  std::unique_ptr<TMemoryStream> content;
  file.OnServe()("", "", type, content);
  return type;
}

struct FileNameCase {
  const char* why;
  std::string value;
  std::string file_name;
};

TEST(WebSiteFileTest, FileNameKeepsWhatFollowsTheLastBackslashOrColon) {
  const FileNameCase kCases[] = {
      {"Windows path", "C:\\pages\\a.htm", "a.htm"},
      {"a slash is not a delimiter", "a/b.htm", "a/b.htm"},
      {"the last delimiter counts, colon or backslash", "x\\y:z.htm", "z.htm"},
      {"drive letter only", "D:a.htm", "a.htm"},
      {"nothing after the last delimiter", "C:\\pages\\", ""},
  };
  TVirtualSite site;
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    TWebSiteFile& file = site.WebSiteFiles().Add();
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

  TVirtualSite site;
  TWebSiteFile& unnamed = site.WebSiteFiles().Add();
  unnamed.SetFileName(windows_path);
  EXPECT_EQ(unnamed.FileName(), "a.htm");
  EXPECT_EQ(unnamed.StoredData(), "0123456789");
  EXPECT_EQ(unnamed.StoredSize(), 10);
  EXPECT_EQ(unnamed.VirtualName(), "a.htm") << "an empty VirtualName takes the file name";
  EXPECT_EQ(site.WebSiteFiles().Find("A.HTM"), &unnamed) << "the lookup index follows";

  TWebSiteFile& named = site.WebSiteFiles().Add();
  named.SetVirtualName("book/a.htm");
  named.SetFileName(windows_path);
  EXPECT_EQ(named.StoredData(), "0123456789");
  EXPECT_EQ(named.VirtualName(), "book/a.htm") << "a VirtualName already set stays";

  // A Linux path has no delimiter in the sense of the rule above.
  const std::string fixture = (kFixtures / "ten-bytes.htm").string();
  TWebSiteFile& plain = site.WebSiteFiles().Add();
  plain.SetFileName(fixture);
  EXPECT_EQ(plain.FileName(), fixture);
  EXPECT_EQ(plain.StoredData(), "<p>ten</p>");
}

TEST(WebSiteFileTest, ZeroLengthFileOrEmptyNameLeavesNoStoredData) {
  TVirtualSite site;
  TWebSiteFile& file = site.WebSiteFiles().Add();
  file.SetFileName((kFixtures / "ten-bytes.htm").string());
  ASSERT_TRUE(file.HasStoredData());

  file.SetFileName((kFixtures / "empty.htm").string());
  EXPECT_FALSE(file.HasStoredData()) << "a zero-length file replaces the old data by none";
  EXPECT_EQ(file.StoredSize(), 0);

  file.SetFileName((kFixtures / "ten-bytes.htm").string());
  file.SetFileName("");
  EXPECT_EQ(file.FileName(), "");
  EXPECT_FALSE(file.HasStoredData()) << "an empty name frees the data";
}

TEST(WebSiteFileTest, FolderOrMissingFileRecordsTheNameOnly) {
  ScratchFolder folder;
  TVirtualSite site;
  TWebSiteFile& file = site.WebSiteFiles().Add();
  file.SetFileName((kFixtures / "ten-bytes.htm").string());

  file.SetFileName(folder.path().string());
  EXPECT_EQ(file.StoredData(), "<p>ten</p>") << "a folder is not loaded; the old data stays";
  file.SetFileName((folder.path() / "missing.htm").string());
  EXPECT_EQ(file.FileName(), (folder.path() / "missing.htm").string());
  EXPECT_EQ(file.StoredData(), "<p>ten</p>");
}

TEST(WebSiteFileTest, WhileLoadingOnlyTheNameIsRecordedAndDataComesFromTheProperty) {
  TVirtualSite site;
  TWebSiteFile& file = site.WebSiteFiles().Add();
  site.BeginLoading();
  file.SetFileName((kFixtures / "ten-bytes.htm").string());
  EXPECT_FALSE(file.HasStoredData());
  EXPECT_EQ(file.VirtualName(), "");
  EXPECT_FALSE(file.ShouldWriteData());
  file.ReadData(std::string("ab\0c", 4));
  site.EndLoading();

  EXPECT_EQ(file.StoredData(), std::string("ab\0c", 4));
  ASSERT_TRUE(file.ShouldWriteData());
  EXPECT_EQ(file.WriteData(), std::string("ab\0c", 4));
  EXPECT_FALSE(file.ShouldWriteData(&file)) << "an ancestor's site file holds the data";
}

TEST(WebSiteFileTest, AssignCopiesNameAndBytesButNotVirtualNameOrCallback) {
  TVirtualSite site;
  TWebSiteFile& source = site.WebSiteFiles().Add();
  source.SetFileName((kFixtures / "ten-bytes.htm").string());
  source.SetVirtualName("book/source.htm");
  source.SetOnServe(NamedCallback("source"));

  TWebSiteFile& target = site.WebSiteFiles().Add();
  target.SetVirtualName("book/target.htm");
  target.SetOnServe(NamedCallback("target"));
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
  TVirtualSite site;
  const char* const kNames[] = {"book/index.htm", "book/Caf\xE9.htm", "book/a b.htm"};
  for (const char* name : kNames) site.WebSiteFiles().Add().SetVirtualName(name);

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
    TWebSiteFile* found = FindSiteFile(&site, row.path);
    if (row.expected_index < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Index(), static_cast<std::size_t>(row.expected_index));
    }
  }
}

TEST(VirtualSiteTest, FirstAddedOfEqualNamesWinsAcrossRenames) {
  TVirtualSite site;
  TWebSiteFiles& files = site.WebSiteFiles();
  TWebSiteFile& first = files.Add();
  TWebSiteFile& second = files.Add();
  TWebSiteFile& third = files.Add();
  TWebSiteFile& fourth = files.Add();
  third.SetVirtualName("book/page.htm");
  first.SetVirtualName("Book/Page.htm");
  second.SetVirtualName("book/other.htm");
  fourth.SetVirtualName("BOOK/PAGE.HTM");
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
  EXPECT_EQ(FindSiteFile(&site, "X"), &second);

  TWebSiteFile& unnamed = files.Add();
  EXPECT_EQ(FindSiteFile(&site, ""), &unnamed) << "a new file is found by its empty name";
}

TEST(VirtualSiteTest, AssigningTheCollectionCopiesItemsIntoTheOwnedOne) {
  TVirtualSite source;
  TWebSiteFile& file = source.WebSiteFiles().Add();
  file.SetFileName((kFixtures / "ten-bytes.htm").string());
  file.SetOnServe(NamedCallback("source"));
  source.WebSiteFiles().Add().SetFileName("C:\\only\\a-name.htm");

  TVirtualSite target;
  TWebSiteFiles* const owned = &target.WebSiteFiles();
  target.WebSiteFiles().Add().SetVirtualName("book/replaced.htm");
  target.SetWebSiteFiles(source.WebSiteFiles());

  ASSERT_EQ(&target.WebSiteFiles(), owned);
  EXPECT_EQ(&owned->Owner(), &target);
  ASSERT_EQ(owned->Count(), 2u);
  EXPECT_EQ(owned->Item(0).StoredData(), "<p>ten</p>");
  EXPECT_EQ(owned->Item(0).VirtualName(), "") << "virtual names are not part of the assignment";
  EXPECT_FALSE(owned->Item(0).OnServe());
  EXPECT_EQ(owned->Item(1).FileName(), "a-name.htm");
  EXPECT_EQ(FindSiteFile(&target, "book/replaced.htm"), nullptr);

  target.SetWebSiteFiles(target.WebSiteFiles());
  EXPECT_EQ(owned->Count(), 2u) << "assigning the collection to itself changes nothing";
}

TEST(VirtualSiteTest, CurrentSiteIsClearedWhenThatSiteIsDestroyed) {
  ASSERT_EQ(CurrentVirtualSite(), nullptr);
  TVirtualSite kept;
  {
    TVirtualSite site;
    SetCurrentVirtualSite(&site);
    EXPECT_EQ(CurrentVirtualSite(), &site);
    SetCurrentVirtualSite(&kept);
    SetCurrentVirtualSite(&site);
  }
  EXPECT_EQ(CurrentVirtualSite(), nullptr);
  EXPECT_EQ(FindSiteFile(CurrentVirtualSite(), "book/index.htm"), nullptr);

  SetCurrentVirtualSite(&kept);
  { TVirtualSite other; }
  EXPECT_EQ(CurrentVirtualSite(), &kept) << "another site's end leaves the current one";
  SetCurrentVirtualSite(nullptr);
}

}  // namespace
}  // namespace quire
