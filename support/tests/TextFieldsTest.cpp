/*
 * Checks the text helpers used to parse books and file tables: FetchField cutting delimited fields
 * off the front of a string, SplitLines, name=value lines, extensions, tab-field escaping and
 * MemoryStream. Most tests are tables of cases whose `why` or name goes into SCOPED_TRACE, so a
 * failing row is named in the output.
 */
#include <gtest/gtest.h>

#include "support/MemoryStream.h"
#include "support/TabFields.h"
#include "support/TextFields.h"

namespace quire {
namespace {

TEST(FetchFieldTest, TakesFieldsFromTheLeft) {
  struct Case {
    const char* why;
    std::string text;
    FieldRemoval removal;
    std::string field;
    std::string rest;
  };
  // With kRemove, the field and the one delimiter after it leave the text, so "*\t*\t\t0" leaves
  // "*\t\t0". With kKeep the text is unchanged and only a copy of the first field comes back.
  const Case kCases[] = {
      {"field and delimiter removed", "*\t*\t\t0", FieldRemoval::kRemove, "*", "*\t\t0"},
      {"empty field", "\t0", FieldRemoval::kRemove, "", "0"},
      {"no delimiter: whole rest, text emptied", "12", FieldRemoval::kRemove, "12", ""},
      {"keep leaves the text alone", "a\tb", FieldRemoval::kKeep, "a", "a\tb"},
      {"no delimiter, keep", "ab", FieldRemoval::kKeep, "ab", "ab"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    // FetchField changes its argument, so each row works on its own copy of the constant text.
    std::string text = row.text;
    EXPECT_EQ(FetchField(text, "\t", row.removal), row.field);
    EXPECT_EQ(text, row.rest);
  }
}

// Called with no removal argument, FetchField removes, since each call gets the next field.
// "*\t\t" gives "*" and two empty fields, and once the text is empty a further call still returns
// an empty field.
TEST(FetchFieldTest, FileTableValueYieldsFourFieldsThenEmpties) {
  std::string value = "*\t\t";
  EXPECT_EQ(FetchField(value, "\t"), "*");
  EXPECT_EQ(FetchField(value, "\t"), "");
  EXPECT_EQ(FetchField(value, "\t"), "");
  EXPECT_EQ(FetchField(value, "\t"), "");  // missing FileOffset is empty
}

TEST(SplitLinesTest, LineBreaksOfEveryKind) {
  struct Case {
    const char* why;
    std::string text;
    std::vector<std::string> lines;
  };
  // Each of CR, LF and CR LF ends a line. A break at the very end adds no empty line, but a lone
  // break yields one empty line, and an embedded NUL ends the text, so the "c" and "d" after it
  // are never seen.
  const Case kCases[] = {
      {"CR alone, as the authoring tool writes", "a\rb\rc", {"a", "b", "c"}},
      {"LF alone", "a\nb\nc", {"a", "b", "c"}},
      {"CR LF", "a\r\nb\r\nc", {"a", "b", "c"}},
      {"a final break adds no empty line", "a\r\nb\r\n", {"a", "b"}},
      {"empty lines inside count", "a\n\nb", {"a", "", "b"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"NUL ends the text", std::string("a\nb\0c\nd", 7), {"a", "b"}},
      {"empty text: no lines", "", {}},
      {"a lone break is one empty line", "\n", {""}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(SplitLines(row.text), row.lines);
  }
}

TEST(NameValueTest, SplitsAtTheFirstEquals) {
  // Only the first '=' splits, so later '=' signs stay in the value; a line without '=' is all
  // name with an empty value.
  EXPECT_EQ(NameOfLine("book/a.htm=*\t=\t\t0"), "book/a.htm");
  EXPECT_EQ(ValueOfLine("book/a.htm=*\t=\t\t0"), "*\t=\t\t0");
  EXPECT_EQ(NameOfLine("noequals"), "noequals");
  EXPECT_EQ(ValueOfLine("noequals"), "");
  EXPECT_EQ(NameOfLine("=value"), "");
}

TEST(ExtensionOfNameTest, LastDotUnlessAPathSeparatorFollows) {
  struct Case {
    const char* name;
    const char* extension;
  };
  // The extension runs from the last dot with its case kept. A backslash or colon after that dot
  // means no extension, while '/' does not, so "book.old/readme" gets ".old/readme".
  const Case kCases[] = {
      {"book/index.htm", ".htm"},
      {"BOOK/INDEX.HTM", ".HTM"},
      {"book/a.tar.gz", ".gz"},
      {"book.old/readme", ".old/readme"},  // "/" is not a separator here
      {"book/noext", ""},
      {"dir.x\\file", ""},  // a backslash after the dot
      {"c.d:stream", ""},   // a colon after the dot
      {"book/trailing.", "."},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExtensionOfName(row.name), row.extension);
  }
}

TEST(TabFieldTest, EscapesRoundTripAndBadEscapesAreRefused) {
  const std::string_view fields[] = {"",           "plain",           "a\tb", "two\nlines\r\n",
                                     "C:\\dir\\n", "\\t is not a tab"};
  for (const std::string_view field : fields) {
    SCOPED_TRACE(field);
    // Escaping must remove every tab, LF and CR, and unescaping must give the field back exactly,
    // including fields that already hold backslashes or a written backslash-t.
    const std::string escaped = EscapeTabField(field);
    EXPECT_EQ(escaped.find_first_of("\t\n\r"), std::string::npos);
    std::string back;
    ASSERT_TRUE(UnescapeTabField(escaped, back));
    EXPECT_EQ(back, field);
  }
  // A backslash is doubled and a tab is written as backslash-t.
  EXPECT_EQ(EscapeTabField("a\\b\tc"), "a\\\\b\\tc");
  std::string out;
  // A trailing lone backslash, or an escape letter the format does not define, makes
  // UnescapeTabField return false.
  for (const std::string_view bad : {"ends in \\", "\\x", "\\"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UnescapeTabField(bad, out));
  }
}

// Write overwrites from the position and grows the data past its end: "hello" with "p me" written
// at 3 gives "help me". Seek beyond the end stops at the size, and reading there returns 0.
// SetSize shrinking below the position pulls the position back to the new size.
TEST(MemoryStreamTest, WritesOverwriteAndGrowAtThePosition) {
  MemoryStream stream;
  stream.Write("hello");
  stream.Seek(3);
  stream.Write("p me");
  EXPECT_EQ(stream.Data(), "help me");
  stream.Seek(0);
  char buffer[4];
  EXPECT_EQ(stream.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "help");
  stream.Seek(100);
  EXPECT_EQ(stream.Position(), 7u);
  EXPECT_EQ(stream.Read(buffer, 4), 0u);
  stream.SetSize(2);
  EXPECT_EQ(stream.Data(), "he");
  EXPECT_EQ(stream.Position(), 2u);
}

}  // namespace
}  // namespace quire
