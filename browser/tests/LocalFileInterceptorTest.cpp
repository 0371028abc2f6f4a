/*
 * Unit tests of LocalFileInterceptor's rule, without a browser. A table of URLs is checked against
 * the folder /tmp/book-x. Further checks cover a guard with no folder and one whose folder comes
 * from a source asked again on each call. Last, every input in the fuzz target's corpus is
 * replayed through CheckFileGuard. URLs that are not "file:" URLs are let through whatever the
 * folder.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "browser/LocalFileInterceptor.h"
#include "browser/fuzz/FileGuardTarget.h"
#include "tests/FuzzCorpus.h"

namespace quire {
namespace {

TEST(LocalFileInterceptorTest, OnlyFilesInsideTheAllowedFolder) {
  struct Case {
    const char* why;
    const char* url;
    bool allowed;
  };
  const Case kCases[] = {
      {"a movie in the folder", "file:///tmp/book-x/movie.swf", true},
      {"a movie in a subfolder", "file:///tmp/book-x/media/a%20b.swf", true},
      {"the folder itself is no file", "file:///tmp/book-x/", false},
      {"another file on the disk", "file:///etc/passwd", false},
      {"a sibling whose name starts alike", "file:///tmp/book-xy/movie.swf", false},
      {"climbing out with dot segments", "file:///tmp/book-x/../book-y/secret", false},
      {"climbing out with escaped dots", "file:///tmp/book-x/%2E%2E/secret", false},
      {"an escaped slash does not hide a climb", "file:///tmp/book-x/..%2F..%2Fetc/passwd", false},
      {"a network share", "file://server/tmp/book-x/movie.swf", false},
      {"the scheme in capitals", "FILE:///etc/passwd", false},
      {"book pages are not local files", "eapp://book/index.htm", true},
      {"web addresses are not local files", "http://example.org/", true},
  };
  LocalFileInterceptor guard;
  // The folder is given without a final slash. The "book-xy" row shows that the match must end on
  // a whole path part, not at a prefix of the text.
  guard.SetAllowedFolder(QStringLiteral("/tmp/book-x"));
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(guard.Allows(QUrl(QString::fromLatin1(row.url))), row.allowed);
  }
}

TEST(LocalFileInterceptorTest, NoFolderAllowsNoFile) {
  LocalFileInterceptor guard;
  EXPECT_FALSE(guard.Allows(QUrl(QStringLiteral("file:///tmp/movie.swf"))));
  // The folder is asked for anew: the book's folder appears with its first
  // movie.
  QString folder;
  // The lambda captures folder by reference. Changing folder afterwards therefore changes the
  // guard's answer, which shows that the source is asked on every call.
  guard.SetAllowedFolderSource([&folder] { return folder; });
  EXPECT_FALSE(guard.Allows(QUrl(QStringLiteral("file:///tmp/book-x/movie.swf"))));
  folder = QStringLiteral("/tmp/book-x/");
  EXPECT_TRUE(guard.Allows(QUrl(QStringLiteral("file:///tmp/book-x/movie.swf"))));
}

// The file-guard fuzz target's corpus (tests/data/fuzz/file-guard/),
// findings included: every input keeps the guard's promises.
TEST(LocalFileInterceptorTest, FuzzCorpusKeepsItsPromises) {
  fuzz::ExpectCorpusKeepsItsPromises("file-guard", fuzz::CheckFileGuard);
}

}  // namespace
}  // namespace quire
