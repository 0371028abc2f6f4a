// The way in without a terminal, and the place of every book. `quire`
// started with no book (and none in its own executable) shows the library
// window: the books of the library (library/LibraryDatabase) as a grid of
// their covers (the executables' own icons, decoded on a thread of their
// own as the views ask for them) or as a list (title, author, size, last
// read); a filter field; sorting by title, last read or added; "Open
// book...", "Add folder..." (a scan on a worker thread, the folder watched
// for books added or removed when asked), Remove from library and Show in
// folder; and one field that searches the text of every book
// (library/LibraryIndex, on a worker thread), its hits grouped by book, each
// opening its book at its page with the phrase highlighted. The index is
// brought up to date on a worker thread when the window opens and after a
// scan; it shows its progress and can be paused. Nothing of this waits on
// the window's thread: each worker thread has a database connection of its
// own.
//
// Every Quire window opens books the same ways: Ctrl+O asks for a file, and
// a file dropped on it is opened. Each book opens in a process of its own
// (BookOpening::open), which keeps books apart.
//
// Text from books (titles, authors, page titles, snippets) is plain text
// everywhere: the views draw it as it is, tooltips get it escaped.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/LibraryDatabase.h"
#include "library/LibraryIndex.h"
#include "support/Status.h"

class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QComboBox;
class QListView;
class QPushButton;
class QSortFilterProxyModel;
class QStackedWidget;
class QTableView;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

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

// What the library window asks of the desktop besides opening books; seams
// for tests.
struct LibraryActions {
  struct FolderChoice {
    QString folder;      // empty when the user cancelled
    bool watch = false;  // watch it for books added or removed
  };
  // Asks for a folder to add. Default: the folder dialogue, then whether to
  // watch it.
  std::function<FolderChoice(QWidget* parent)> choose_folder;
  // Shows `folder` in the file manager. Default: QDesktopServices.
  std::function<void(const QString& folder)> show_folder;
  // Opens the book at `path` at its page `page` (a file-table name, UTF-8)
  // with `phrase` highlighted. Default: a new reader process given
  // --page and --highlight.
  std::function<void(const QString& path, const QString& page, const QString& phrase)> open_at_page;
};

LibraryActions DesktopLibraryActions(const std::string& executable);

// The arguments of a reader started on `book` at `page` with `phrase`
// highlighted (each in the bytes the command line takes back).
std::vector<std::string> ReaderArgumentsForHit(const QString& book, const QString& page,
                                               const QString& phrase);

// "512 bytes", "12.3 KB", "4.5 MB", "1.2 GB" (units of 1,000).
QString ShownSize(std::uint64_t bytes);

// A hit's snippet as shown: its text and the match's place in it, in
// characters of the text (the hit's offsets are UTF-8 bytes), kept inside
// the text whatever the offsets say.
struct ShownSnippet {
  QString text;
  int match_begin = 0;
  int match_length = 0;
};
ShownSnippet ShowSnippet(const LibraryHit& hit);

// The library's books for the views: one row a book, the columns of the
// list (title, author, size, last read); the grid shows the first column.
// Covers are asked for (RequestIcon) the first time a view wants one, and
// Quire's icon stands in until SetIcon brings it; a book whose file is gone
// or cannot be read is greyed.
class LibraryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kTitleColumn, kAuthorColumn, kSizeColumn, kLastReadColumn, kColumnCount };
  enum Role {
    kBookIdRole = Qt::UserRole,  // the library's row id (qint64)
    kPathRole,                   // the book's path (QString)
    kLastReadRole,               // seconds since the epoch (qint64), 0 when never
    kAddedRole,                  // seconds since the epoch (qint64)
    kTitleSortRole,              // the title, caseless
    kFilterRole,                 // title, author and file name, for filtering
    kUnavailableRole,            // true when missing or damaged
  };

  explicit LibraryModel(QObject* parent = nullptr);

  // Replaces every row (a book keeps its cover, and its being missing, when
  // its file is the same).
  void SetBooks(std::vector<LibraryBook> books);
  void RemoveBook(std::int64_t id);
  const LibraryBook* Book(std::int64_t id) const;
  // The book's cover, at the grid's size; null until read.
  QIcon Cover(std::int64_t id) const { return covers_.value(id); }
  void SetIcon(std::int64_t id, const QImage& image);
  // The books whose files are not there (greyed); every other is there.
  // Until the first call, no book is taken for missing.
  void SetMissing(const QSet<std::int64_t>& missing);
  // Called with a book's id the first time its cover is wanted.
  std::function<void(std::int64_t id)> RequestIcon;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Row {
    LibraryBook book;
    bool missing = false;
    QString title;       // the title, or the file's name when it has none
    QString sort_title;  // the title, caseless
    QString filter_text;
  };
  int RowOf(std::int64_t id) const;

  std::vector<Row> rows_;
  QHash<std::int64_t, int> row_of_id_;
  QHash<std::int64_t, QIcon> covers_;
  mutable QHash<std::int64_t, QIcon> greyed_;  // of the books not there
  mutable QSet<std::int64_t> asked_;
  QIcon stand_in_;
};

