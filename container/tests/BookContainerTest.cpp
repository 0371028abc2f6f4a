#include "container/BookContainer.h"

#include <gtest/gtest.h>

#include "container/BookWriter.h"

namespace quire {
namespace {

// The smallest useful container, byte by byte: one stored file of five bytes,
// no bookmarks, no intro, no toolbar.
std::string WorkedExampleResource() {
  std::string out;
  WriteBookInteger(out, 5);
  out += "Hello";
  WriteBookString(out, "book/a.htm=*\t*\t\t0");
  WriteBookInteger(out, 0);
  WriteBookInteger(out, 0);
  WriteBookInteger(out, 640);
  WriteBookInteger(out, 480);
  out += std::string("\0\1\1\1", 4);
  WriteBookInteger(out, 0);
  out += std::string("\1\0\0", 3);
  out += std::string(33, '\0');
  WriteBookInteger(out, 0);
  WriteBookInteger(out, 0);
  WriteBookInteger(out, 9);
  return out;
}

TEST(BookContainerTest, WorkedExample) {
  const std::string resource = WorkedExampleResource();
  ASSERT_EQ(resource.size(), 102u);
  auto file = BuildPeExecutable(resource);
  ASSERT_TRUE(file.ok()) << file.status().message();
  std::string book = *file;
  BookSettings tail;
  book += TailBlockBytes(tail, static_cast<std::int32_t>(book.size()));
  auto container = BookContainer::Open(MemoryBytes(book));
  ASSERT_TRUE(container.ok()) << container.status().message();
  BookSettings settings;
  Status status = (*container)->ReadSettings(settings);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(settings.FileTable, std::vector<std::string>{"book/a.htm=*\t*\t\t0"});
  EXPECT_EQ(settings.WindowWidth, 640);
  EXPECT_EQ(settings.WindowHeight, 480);
  EXPECT_FALSE(settings.StartMaximized);
  EXPECT_TRUE(settings.SizeableBorder);
  EXPECT_TRUE(settings.AllowCopy);
  EXPECT_TRUE(settings.SequentialNavigation);
  EXPECT_TRUE(settings.ShowStatusBar);
  EXPECT_FALSE(settings.ShowIntro);
  EXPECT_FALSE(settings.ShowToolbar);
  for (const char* name : {"book/a.htm", "BOOK/A.HTM", "Book/A.htm"}) {
    SCOPED_TRACE(name);
    TMemoryStream output;
    status = (*container)->ReadFileBytes(name, output);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(output.Data(), "Hello");
  }
}

}  // namespace
}  // namespace quire
