// The reader window's side of the book memory (state/BookMemory): a session
// that, for one interactive window, applies what was remembered of its book
// (text size and window placement at once; after the book's own start, a
// slim bar offering to go back to the last page read) and remembers the
// window's state when the program ends. Headless runs and tests that do not
// make a session read and write no state.
#pragma once

#include <QFrame>
#include <QPointer>
#include <memory>
#include <string>

#include "state/BookMemory.h"

class QLabel;

namespace quire {

class ReaderWindow;

// The text-size level (0..4) whose zoom factor is nearest to `zoom`.
int TextSizeLevelForZoom(double zoom);

// The slim bar above the page: "Continue reading: <title>". Enter or its
// button goes to the page; Escape, its close button or any other navigation
// dismisses it. A child of the window's central widget; it deletes itself
// when done.
class ContinueBar : public QFrame {
  Q_OBJECT
 public:
  // `page_url` is in the reader's form ("eapp://book/a.htm").
  ContinueBar(ReaderWindow& window, std::string page_url, const QString& page_title);
  void Continue();
  void Dismiss();
  QString Text() const;

 private:
  ReaderWindow& window_;
  std::string page_url_;
  QLabel* label_;  // child of this
  bool leaving_ = false;
};

class RememberedSession {
 public:
  // Loads the memory from `state_file` (a note on standard error when it is
  // damaged or unreadable) and applies what it holds for the book open in
  // `window` (opened from `book_path`). `window` must outlive the session.
  RememberedSession(ReaderWindow& window, std::string book_path, std::string state_file);
  ~RememberedSession();
  RememberedSession(const RememberedSession&) = delete;
  RememberedSession& operator=(const RememberedSession&) = delete;

  // Remembers the window's page, text size and placement as the most
  // recently read book and saves the memory; a failure is a note on
  // standard error (a read-only home loses the memory, not the book).
  void Save();

  // The bar, while it is shown (tests).
  ContinueBar* Bar() const { return bar_; }

 private:
  void OfferToContinue();

  ReaderWindow& window_;
  std::string book_path_;
  std::string state_file_;
  BookMemory memory_;
  BookKey key_;
  std::optional<RememberedBook> remembered_;
  QPointer<ContinueBar> bar_;
  QMetaObject::Connection waiting_;  // for the start page, until it is shown
};

}  // namespace quire
