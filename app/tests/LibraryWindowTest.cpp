// The library window and the ways every window opens a book, offscreen, on
// a library database of the test's own, with the file and folder dialogues,
// the file manager and the new reader processes replaced by recorders: the
// books (titles, covers read on another thread, missing books greyed and
// removable), filtering and sorting, "Add folder..." and the watched
// folder, the search across every book and the hit it opens, text from
// books shown as plain text, a library that cannot be opened, "Open
// book..." and Ctrl+O, a chosen book, and dropped files.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "app/ApplicationIcon.h"
#include "app/LibraryWindow.h"
#include "app/tests/TestBook.h"
#include "container/BookWriter.h"

namespace quire {

class LibraryWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void filtersAndSortsTheBooks();
  void shownInAGridOrAList();
  void bookIconsComeFromAnotherThread();
  void missingBooksAreGreyedAndCanBeRemoved();
  void addsAFolderAndWatchesIt();
  void showsABookInItsFolder();
  void showsWhatAnotherProcessChangedWhenActivated();
  void searchResultsAreGroupedByBookAndOpenTheirPage();
  void textFromBooksIsShownAsPlainText();
  void aLibraryThatCannotBeOpenedStillOpensBooks();
  void opensByDialogueShortcutListAndDrop();
  void readerWindowsOpenByShortcutAndDrop();

 private:
  // A book of one searchable page holding `text`.
  QString WriteBook(const QString& name, const std::string& title = {},
                    const std::string& author = {}, const std::string& text = "a") {
    QString path = folder_->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    BookSettings settings;
    settings.Title = title;
    settings.HolderName = author;
    testing::WriteTestBook(path,
                           {{"book/a.htm",
                             "<html><head><title>Page of " + title + "</title></head><body><p>" +
                                 text + "</p></body></html>",
                             "*", "", ""}},
                           settings);
    return path;
  }
  std::string LibraryFile() const {
    return folder_->filePath(QStringLiteral("data/library.sqlite3")).toStdString();
  }
  std::unique_ptr<LibraryDatabase> Library() {
    Result<std::unique_ptr<LibraryDatabase>> opened = LibraryDatabase::Open(LibraryFile());
    if (!opened.ok()) qFatal("cannot open the library: %s", opened.status().message().c_str());
    return std::move(*opened);
  }
  // Adds the book at `path` to the library at LibraryFile().
  LibraryBook Add(const QString& path) {
    Result<LibraryBook> added = Library()->AddBook(path.toStdString());
    if (!added.ok())
      qFatal("cannot add %s: %s", qPrintable(path), added.status().message().c_str());
    return *added;
  }
  std::unique_ptr<LibraryWindow> Window() {
    return std::make_unique<LibraryWindow>(Library(), Status(), Recording(), RecordingActions());
  }
  BookOpening Recording() {
    BookOpening opening;
    opening.choose = [this](QWidget*) {
      ++asked_;
      return chosen_;
    };
    opening.open = [this](const QString& path) { opened_ << path; };
    return opening;
  }
  LibraryActions RecordingActions() {
    LibraryActions actions;
    actions.choose_folder = [this](QWidget*) { return chosen_folder_; };
    actions.show_folder = [this](const QString& folder) { shown_folders_ << folder; };
    actions.open_at_page = [this](const QString& path, const QString& page, const QString& phrase) {
      opened_hits_ << QStringList{path, page, phrase};
    };
    return actions;
  }
  // The shown titles, in order.
  static QStringList Titles(const LibraryWindow& window) {
    QStringList titles;
    const QAbstractItemModel* books = window.Books();
    for (int row = 0; row < books->rowCount(); ++row)
      titles << books->index(row, 0).data().toString();
    return titles;
  }
  static int RowOf(const LibraryWindow& window, const QString& title) {
    return static_cast<int>(Titles(window).indexOf(title));
  }
  // Drops `urls` on `target` as the desktop would.
  static bool Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }

  std::unique_ptr<QTemporaryDir> folder_;
  QString chosen_;
  int asked_ = 0;
  QStringList opened_;
  LibraryActions::FolderChoice chosen_folder_;
  QStringList shown_folders_;
  QList<QStringList> opened_hits_;
};

