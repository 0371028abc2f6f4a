/*
 * Turns a failed open's Status into one plain sentence naming the file, chosen by which kind test
 * the status passes first, and keeps the status message as the detail.
 */
#include "app/OpenFailure.h"

#include <filesystem>

namespace quire {

PlainMessage ExplainOpenFailure(const std::string& book_path, bool own_executable,
                                const Status& status) {
  PlainMessage message;
  message.detail = status.message();
  // Only the last path part is named, quoted: "books/hello.exe" gives "\"hello.exe\"".
  const std::string name = "\"" + std::filesystem::path(book_path).filename().string() + "\"";
  // When the reader searched its own executable, not finding a book there means none was given, so
  // no file name is shown.
  if (own_executable && (status.IsNotABook() || status.IsNotAnExecutable())) {
    message.text =
        "No book was given to open. Open a book with Quire from your file manager, "
        "or start it as: quire BOOK.exe";
  } else if (status.IsNotABook()) {
    message.text = name + " is a Windows program, not a book Quire can open.";
  } else if (status.IsNotAnExecutable()) {
    message.text = name + " is not a book Quire can open.";
  } else if (status.IsCorruption()) {
    message.text = name + " is damaged and cannot be opened.";
  } else if (status.IsIoError()) {
    message.text = "Quire cannot read " + name + ".";
  } else {
    message.text = name + " cannot be opened.";
  }
  return message;
}

}  // namespace quire
