// The start window and the ways every window opens a book, offscreen, with
// the file dialogue and the new reader process replaced by recorders: the
// list of recent books (order, titles, missing files greyed and removable),
// "Open book..." and Ctrl+O, a chosen recent book, and dropped files.
#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/ApplicationIcon.h"
#include "app/StartWindow.h"
#include "app/tests/TestBook.h"
#include "container/BookWriter.h"

namespace quire {

class StartWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void listsRecentBooksMostRecentFirst();
  void bookIconsComeFromAnotherThread();
  void missingBooksAreGreyedAndCanBeRemoved();
  void opensByDialogueShortcutListAndDrop();
  void readerWindowsOpenByShortcutAndDrop();

 private:
  QString WriteBook(const QString& name) {
    QString path = folder_->filePath(name);
    testing::WriteTestBook(path, {{"book/a.htm", "a", "", "", ""}}, {});
    return path;
  }
  RememberedBook Remembered(const QString& path, const std::string& title, const std::string& id) {
    RememberedBook book;
    book.key = {id, 1};
    book.path = path.toStdString();
    book.title = title;
    return book;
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
};

void StartWindowTest::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  chosen_.clear();
  asked_ = 0;
  opened_.clear();
}

void StartWindowTest::listsRecentBooksMostRecentFirst() {
  BookMemory memory;
  memory.Remember(Remembered(WriteBook("old.exe"), "The old one", "A"));
  memory.Remember(Remembered(WriteBook("new.exe"), "", "B"));  // no title: the file's name
  StartWindow start(memory, {}, Recording());
  QListWidget* list = start.RecentBooks();
  QCOMPARE(list->count(), 2);
  QCOMPARE(list->item(0)->text(), QStringLiteral("new\n") + folder_->filePath("new.exe"));
  QCOMPARE(list->item(1)->text().section('\n', 0, 0), QStringLiteral("The old one"));
  QVERIFY(!list->item(0)->icon().isNull());
}

// The books' own icons are read off the window's thread: the list is there
// at once with Quire's icon, each book's icon replaces it as it comes, and a
// window closed meanwhile stops the reading.
void StartWindowTest::bookIconsComeFromAnotherThread() {
  const QString with_icon = QStringLiteral(QUIRE_TEST_DATA_DIR "/thumbnail/icon-book.exe");
  BookMemory memory;
  for (int i = 0; i < 300; ++i) {
    memory.Remember(Remembered(i == 0 ? with_icon : WriteBook(QStringLiteral("b%1.exe").arg(i)),
                               "Book " + std::to_string(i), "ID" + std::to_string(i)));
  }
  const QImage stand_in = ApplicationIcon().pixmap(32, 32).toImage();
  {
    StartWindow start(memory, {}, Recording());
    QListWidgetItem* book = start.RecentBooks()->item(start.RecentBooks()->count() - 1);
    QCOMPARE(book->data(Qt::UserRole).toString(), with_icon);
    QTRY_VERIFY(book->icon().pixmap(32, 32).toImage() != stand_in);
    QCOMPARE(start.RecentBooks()->item(0)->icon().pixmap(32, 32).toImage(), stand_in);
  }
  // Closed before the icons are all read.
  { StartWindow start(memory, {}, Recording()); }
}

// Removing reads the file as it is then: a book a reader saved after the
// window opened stays, and only the removed book goes.
void StartWindowTest::missingBooksAreGreyedAndCanBeRemoved() {
  const std::string state = folder_->filePath("state/books.tsv").toStdString();
  BookMemory memory;
  memory.Remember(Remembered(WriteBook("here.exe"), "Here", "A"));
  memory.Remember(Remembered(folder_->filePath("gone.exe"), "Gone", "B"));
  QVERIFY(memory.Save(state).ok());
  StartWindow start(memory, state, Recording());
  // A reader closes its book after the window has read the list.
  QVERIFY(BookMemory::Update(state, [this](BookMemory& now) {
            now.Remember(Remembered(WriteBook("later.exe"), "Later", "C"));
          }).saved.ok());
  QListWidget* list = start.RecentBooks();
  QCOMPARE(list->item(0)->text().section('\n', 0, 0), QStringLiteral("Gone"));
  QVERIFY(list->item(0)->foreground() != list->item(1)->foreground());
  // A missing book is not opened.
  emit list->itemActivated(list->item(0));
  QVERIFY(opened_.isEmpty());
  list->setCurrentRow(0);
  start.RemoveSelected();
  QCOMPARE(list->count(), 1);
  const BookMemory::Loaded saved = BookMemory::Load(state);
  QVERIFY(saved.problem.ok());
  std::vector<std::string> titles;
  for (const RememberedBook& book : saved.memory.MostRecentFirst()) titles.push_back(book.title);
  QCOMPARE(titles, (std::vector<std::string>{"Later", "Here"}));
}

void StartWindowTest::opensByDialogueShortcutListAndDrop() {
  const QString here = WriteBook("here.exe");
  BookMemory memory;
  memory.Remember(Remembered(here, "Here", "A"));
  {
    StartWindow start(memory, {}, Recording());
    start.show();
    // Cancelled: nothing opens and the window stays.
    start.findChild<QPushButton*>()->click();
    QCOMPARE(asked_, 1);
    QVERIFY(opened_.isEmpty());
    QVERIFY(start.isVisible());
    chosen_ = QStringLiteral("/books/chosen.exe");
    QVERIFY(QTest::qWaitForWindowActive(&start));
    QTest::keySequence(&start, QKeySequence::Open);
    QCOMPARE(asked_, 2);
    QCOMPARE(opened_, QStringList{chosen_});
    QVERIFY(!start.isVisible());  // the book opens in its own window
  }
  {
    StartWindow start(memory, {}, Recording());
    emit start.RecentBooks()->itemActivated(start.RecentBooks()->item(0));
    QCOMPARE(opened_.last(), here);
  }
  {
    StartWindow start(memory, {}, Recording());
    QVERIFY(!Drop(&start, {QUrl(QStringLiteral("https://example.org/book.exe"))}));
    QCOMPARE(opened_.size(), 2);
    QVERIFY(Drop(start.RecentBooks(), {QUrl::fromLocalFile(here)}));
    QCOMPARE(opened_.last(), here);
  }
}

void StartWindowTest::readerWindowsOpenByShortcutAndDrop() {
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

QTEST_MAIN(quire::StartWindowTest)
#include "StartWindowTest.moc"
