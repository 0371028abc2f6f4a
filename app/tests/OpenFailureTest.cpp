/*
 * Checks that ExplainOpenFailure chooses its plain sentence by the kind of the failed Status and
 * by whether the book is the program's own executable. It also checks that the status's own words
 * always come back unchanged as the detail. The second test shows that the technical text never
 * steers which sentence is chosen.
 */
#include <gtest/gtest.h>

#include "app/OpenFailure.h"

namespace quire {
namespace {

TEST(OpenFailureTest, PlainWordsByKindNamingTheFileWithTheTechnicalDetail) {
  struct Case {
    const char* why;
    Status status;
    // Under own_executable, only NotABook changes its sentence here, to one that says no book was
    // given. Corruption keeps the damaged sentence either way.
    bool own_executable;
    const char* text;
  };
  const Case kCases[] = {
      {"a program without a book", Status::NotABook("Resource EBOOK not found"), false,
       "\"hello.exe\" is a Windows program, not a book Quire can open."},
      {"no executable at all", Status::NotAnExecutable("Not a Windows executable: no \"MZ\""),
       false, "\"hello.exe\" is not a book Quire can open."},
      {"damaged", Status::Corruption("Book is damaged: settings area at offset 9"), false,
       "\"hello.exe\" is damaged and cannot be opened."},
      {"missing or unreadable", Status::IoError("Cannot open book \"x\": No such file"), false,
       "Quire cannot read \"hello.exe\"."},
      {"any other kind", Status::Error("something else"), false, "\"hello.exe\" cannot be opened."},
      {"started without a book, none in the program itself",
       Status::NotABook("Resource EBOOK not found"), true,
       "No book was given to open. Open a book with Quire from your file manager, or start it "
       "as: quire BOOK.exe"},
      {"its own executable damaged is still damaged", Status::Corruption("Book is damaged: x"),
       true, "\"hello.exe\" is damaged and cannot be opened."},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    // The path carries folders, yet every expected sentence names only "hello.exe", so only the
    // last part of the path is shown to the reader.
    const PlainMessage message =
        ExplainOpenFailure("/books/old/hello.exe", row.own_executable, row.status);
    EXPECT_EQ(message.text, row.text);
    // The detail keeps the technical message word for word, beside the plain text.
    EXPECT_EQ(message.detail, row.status.message());
  }
}

TEST(OpenFailureTest, SameMessageWhateverTheTechnicalWords) {
  // The kind decides, not the text: a message that reads like another kind
  // changes nothing.
  const PlainMessage message =
      ExplainOpenFailure("a.exe", false, Status::Corruption("Resource EBOOK not found"));
  EXPECT_EQ(message.text, "\"a.exe\" is damaged and cannot be opened.");
}

}  // namespace
}  // namespace quire