void LibraryWindowTest::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  chosen_.clear();
  asked_ = 0;
  opened_.clear();
  chosen_folder_ = {};
  shown_folders_.clear();
  opened_hits_.clear();
}

// Titles sort without regard to case; last read and added put the newest
// first (a book never read last); typing in the filter field keeps the
// books whose title, author or file name holds the text, in any case.
void LibraryWindowTest::filtersAndSortsTheBooks() {
  struct Row {
    const char* file;
    const char* title;
    const char* author;
    std::int64_t added;
    std::int64_t last_read;
  };
  const Row kRows[] = {
      {"b.exe", "banana", "Ann Smith", 300, 0},
      {"a.exe", "Apple", "Bob", 100, 2000},
      {"cherry-manual.exe", "Cherry", "Carol", 200, 1000},
  };
  std::vector<LibraryBook> books;
  for (const Row& row : kRows) {
    LibraryBook book;
    book.id = static_cast<std::int64_t>(books.size()) + 1;
    book.path = WriteBook(row.file).toStdString();
    book.title = row.title;
    book.author = row.author;
    book.added = row.added;
    book.last_read = row.last_read;
    books.push_back(book);
  }
  auto window = Window();
  window->Model()->SetBooks(books);
  struct SortCase {
    LibraryWindow::Sort sort;
    QStringList titles;
  };
  const SortCase kSorts[] = {
      {LibraryWindow::Sort::kTitle, {"Apple", "banana", "Cherry"}},
      {LibraryWindow::Sort::kLastRead, {"Apple", "Cherry", "banana"}},
      {LibraryWindow::Sort::kAdded, {"banana", "Cherry", "Apple"}},
  };
  for (const SortCase& row : kSorts) {
    window->SetSort(row.sort);
    QVERIFY2(Titles(*window) == row.titles, qPrintable(Titles(*window).join(", ")));
  }
  window->SetSort(LibraryWindow::Sort::kTitle);
  struct FilterCase {
    const char* typed;
    QStringList titles;
  };
  const FilterCase kFilters[] = {
      {"NANA", {"banana"}},    // title, caseless
      {"carol", {"Cherry"}},   // author
      {"manual", {"Cherry"}},  // file name
      {"xyz", {}},             // nothing
      {"", {"Apple", "banana", "Cherry"}},
  };
  for (const FilterCase& row : kFilters) {
    window->FilterField()->clear();
    QTest::keyClicks(window->FilterField(), QString::fromLatin1(row.typed));
    QVERIFY2(
        Titles(*window) == row.titles,
        qPrintable(QStringLiteral("typed \"%1\": %2").arg(row.typed, Titles(*window).join(", "))));
  }
}

// The list shows title, author, size and last read; the grid the titles
// with their covers. Both show one selection.
void LibraryWindowTest::shownInAGridOrAList() {
  const LibraryBook book = Add(WriteBook("one.exe", "One", "The Author"));
  auto window = Window();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  QVERIFY(window->Grid()->isVisible());
  QCOMPARE(window->Grid()->viewMode(), QListView::IconMode);
  window->SetLayout(LibraryWindow::Layout::kList);
  QVERIFY(window->List()->isVisible());
  QVERIFY(!window->Grid()->isVisible());
  const QAbstractItemModel* books = window->Books();
  QCOMPARE(books->index(0, LibraryModel::kTitleColumn).data().toString(), QStringLiteral("One"));
  QCOMPARE(books->index(0, LibraryModel::kAuthorColumn).data().toString(),
           QStringLiteral("The Author"));
  QCOMPARE(books->index(0, LibraryModel::kSizeColumn).data().toString(), ShownSize(book.file_size));
  QCOMPARE(books->index(0, LibraryModel::kLastReadColumn).data().toString(),
           QStringLiteral("Never"));
  window->SelectRow(0);
  QCOMPARE(window->List()->selectionModel()->selectedRows().size(), 1);
  window->SetLayout(LibraryWindow::Layout::kGrid);
  QVERIFY(window->Grid()->selectionModel()->isRowSelected(0, {}));

  // Sizes as the list shows them.
  QCOMPARE(ShownSize(999), QStringLiteral("999 bytes"));
  QCOMPARE(ShownSize(12345), QStringLiteral("12.3 KB"));
  QCOMPARE(ShownSize(999960), QStringLiteral("1.0 MB"));
  QCOMPARE(ShownSize(4500000000ULL), QStringLiteral("4.5 GB"));
}

