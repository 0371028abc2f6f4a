/*
 * Implements BookMemory on top of LibraryDatabase. Load and Save open the database at a path, and
 * Update opens it, setting a damaged one aside, then runs the caller's change inside
 * UpdateRemembered. Remember, Forget and Find work on the list in memory, most recent first.
 * AsIoError turns every database failure into an I/O error, which leaves IsCorruption to mean the
 * legacy file's problem or a damaged database that was set aside.
 */
#include "state/BookMemory.h"

#include <algorithm>

#include "library/LibraryDatabase.h"

namespace quire {
namespace {

// Every failure to use the database as an I/O error: its callers read
// IsCorruption as "some books lost, the others used".
Status AsIoError(const Status& status) {
  return status.IsIoError() ? status : Status::IoError(status.message());
}

}  // namespace

std::string BookMemory::DefaultFile() {
  return LibraryDatabase::DefaultFile();
}

std::string BookMemory::LegacyFile() {
  return LibraryDatabase::LegacyStateFile();
}

BookMemory::Loaded BookMemory::Load(const std::string& path) {
  Loaded loaded;
  auto database = LibraryDatabase::Open(path);
  if (!database.ok()) {
    loaded.problem = AsIoError(database.status());
    return loaded;
  }
  auto books = (*database)->RememberedBooks();
  if (!books.ok()) {
    loaded.problem = AsIoError(books.status());
    return loaded;
  }
  loaded.memory.books_ = std::move(*books);
  // The legacy problem is reported even when the books were read, so a caller can use the memory
  // and still warn about it.
  loaded.problem = (*database)->LegacyProblem();
  return loaded;
}

BookMemory::Updated BookMemory::Update(const std::string& path,
                                       const std::function<void(BookMemory&)>& change) {
  Updated updated;
  Status set_aside;
  auto database = LibraryDatabase::OpenSettingAsideDamaged(path, set_aside);
  if (!database.ok()) {
    updated.saved = AsIoError(database.status());
    return updated;
  }
  // When a damaged database was set aside, that is reported in place of the legacy file's problem;
  // only one of the two is returned.
  updated.damage = set_aside.ok() ? (*database)->LegacyProblem() : set_aside;
  BookMemory changed;
  const Status saved =
      (*database)->UpdateRemembered([&change, &changed](std::vector<RememberedBook>& books) {
        changed.books_ = std::move(books);
        change(changed);
        books = changed.books_;
      });
  if (!saved.ok()) {
    updated.saved = AsIoError(saved);
    // As found: what the database holds now.
    if (auto books = (*database)->RememberedBooks(); books.ok()) {
      updated.memory.books_ = std::move(*books);
    }
    return updated;
  }
  updated.memory = std::move(changed);
  return updated;
}

const RememberedBook* BookMemory::Find(const BookKey& key) const {
  for (const RememberedBook& book : books_) {
    if (book.key == key) return &book;
  }
  return nullptr;
}

void BookMemory::Remember(RememberedBook book) {
  Forget(book.key);
  // Forgetting first keeps each key once. The newest book then goes to the front, and anything
  // past kMaxRememberedBooks is cut from the end. For example, remembering a new book when the
  // list already holds 1000 drops the oldest, the last.
  books_.insert(books_.begin(), std::move(book));
  if (books_.size() > kMaxRememberedBooks) books_.resize(kMaxRememberedBooks);
}

void BookMemory::Forget(const BookKey& key) {
  std::erase_if(books_, [&key](const RememberedBook& book) { return book.key == key; });
}

Status BookMemory::Save(const std::string& path) const {
  Status set_aside;
  auto database = LibraryDatabase::OpenSettingAsideDamaged(path, set_aside);
  if (!database.ok()) return AsIoError(database.status());
  const Status saved =
      (*database)->UpdateRemembered([this](std::vector<RememberedBook>& books) { books = books_; });
  return saved.ok() ? saved : AsIoError(saved);
}

}  // namespace quire
