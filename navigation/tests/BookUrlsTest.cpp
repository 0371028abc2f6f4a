/*
 * Pins the two conversions between engine and book URLs. EngineUrlToBookUrl turns each
 * percent-escaped UTF-8 character that the book's code page holds into one upper-case code-page
 * escape, and leaves everything else as written. BookUrlToEngineUrl turns raw code-page bytes into
 * UTF-8 escapes and leaves existing escapes alone.
 */
#include <gtest/gtest.h>

#include "navigation/BookUrls.h"

namespace quire {
namespace {

TEST(BookUrlsTest, EngineUrlsBecomeCodePageEscapes) {
  struct Case {
    const char* why;
    const char* engine;
    const char* book;
  };
  const Case kCases[] = {
      {"plain ASCII passes", "eapp://book/index.htm?x=1", "eapp://book/index.htm?x=1"},
      {"e acute is one code-page byte", "eapp://book/caf%C3%A9.htm", "eapp://book/caf%E9.htm"},
      {"lower-case hex digits", "eapp://book/caf%c3%a9.htm", "eapp://book/caf%E9.htm"},
      {"euro sign is 0x80 in the code page", "ebook:%E2%82%AC.htm", "ebook:%80.htm"},
      {"ASCII escapes stay for the protocol to decode", "eapp://book/a%20b%25.htm",
       "eapp://book/a%20b%25.htm"},
      {"a character the code page lacks stays UTF-8", "eapp://book/%E4%B8%AD.htm",
       "eapp://book/%E4%B8%AD.htm"},
      {"a lone code-page escape is not UTF-8", "eapp://book/caf%E9.htm", "eapp://book/caf%E9.htm"},
      {"a cut sequence at the end", "eapp://book/%C3", "eapp://book/%C3"},
      {"a cut escape at the end", "eapp://book/%C", "eapp://book/%C"},
      {"a lead byte followed by ASCII", "eapp://book/%C3x%A9", "eapp://book/%C3x%A9"},
      {"two characters in a row", "%C3%A9%C3%BC", "%E9%FC"},
  };
  // Each row names its reason, so a failing expectation shows which case broke. Malformed or cut
  // escapes must come back unchanged rather than fail.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(EngineUrlToBookUrl(row.engine), row.book);
  }
}

TEST(BookUrlsTest, BookUrlsBecomeUtf8Escapes) {
  struct Case {
    const char* why;
    std::string book;
    const char* engine;
  };
  const Case kCases[] = {
      {"plain ASCII passes", "eapp://book/index.htm", "eapp://book/index.htm"},
      {"escapes stay as they are", "eapp://book/caf%E9.htm", "eapp://book/caf%E9.htm"},
      {"a code-page byte becomes UTF-8", "eapp://book/caf\xE9.htm", "eapp://book/caf%C3%A9.htm"},
      {"0x80 is the euro sign", "\x80", "%E2%82%AC"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(BookUrlToEngineUrl(row.book), row.engine);
    // After normalising, the round trip must agree: a book URL sent to the engine and back equals
    // the engine form brought back. For example, caf\xE9 gives caf%C3%A9, and both sides then give
    // caf%E9.
    EXPECT_EQ(EngineUrlToBookUrl(BookUrlToEngineUrl(row.book)), EngineUrlToBookUrl(row.engine));
  }
}

}  // namespace
}  // namespace quire
