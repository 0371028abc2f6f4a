// The book memory in a reader window, on the real engine, offscreen, with
// the state file in a temporary folder: the round trip of page, text size
// and placement, the continue bar (Enter, Escape, another navigation), and
// damaged or unwritable state files.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/ReaderLayout.h"
#include "app/ReaderWindow.h"
#include "app/RememberedState.h"
#include "app/StartWindow.h"
#include "app/tests/TestBook.h"
#include "browser/BookView.h"
#include "browser/BrowserSchemes.h"
#include "browser/ReaderProfile.h"
#include "browser/WebEngineEnvironment.h"
#include "container/BookWriter.h"

namespace quire {

class RememberedStateTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void pageTextSizeAndPlacementComeBack();
  void theBarGoesWithEscapeOrAnotherPage();
  void damagedOrUnwritableStateLosesOnlyTheMemory();
  void aBookDroppedOnThePageOpensInItsOwnWindow();

 private:
  // Opens the test book in a new window and waits for its start page.
  ReaderWindow& Open();
  bool WaitForPage(const std::function<void()>& action, const QString& url = {});
  std::string StateFile() const { return folder_.filePath("state/quire/books.tsv").toStdString(); }
  // Reads the book in a first session: goes to page b, text size 4, a place.
  void ReadToPageB();

  QTemporaryDir folder_;
  std::unique_ptr<ReaderProfile> profile_;
  std::unique_ptr<ReaderWindow> window_;
  int books_ = 0;
};

void RememberedStateTest::initTestCase() {
  QVERIFY(folder_.isValid());
  profile_ = std::make_unique<ReaderProfile>();
}

void RememberedStateTest::cleanupTestCase() {
  window_.reset();
  profile_.reset();
}

ReaderWindow& RememberedStateTest::Open() {
  BookSettings settings;
  settings.BookId = "RememberedTest";
  settings.WindowWidth = 500;
  settings.WindowHeight = 400;
  settings.SizeableBorder = true;
  // A new copy each time: copies of one book share their memory.
  const QString path = folder_.filePath(QStringLiteral("book%1.exe").arg(++books_));
  testing::WriteTestBook(path,
                         {{"book/a.htm", "<title>Start</title><p>a", "*", "*", ""},
                          {"book/b.htm", "<title>Chapter Two</title><p>b", "*", "*", ""},
                          {"book/c.htm", "<title>Three</title><p>c", "*", "*", ""}},
                         settings);
  window_.reset();
  ReaderWindow::Options options;
  options.presentation = Presentation::kInteractive;
  options.temp_root = folder_.path().toStdString();
  window_ = std::make_unique<ReaderWindow>(*profile_, options);
  window_->OnTerminate = [] {};
  if (!WaitForPage([&] { window_->OpenBook(path.toStdString()); })) qWarning("no start page");
  window_->show();
  return *window_;
}

bool RememberedStateTest::WaitForPage(const std::function<void()>& action, const QString& url) {
  BookView* browser = window_->View();
  QSignalSpy completed(browser, &BookView::DocumentComplete);
  action();
  QElapsedTimer clock;
  clock.start();
  while (completed.isEmpty() || (!url.isEmpty() && browser->url().toString() != url)) {
    if (clock.elapsed() > 20000) return false;
    completed.wait(200);
  }
  return true;
}

void RememberedStateTest::ReadToPageB() {
  QFile::remove(QString::fromStdString(StateFile()));
  ReaderWindow& window = Open();
  RememberedSession session(window, "/books/first.exe", StateFile());
  QVERIFY(session.Bar() == nullptr);
  QVERIFY(WaitForPage([&] { window.NavigateTo("eapp://book/b.htm", WindowTarget::kSameWindow); },
                      QStringLiteral("eapp://book/b.htm")));
  window.SetFontSize(4);
  window.setGeometry(40, 50, 640, 480);
  session.Save();
}

