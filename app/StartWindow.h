// The way in without a terminal. `quire` started with no book (and none in
// its own executable) shows the start window: an "Open book..." button, the
// recently read books (from the book memory) with their icons and titles,
// most recent first, and a drop area. Every Quire window opens books the
// same ways: Ctrl+O asks for a file, and a file dropped on it is opened.
// Each book opens in a process of its own (BookOpening::open), which keeps
// books apart.
#pragma once

#include <QImage>
#include <QListWidget>
#include <QWidget>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "state/BookMemory.h"

namespace quire {

// How a window opens a book; seams for tests.
struct BookOpening {
  // Asks the user for a book (books first, any file allowed); empty when
  // they cancel. Default: the platform's file dialogue.
  std::function<QString(QWidget* parent)> choose;
  // Opens the book at `path`. Default: a new reader process.
  std::function<void(const QString& path)> open;
};

// The defaults: the file dialogue, and `executable` started on the book.
BookOpening DesktopBookOpening(const std::string& executable);

// Makes `window` open books the ways above: Ctrl+O, and drops of local files
// on it or on `drop_target` (its web view, which takes drops itself). The
// handlers live as long as `window`.
void InstallBookOpening(QWidget& window, QWidget* drop_target, const BookOpening& opening);

class StartWindow : public QWidget {
  Q_OBJECT
 public:
  // `memory` is the book memory read from `state_file`, for the list. A
  // book removed from the list is removed from the file as it is then
  // (readers may have changed it since), and only that book.
  StartWindow(BookMemory memory, std::string state_file, BookOpening opening);
  // Stops reading the books' icons and waits for the reading to end.
  ~StartWindow() override;

  // Asks for a book and opens it (the button and Ctrl+O).
  void OpenBookFromDialog();
  // Opens the book at `path` and closes the start window.
  void Open(const QString& path);
  // The list of recent books (tests).
  QListWidget* RecentBooks() const { return recent_; }
  // Removes the selected book from the list and from the state file.
  void RemoveSelected();

 private:
  void Fill();
  void OpenItem(QListWidgetItem* item);
  // The books' own icons are read on a thread of their own, each file once,
  // and shown as they come; Quire's icon stands in until then.
  void ReadIconsAhead(std::vector<std::string> paths);
  void ShowBookIcon(const QString& path, const QImage& icon);

  BookMemory memory_;
  std::string state_file_;
  BookOpening opening_;
  QListWidget* recent_;  // child of this
  std::atomic<bool> stop_reading_icons_{false};
  std::thread icon_reader_;
};

}  // namespace quire
