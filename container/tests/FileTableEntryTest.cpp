/*
 * Checks that FileTableEntry::Parse and FileTableName split a file-table line the same way. The
 * name runs up to the first "=". The rest splits on tabs into search mark, sequence mark, reserved
 * and offset. Fields missing at the end come back empty, and anything past the fourth field is
 * dropped.
 */
#include <gtest/gtest.h>

#include "container/FileTableEntry.h"

namespace quire {
namespace {

TEST(FileTableEntryTest, FieldsSplitAsTheReaderTakesThem) {
  struct Case {
    const char* line;
    const char* name;
    const char* search;
    const char* sequence;
    const char* reserved;
    const char* offset;
  };
  const Case kCases[] = {
      {"book/a.htm=*\t*\tx\t123", "book/a.htm", "*", "*", "x", "123"},
      {"book/a.htm=\t\t\t9", "book/a.htm", "", "", "", "9"},
      {"book/a.htm=*", "book/a.htm", "*", "", "", ""},  // fields missing at the end
      {"book/a.htm", "book/a.htm", "", "", "", ""},     // no "=" at all
      {"=*\t*\t\t5", "", "*", "*", "", "5"},            // empty name
      {"a=b=c\t\t\t7", "a", "b=c", "", "", "7"},        // the first "=" ends the name
      {"a=\t\t\t12\textra\t", "a", "", "", "", "12"},   // past the fourth field: no field
      {"a b.htm=yes\tno\t\t-4", "a b.htm", "yes", "no", "", "-4"},
  };
  for (const Case& row : kCases) {
    // Labels each failing expectation with the input line, since all rows run inside one test.
    SCOPED_TRACE(row.line);
    const FileTableEntry entry = FileTableEntry::Parse(row.line);
    EXPECT_EQ(entry.name, row.name);
    EXPECT_EQ(FileTableName(row.line), row.name);
    EXPECT_EQ(entry.search_mark, row.search);
    EXPECT_EQ(entry.sequence_mark, row.sequence);
    EXPECT_EQ(entry.reserved, row.reserved);
    EXPECT_EQ(entry.offset, row.offset);
    // Any non-empty mark counts as set: in the last row the sequence mark "no" still makes
    // InSequence() true.
    EXPECT_EQ(entry.Searched(), *row.search != '\0');
    EXPECT_EQ(entry.InSequence(), *row.sequence != '\0');
  }
}

}  // namespace
}  // namespace quire