void RememberedStateTest::pageTextSizeAndPlacementComeBack() {
  ReadToPageB();
  const BookMemory::Loaded saved = BookMemory::Load(StateFile());
  QVERIFY(saved.problem.ok());
  QCOMPARE(saved.memory.MostRecentFirst().size(), 1u);
  const RememberedBook& book = saved.memory.MostRecentFirst().front();
  QCOMPARE(book.key.book_id, std::string("RememberedTest"));
  QCOMPARE(book.path, std::string("/books/first.exe"));
  QCOMPARE(book.last_page, std::string("eapp://book/b.htm"));
  QCOMPARE(book.last_page_title, std::string("Chapter Two"));
  QCOMPARE(book.text_size, std::optional<int>(4));
  QVERIFY(book.window.has_value());
  QCOMPARE(QSize(book.window->width, book.window->height), QSize(640, 480));
  QVERIFY(!book.window->maximized);

  // Another copy of the book: text size and placement at once; the book
  // still starts on its own start page, and then the bar offers page b.
  ReaderWindow& window = Open();
  RememberedSession session(window, "/books/copy.exe", StateFile());
  QCOMPARE(window.View()->zoomFactor(), ZoomFactorForLevel(4));
  QCOMPARE(window.geometry().size(), QSize(640, 480));
  QCOMPARE(window.View()->url().toString(), QStringLiteral("eapp://book/a.htm"));
  QVERIFY(session.Bar() != nullptr);
  QVERIFY(session.Bar()->isVisible());
  QCOMPARE(session.Bar()->Text(), QStringLiteral("Continue reading: Chapter Two"));
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QVERIFY(WaitForPage([&] { QTest::keyClick(&window, Qt::Key_Return); },
                      QStringLiteral("eapp://book/b.htm")));
  QTRY_VERIFY(session.Bar() == nullptr);
}

void RememberedStateTest::theBarGoesWithEscapeOrAnotherPage() {
  ReadToPageB();
  for (const bool escape : {true, false}) {
    ReaderWindow& window = Open();
    RememberedSession session(window, "/books/copy.exe", StateFile());
    QVERIFY(session.Bar() != nullptr);
    if (escape) {
      window.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&window));
      QTest::keyClick(&window, Qt::Key_Escape);
    } else {
      QVERIFY(
          WaitForPage([&] { window.NavigateTo("eapp://book/c.htm", WindowTarget::kSameWindow); },
                      QStringLiteral("eapp://book/c.htm")));
    }
    QTRY_VERIFY(session.Bar() == nullptr);
    QVERIFY(window.View()->url().toString() != QStringLiteral("eapp://book/b.htm"));
  }
}

void RememberedStateTest::damagedOrUnwritableStateLosesOnlyTheMemory() {
  QDir().mkpath(folder_.filePath("state/quire"));
  QFile damaged(QString::fromStdString(StateFile()));
  QVERIFY(damaged.open(QIODevice::WriteOnly));
  damaged.write("not the book memory\n");
  damaged.close();
  {
    ReaderWindow& window = Open();
    RememberedSession session(window, "/books/b.exe", StateFile());
    QVERIFY(session.Bar() == nullptr);  // nothing was used
    session.Save();                     // and the file is replaced
  }
  QVERIFY(BookMemory::Load(StateFile()).problem.ok());

  // A state folder that cannot be made: the book reads on, nothing is kept.
  QFile blocker(folder_.filePath("blocked"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ReaderWindow& window = Open();
  RememberedSession session(window, folder_.filePath("blocked/quire/books.tsv").toStdString(),
                            folder_.filePath("blocked/quire/books.tsv").toStdString());
  session.Save();
  QVERIFY(window.Core() != nullptr);
  QVERIFY(!QFile::exists(folder_.filePath("blocked/quire/books.tsv")));
}

void RememberedStateTest::aBookDroppedOnThePageOpensInItsOwnWindow() {
  ReaderWindow& window = Open();
  QStringList opened;
  BookOpening opening;
  opening.choose = [](QWidget*) { return QString(); };
  opening.open = [&opened](const QString& path) { opened << path; };
  InstallBookOpening(window, window.View(), opening);
  QWidget* page = window.View()->focusProxy() ? window.View()->focusProxy() : window.View();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/books/dropped.exe"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(page, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(page, &drop);
  QCOMPARE(opened, QStringList{QStringLiteral("/books/dropped.exe")});
  // The window keeps its own book and page.
  QCOMPARE(window.View()->url().toString(), QStringLiteral("eapp://book/a.htm"));
}

}  // namespace quire

int main(int argc, char** argv) {
  quire::PrepareWebEngineEnvironment(quire::DisplayMode::kHeadless);
  quire::RegisterBrowserSchemes();
  QApplication app(argc, argv);
  quire::RememberedStateTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "RememberedStateTest.moc"