// The covers are read off the window's thread, as the views ask for them:
// the books are there at once with Quire's icon, each book's own icon
// replaces it as it comes, and a window closed meanwhile stops the reading.
void LibraryWindowTest::bookIconsComeFromAnotherThread() {
  const QString with_icon = folder_->filePath(QStringLiteral("icon-book.exe"));
  QVERIFY(QFile::copy(QStringLiteral(QUIRE_TEST_DATA_DIR "/thumbnail/icon-book.exe"), with_icon));
  const LibraryBook book = Add(with_icon);
  for (int i = 0; i < 40; ++i) Add(WriteBook(QStringLiteral("b%1.exe").arg(i)));
  const QImage stand_in = ApplicationIcon().pixmap(32, 32).toImage();
  {
    auto window = Window();
    const int row = RowOf(*window, QString::fromStdString(book.title));
    QVERIFY(row >= 0);
    // A book without an icon of its own keeps Quire's.
    const QModelIndexList b0 =
        window->Books()->match(window->Books()->index(0, 0), LibraryModel::kPathRole,
                               folder_->filePath(QStringLiteral("b0.exe")), 1, Qt::MatchExactly);
    QCOMPARE(b0.size(), 1);
    const QModelIndex plain = b0.first();
    QCOMPARE(plain.data(Qt::DecorationRole).value<QIcon>().pixmap(32, 32).toImage(), stand_in);
    // This one cannot be read as a book (greyed), but its icon is shown.
    const QModelIndex cover = window->Books()->index(row, 0);
    const QImage first = cover.data(Qt::DecorationRole).value<QIcon>().pixmap(32, 32).toImage();
    QTRY_VERIFY(cover.data(Qt::DecorationRole).value<QIcon>().pixmap(32, 32).toImage() != first);
  }
  // Closed while the covers are read.
  {
    auto window = Window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }
}

// Removing takes the book out of the library as it is then: a book another
// process added after the window opened stays, and only the removed book
// goes; its file stays on the disk.
void LibraryWindowTest::missingBooksAreGreyedAndCanBeRemoved() {
  const QString here = WriteBook("here.exe", "Here");
  const QString gone = WriteBook("gone.exe", "Gone");
  Add(here);
  Add(gone);
  QVERIFY(QFile::remove(gone));
  auto window = Window();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  const LibraryBook later = Add(WriteBook("later.exe", "Later"));
  QCOMPARE(Titles(*window), (QStringList{"Gone", "Here"}));
  const QAbstractItemModel* books = window->Books();
  // Looked at on another thread once the window is drawn.
  QTRY_VERIFY(books->index(0, 0).data(LibraryModel::kUnavailableRole).toBool());
  QVERIFY(!books->index(1, 0).data(LibraryModel::kUnavailableRole).toBool());
  QVERIFY(books->index(0, 0).data(Qt::ForegroundRole) !=
          books->index(1, 0).data(Qt::ForegroundRole));
  // A missing book is not opened.
  emit window->Grid()->activated(books->index(0, 0));
  QVERIFY(opened_.isEmpty());
  window->SelectRow(0);
  window->RemoveSelected();
  QCOMPARE(Titles(*window), QStringList{"Here"});
  const Result<std::vector<LibraryBook>> kept = Library()->Books();
  QVERIFY(kept.ok());
  QStringList titles;
  for (const LibraryBook& book : *kept) titles << QString::fromStdString(book.title);
  QCOMPARE(titles, (QStringList{"Here", "Later"}));
  // Removing a book that is there leaves its file alone.
  window->Reload();
  window->SelectRow(RowOf(*window, QStringLiteral("Later")));
  window->RemoveSelected();
  QVERIFY(QFile::exists(QString::fromStdString(later.path)));
  QCOMPARE(Titles(*window), QStringList{"Here"});
}