class LibraryWindow : public QWidget {
  Q_OBJECT
 public:
  enum class Sort { kTitle, kLastRead, kAdded };
  enum class Layout { kGrid, kList };

  // `library` is the GUI thread's connection; null when the database could
  // not be opened, `problem` then says why (shown in the window, which
  // still opens books). Worker threads open their own connections to
  // library->Path().
  LibraryWindow(std::unique_ptr<LibraryDatabase> library, Status problem, BookOpening opening,
                LibraryActions actions = {});
  // Stops the worker threads (a scan, the index, a search, the covers) and
  // waits for them to end.
  ~LibraryWindow() override;

  // Asks for a book and opens it (the button and Ctrl+O).
  void OpenBookFromDialog();
  // Opens the book at `path` and closes the window.
  void Open(const QString& path);
  // "Add folder...": asks for a folder, then scans it on a worker thread.
  void AddFolderFromDialog();
  // Scans `folder` (and watches it when `watch`), then brings the index up
  // to date.
  void AddFolder(const QString& folder, bool watch);
  // Removes the selected book from the library (not from the disk).
  void RemoveSelected();
  // Shows the selected book's folder.
  void ShowSelectedInFolder();
  // Opens the selected book; nothing when it is missing.
  void OpenSelected();
  void SetSort(Sort sort);
  void SetLayout(Layout layout);
  // Searches every book for `phrase` on a worker thread; the results
  // replace the books until the field is emptied.
  void SearchAllBooks(const QString& phrase);
  // Pauses or resumes the index's pass.
  void SetIndexingPaused(bool paused);
  // Reads the books from the database again.
  void Reload();

  // Tests.
  QAbstractItemModel* Books() const;  // as shown: filtered and sorted
  LibraryModel* Model() const { return model_; }
  QLineEdit* FilterField() const { return filter_; }
  QLineEdit* SearchField() const { return search_; }
  QListView* Grid() const { return grid_; }
  QTableView* List() const { return list_; }
  QTreeWidget* SearchResults() const { return results_; }
  QLabel* SearchStatus() const { return search_status_; }
  QLabel* Message() const { return message_; }
  QLabel* Progress() const { return progress_; }
  QPushButton* PauseButton() const { return pause_; }
  bool Busy() const { return busy_jobs_ > 0; }
  bool Searching() const { return searching_; }
  QStringList WatchedFolders() const;
  // Selects the shown row `row`.
  void SelectRow(int row);

 protected:
  // The first paint starts the work in the background: the look for
  // missing files, the watched folders' rescan and the index's pass.
  void paintEvent(QPaintEvent* event) override;
  // Activated again: the books read again when another process changed the
  // library meanwhile.
  void changeEvent(QEvent* event) override;

 private:
  class Worker;
  struct Connection;

  void BuildLayout();
  QModelIndex SelectedBook() const;
  void ShowProblem(const QString& text);
  void RequestIcon(std::int64_t id);
  void StartIndexing();
  void ShowIndexProgress(const IndexProgress& progress);
  void IndexingEnded(const Status& status);
  void ShowSearchResults(const QString& phrase, const std::vector<LibraryBookHits>& found,
                         const Status& status);
  void OpenResult(QTreeWidgetItem* item);
  void WatchFolders(const QStringList& folders);
  void FolderChanged(const QString& path);
  void RescanChangedFolders();
  // SQLite's count of the changes other connections made to the database.
  std::int64_t DataVersion() const;
  void LookForMissingFiles();
  void JobStarted();
  void JobEnded();

  std::unique_ptr<LibraryDatabase> library_;
  std::string library_file_;
  BookOpening opening_;
  LibraryActions actions_;

  LibraryModel* model_;
  QSortFilterProxyModel* shown_;
  QLabel* message_;
  QLineEdit* filter_;
  QLineEdit* search_;
  QComboBox* sort_;
  QToolButton* grid_button_;
  QToolButton* list_button_;
  QStackedWidget* pages_;
  QListView* grid_;
  QTableView* list_;
  QTreeWidget* results_;
  QLabel* search_status_;
  QLabel* progress_;
  QPushButton* pause_;
  QFileSystemWatcher* watcher_;
  QTimer* rescan_timer_;
  QStringList watched_folders_;
  QSet<QString> changed_folders_;
  Layout layout_ = Layout::kGrid;
  int busy_jobs_ = 0;
  bool searching_ = false;
  bool indexing_ = false;
  bool index_again_ = false;
  bool background_started_ = false;
  std::int64_t data_version_ = 0;
  QString last_phrase_;

  // Stops the index's pass (pause, or the window closing).
  std::atomic<bool> index_stop_{false};
  std::atomic<bool> closing_{false};
  std::shared_ptr<std::atomic<bool>> search_stop_;
  // Destroyed first: the threads end before the connections they use.
  std::unique_ptr<Connection> jobs_connection_;
  std::unique_ptr<Connection> search_connection_;
  std::unique_ptr<Connection> icon_connection_;
  std::unique_ptr<Worker> job_worker_;     // scans and the index, in turn
  std::unique_ptr<Worker> search_worker_;  // searches
  std::unique_ptr<Worker> icon_worker_;    // covers
};

}  // namespace quire
