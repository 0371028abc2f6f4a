// The reader window's side of the book memory (state/BookMemory): a session
// that, for one interactive window, applies what was remembered of its book
// (text size and window placement at once; after the book's own start, a
// slim bar offering to go back to the last page read and to its place in
// the page sequence) and remembers the window's state when the program
// ends, changing only this book's line of the shared file. Headless runs and
// tests that do not make a session read and write no state.
//
// A placement saved at another scale (device pixels per unit, e.g. under
// QT_SCALE_FACTOR=2) is converted to this run's units, so that the window
// covers the same part of the screen as before.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <memory>
#include <optional>
#include <string>

#include "state/BookMemory.h"

class QLabel;
class QToolButton;

namespace quire {

class ReaderWindow;

// The text-size level (0..4) whose zoom factor is nearest to `zoom`.
int TextSizeLevelForZoom(double zoom);

// `placement` as saved at `saved_scale` device pixels per unit, in the
// units of a run at `scale`: the same size and place in device pixels. As
// it is when either scale is unknown (0).
QRect PlacementAtScale(const QRect& placement, double saved_scale, double scale);

// The slim bar above the page: "Continue reading: <title>". Its button, or
// Enter while the focus is on the bar or the page, goes to the page (and
// back to `sequence_position` in the page sequence, when given); its close
// button, Escape while the focus is on the bar or the page (before the
// page's scripts see it), or any other navigation dismisses it. Keys pressed
// anywhere else (the find bar, the search window) are left alone. Drawn in
// the tooltip colours of the palette, whatever the theme. A child of the
// window's central widget; it deletes itself when done.
class ContinueBar : public QFrame {
  Q_OBJECT
 public:
  // `page_url` is in the reader's form ("eapp://book/a.htm").
  ContinueBar(ReaderWindow& window, std::string page_url, const QString& page_title,
              std::optional<int> sequence_position = std::nullopt);
  void Continue();
  void Dismiss();
  QString Text() const;
  QToolButton* CloseButton() const { return close_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // True when the focus is on the bar or on the page.
  bool HasFocus() const;
  void PaintCloseIcon();

  ReaderWindow& window_;
  std::string page_url_;
  std::optional<int> sequence_position_;
  QLabel* label_;       // child of this
  QToolButton* close_;  // child of this
  bool leaving_ = false;
};

class RememberedSession {
 public:
  // Loads the memory from `state_file` (a note on standard error when it is
  // damaged or unreadable: a damaged line loses only itself) and applies
  // what it holds for the book open in `window` (opened from `book_path`).
  // `window` must outlive the session.
  RememberedSession(ReaderWindow& window, std::string book_path, std::string state_file);
  ~RememberedSession();
  RememberedSession(const RememberedSession&) = delete;
  RememberedSession& operator=(const RememberedSession&) = delete;

  // Remembers the window's page, its place in the page sequence, the text
  // size and the placement as the most recently read book, in the file as
  // it is now (other readers and the start window may have changed it since
  // the session began); a failure is a note on standard error (a read-only
  // home loses the memory, not the book).
  void Save();

  // Offers no going back to the last page read: the window was opened at
  // a page of its own (a hit of the library's search).
  void OfferNothing();

  // The bar, while it is shown (tests).
  ContinueBar* Bar() const { return bar_; }

 private:
  void OfferToContinue();

  ReaderWindow& window_;
  std::string book_path_;
  std::string state_file_;
  BookKey key_;
  std::optional<RememberedBook> remembered_;
  QPointer<ContinueBar> bar_;
  QMetaObject::Connection waiting_;  // for the start page, until it is shown
};

}  // namespace quire
