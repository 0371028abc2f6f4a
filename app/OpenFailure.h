// What the reader tells a person when a book cannot be opened: one sentence
// in plain words, naming the file, chosen by the error's kind (never by its
// text); the exact technical message goes with it as the detail. No Qt here,
// so the words can be tested alone.
#pragma once

#include <string>

#include "support/Status.h"

namespace quire {

struct PlainMessage {
  std::string text;    // e.g. "\"hello.exe\" is a Windows program, not a book Quire can open."
  std::string detail;  // the technical message, as standard error shows it
};

// The message for `status`, the failure to open the book at `book_path`.
// `own_executable` is true when no book was given and the reader looked in
// its own executable. Precondition: !status.ok().
PlainMessage ExplainOpenFailure(const std::string& book_path, bool own_executable,
                                const Status& status);

}  // namespace quire
