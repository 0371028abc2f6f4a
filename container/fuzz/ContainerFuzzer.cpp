// libFuzzer target: arbitrary bytes as the EBOOK resource (and tail block) of
// a valid book executable: the settings area, file table, stored files and
// tail block readers.
#include <cstddef>
#include <cstdint>

#include "container/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string book = quire::fuzz::BookAroundResource(input);
  if (book.empty()) return 0;  // too large for a book
  for (const quire::Status& error : quire::fuzz::ReadWholeBook(book)) {
    // The image around the input is always valid: only the book's own
    // records may fail.
    if (!error.IsCorruption() && !error.IsNotFound()) __builtin_trap();
  }
  return 0;
}