// "Add folder..." scans the chosen folder on a worker thread (a file that
// is no book is left out) and watches it: a book copied in later joins the
// library, a book deleted leaves it.
void LibraryWindowTest::addsAFolderAndWatchesIt() {
  const QString shelf = folder_->filePath(QStringLiteral("shelf"));
  WriteBook(QStringLiteral("shelf/first.exe"), "First");
  WriteBook(QStringLiteral("shelf/deeper/second.exe"), "Second");
  {
    QFile text(folder_->filePath(QStringLiteral("shelf/notes.exe")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a book");
  }
  auto window = Window();
  // Cancelled: nothing happens.
  window->AddFolderFromDialog();
  QVERIFY(!window->Busy());
  chosen_folder_ = {shelf, true};
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    if (button->text().startsWith(QStringLiteral("Add folder"))) button->click();
  }
  QTRY_COMPARE(Titles(*window), (QStringList{"First", "Second"}));
  QTRY_VERIFY(window->WatchedFolders().contains(shelf));
  const Result<std::vector<std::string>> watched = Library()->WatchedFolders();
  QVERIFY(watched.ok());
  QCOMPARE(watched->size(), std::size_t{1});

  WriteBook(QStringLiteral("shelf/deeper/third.exe"), "Third");
  QTRY_COMPARE_WITH_TIMEOUT(Titles(*window), (QStringList{"First", "Second", "Third"}), 15000);
  QVERIFY(QFile::remove(folder_->filePath(QStringLiteral("shelf/first.exe"))));
  QTRY_COMPARE_WITH_TIMEOUT(Titles(*window), (QStringList{"Second", "Third"}), 15000);
}

void LibraryWindowTest::showsABookInItsFolder() {
  Add(WriteBook(QStringLiteral("shelf/one.exe"), "One"));
  auto window = Window();
  window->ShowSelectedInFolder();  // nothing selected: nothing shown
  QVERIFY(shown_folders_.isEmpty());
  window->SelectRow(0);
  window->ShowSelectedInFolder();
  QCOMPARE(shown_folders_, QStringList{folder_->filePath(QStringLiteral("shelf"))});
}

// A reader marks its book read in the library (another connection): the
// window, activated again, shows it, the selection kept; with no change it
// does not read the books again.
void LibraryWindowTest::showsWhatAnotherProcessChangedWhenActivated() {
  Add(WriteBook("b.exe", "B"));
  auto window = Window();
  window->show();
  QVERIFY(QTest::qWaitForWindowActive(window.get()));
  window->SelectRow(0);
  QSignalSpy resets(window->Model(), &QAbstractItemModel::modelReset);
  QEvent activated(QEvent::ActivationChange);
  QApplication::sendEvent(window.get(), &activated);
  QCOMPARE(resets.count(), 0);
  QVERIFY(Library()->MarkRead(WriteBook("a.exe", "A").toStdString()).ok());
  QApplication::sendEvent(window.get(), &activated);
  QCOMPARE(resets.count(), 1);
  QCOMPARE(Titles(*window), (QStringList{"A", "B"}));
  QVERIFY(window->Grid()->selectionModel()->isRowSelected(1, {}));
  QVERIFY(window->Books()->index(0, LibraryModel::kLastReadColumn).data().toString() !=
          QStringLiteral("Never"));
}

// One search across the library: a group for each book holding the
// phrase, a hit for each page; a hit opens its book at its page with the
// phrase, a book's row opens the book.
void LibraryWindowTest::searchResultsAreGroupedByBookAndOpenTheirPage() {
  const QString fox = WriteBook("fox.exe", "Fox book", "", "the quick brown fox jumps");
  const QString dog = WriteBook("dog.exe", "Dog book", "", "a brown fox and a lazy dog");
  Add(fox);
  Add(dog);
  Add(WriteBook("cat.exe", "Cat book", "", "a cat sleeps"));
  auto window = Window();
  window->SearchAllBooks(QStringLiteral("brown fox"));
  QTreeWidget* results = window->SearchResults();
  QVERIFY(results->isVisibleTo(window.get()));
  QTRY_VERIFY(!window->Searching());
  QCOMPARE(results->topLevelItemCount(), 2);
  QStringList groups;
  for (int i = 0; i < results->topLevelItemCount(); ++i) {
    QTreeWidgetItem* book = results->topLevelItem(i);
    groups << book->text(0);
    QCOMPARE(book->childCount(), 1);
    const QTreeWidgetItem* hit = book->child(0);
    QCOMPARE(hit->data(0, Qt::UserRole + 1).toString(), QStringLiteral("book/a.htm"));
    // The match marked where it is in the snippet.
    const QString snippet = hit->data(0, Qt::UserRole + 4).toString();
    const QPoint match = hit->data(0, Qt::UserRole + 3).toPoint();
    QCOMPARE(snippet.mid(match.x(), match.y()).toLower(), QStringLiteral("brown fox"));
  }
  QCOMPARE(groups, (QStringList{"Dog book (1 page)", "Fox book (1 page)"}));

  emit results->itemActivated(results->topLevelItem(1)->child(0), 0);
  QCOMPARE(opened_hits_,
           (QList<QStringList>{{fox, QStringLiteral("book/a.htm"), QStringLiteral("brown fox")}}));
  QVERIFY(opened_.isEmpty());
  emit results->itemActivated(results->topLevelItem(0), 0);
  QCOMPARE(opened_, QStringList{dog});

  // Nothing found; then the field emptied brings the books back.
  window->SearchAllBooks(QStringLiteral("zebra"));
  QTRY_VERIFY(!window->Searching());
  QCOMPARE(results->topLevelItemCount(), 0);
  QVERIFY(window->SearchStatus()->text().contains(QStringLiteral("zebra")));
  window->SearchField()->clear();
  QVERIFY(window->Grid()->isVisibleTo(window.get()));
  QVERIFY(!results->isVisibleTo(window.get()));

  // A snippet's match given in UTF-8 bytes is found in the characters.
  LibraryHit hit;
  hit.snippet =
      "Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln";
  hit.match_begin = 12;  // "K\xC3\xB6ln"
  hit.match_length = 5;
  const ShownSnippet shown = ShowSnippet(hit);
  QCOMPARE(shown.text.mid(shown.match_begin, shown.match_length), QStringLiteral("K\u00f6ln"));
  hit.match_begin = 200;  // beyond the text: kept inside
  QCOMPARE(ShowSnippet(hit).match_length, 0);
  QCOMPARE(ShowSnippet(hit).match_begin, static_cast<int>(shown.text.size()));

  // Pausing the index says so and keeps the button to resume.
  window->SetIndexingPaused(true);
  QCOMPARE(window->PauseButton()->text(), QStringLiteral("Resume indexing"));
  QVERIFY(window->PauseButton()->isVisibleTo(window.get()));
  window->SetIndexingPaused(false);
  QCOMPARE(window->PauseButton()->text(), QStringLiteral("Pause indexing"));
}

// A book's title, author and page text that look like markup are shown as
// the characters they are, in the views, the tooltips and the results.
void LibraryWindowTest::textFromBooksIsShownAsPlainText() {
  const std::string markup = "<b>Bold</b> <img src=\"x.png\">";
  Add(WriteBook("markup.exe", markup, "<i>Ann</i>", "the <b>phrase</b> here"));
  auto window = Window();
  const QModelIndex book = window->Books()->index(0, 0);
  QCOMPARE(book.data().toString(), QString::fromStdString(markup));
  const QString tip = book.data(Qt::ToolTipRole).toString();
  QVERIFY2(tip.contains(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt;")), qPrintable(tip));
  QVERIFY(!tip.contains(QStringLiteral("<b>")));
  QCOMPARE(window->Books()->index(0, LibraryModel::kAuthorColumn).data().toString(),
           QStringLiteral("<i>Ann</i>"));
  window->SearchAllBooks(QStringLiteral("phrase"));
  QTRY_VERIFY(!window->Searching());
  QTreeWidget* results = window->SearchResults();
  QCOMPARE(results->topLevelItemCount(), 1);
  QVERIFY(results->topLevelItem(0)->text(0).startsWith(QString::fromStdString(markup)));
  QVERIFY(!results->topLevelItem(0)->child(0)->toolTip(0).contains(QStringLiteral("<b>")));
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->objectName() != QStringLiteral("welcome")) {
      QCOMPARE(label->textFormat(), Qt::PlainText);
    }
  }
}

// A damaged or locked database: one message in the window, no books, and
// books still open.
void LibraryWindowTest::aLibraryThatCannotBeOpenedStillOpensBooks() {
  const std::string damaged = folder_->filePath(QStringLiteral("damaged.sqlite3")).toStdString();
  {
    QFile file(QString::fromStdString(damaged));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
  }
  Result<std::unique_ptr<LibraryDatabase>> opened = LibraryDatabase::Open(damaged);
  QVERIFY(!opened.ok());
  LibraryWindow window(nullptr, opened.status(), Recording(), RecordingActions());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY(window.Message()->isVisible());
  QVERIFY2(window.Message()->text().contains(QStringLiteral("damaged.sqlite3")),
           qPrintable(window.Message()->text()));
  QCOMPARE(window.Books()->rowCount(), 0);
  QVERIFY(!window.SearchField()->isEnabled());
  chosen_ = QStringLiteral("/books/chosen.exe");
  window.OpenBookFromDialog();
  QCOMPARE(opened_, QStringList{chosen_});
}

void LibraryWindowTest::opensByDialogueShortcutListAndDrop() {
  const QString here = WriteBook("here.exe", "Here");
  Add(here);
  {
    auto window = Window();
    window->show();
    // Cancelled: nothing opens and the window stays.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
      if (button->text().startsWith(QStringLiteral("Open book"))) button->click();
    }
    QCOMPARE(asked_, 1);
    QVERIFY(opened_.isEmpty());
    QVERIFY(window->isVisible());
    chosen_ = QStringLiteral("/books/chosen.exe");
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keySequence(window.get(), QKeySequence::Open);
    QCOMPARE(asked_, 2);
    QCOMPARE(opened_, QStringList{chosen_});
    QVERIFY(!window->isVisible());  // the book opens in its own window
  }
  {
    auto window = Window();
    emit window->List()->activated(window->Books()->index(0, 0));
    QCOMPARE(opened_.last(), here);
  }
  {
    auto window = Window();
    QVERIFY(!Drop(window.get(), {QUrl(QStringLiteral("https://example.org/book.exe"))}));
    QCOMPARE(opened_.size(), 2);
    QVERIFY(Drop(window->Grid()->viewport(), {QUrl::fromLocalFile(here)}));
    QCOMPARE(opened_.last(), here);
  }
}

void LibraryWindowTest::readerWindowsOpenByShortcutAndDrop() {
  // Any window: here a plain one standing for a reader window and its view.
  QWidget window;
  QWidget* view = new QWidget(&window);
  InstallBookOpening(window, view, Recording());
  window.show();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  chosen_ = QStringLiteral("/books/other.exe");
  QTest::keySequence(&window, QKeySequence::Open);
  QCOMPARE(opened_, QStringList{chosen_});
  QVERIFY(Drop(view, {QUrl::fromLocalFile(QStringLiteral("/books/dropped.exe"))}));
  QCOMPARE(opened_.last(), QStringLiteral("/books/dropped.exe"));
  QVERIFY(window.isVisible());  // a reader window stays with its book
}

}  // namespace quire

QTEST_MAIN(quire::LibraryWindowTest)
#include "LibraryWindowTest.moc"
