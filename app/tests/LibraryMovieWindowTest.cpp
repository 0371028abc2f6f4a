// Real library movies in the reader's window: the book's pages embed them
// as their libraries do (app/tests/LibraryMovieBook.h); each movie draws and
// calls its page.
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>
#include <filesystem>
#include <memory>

#include "app/ReaderWindow.h"
#include "app/tests/LibraryMovieBook.h"
#include "browser/BookView.h"
#include "browser/BrowserSchemes.h"
#include "browser/ReaderProfile.h"
#include "browser/WebEngineEnvironment.h"

namespace quire {

// Each data row opens the packed book at one page in a headless reader window. It waits until the
// page's title lists every callback that page expects, then checks the pixels that the page and
// its movie paint.
class LibraryMovieWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void libraryMoviesDrawAndCallTheirPages_data();
  void libraryMoviesDrawAndCallTheirPages();

 private:
  QString Title(ReaderWindow& window);

  QTemporaryDir folder_;
  std::unique_ptr<ReaderProfile> profile_;
  std::string book_;
};

// Skips the whole case when the libraries are absent. Otherwise it packs the site and settings
// into book_ with quire-tool, and fails with the tool's error output unless it exits with 0 within
// 60 seconds.
void LibraryMovieWindowTest::initTestCase() {
  QVERIFY(folder_.isValid());
  const std::filesystem::path root = folder_.path().toStdString();
  if (!testing::WriteLibraryMovieBook(root / "site", root / "book.settings")) {
    QSKIP("The library movies are missing: scripts/install-deps test fetches them");
  }
  book_ = (root / "book.exe").string();
  QProcess pack;
  pack.start(QStringLiteral(QUIRE_BINARY_DIR "/tools/quire-tool/quire-tool"),
             {QStringLiteral("pack"), QString::fromStdString((root / "book.settings").string()),
              QString::fromStdString((root / "site").string()), QString::fromStdString(book_)});
  QVERIFY(pack.waitForFinished(60000));
  QVERIFY2(pack.exitCode() == 0, pack.readAllStandardError().constData());
  // One profile is shared by every row's window.
  profile_ = std::make_unique<ReaderProfile>();
}

void LibraryMovieWindowTest::cleanupTestCase() {
  // Released here, while the QApplication made in main still exists.
  profile_.reset();
}

// Reads the title through an asynchronous script call and spins a local event loop until the
// result comes or ten seconds pass. On timeout the empty string is returned, and the caller's
// retry asks again.
QString LibraryMovieWindowTest::Title(ReaderWindow& window) {
  QString title;
  QEventLoop loop;
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  window.View()->page()->runJavaScript(QStringLiteral("document.title"),
                                       QWebEngineScript::MainWorld, [&](const QVariant& value) {
                                         title = value.toString();
                                         loop.quit();
                                       });
  loop.exec();
  return title;
}

void LibraryMovieWindowTest::libraryMoviesDrawAndCallTheirPages_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<QString>("heard");
  QTest::addColumn<bool>("green");
  // One row per entry of kLibraryMoviePages, named after its page.
  for (const testing::LibraryMoviePage& page : testing::kLibraryMoviePages) {
    QTest::newRow(page.name) << QString::fromLatin1(page.name) << QString::fromLatin1(page.heard)
                             << page.green_movie;
  }
}

void LibraryMovieWindowTest::libraryMoviesDrawAndCallTheirPages() {
  QFETCH(QString, page);
  QFETCH(QString, heard);
  QFETCH(bool, green);
  ReaderWindow::Options options;
  options.presentation = Presentation::kHeadless;
  options.temp_root = folder_.path().toStdString();
  ReaderWindow window(*profile_, options);
  window.OpenBook(book_, page.toStdString());
  window.show();
  // The title matches only once every expected callback has been heard, so the movie has run and
  // called its page.
  QTRY_COMPARE_WITH_TIMEOUT(Title(window), heard, 30000);
  const auto shows = [&](int x, int y, testing::SwfColor colour) {
    const QImage shot = window.View()->grab().toImage();
    // A grab smaller than the point counts as not shown rather than as an error.
    if (!shot.valid(x, y)) return false;
    const QRgb pixel = shot.pixel(x, y);
    // Each channel may differ by less than 24, which leaves room for scaling and blending.
    return std::abs(qRed(pixel) - colour.red) < 24 && std::abs(qGreen(pixel) - colour.green) < 24 &&
           std::abs(qBlue(pixel) - colour.blue) < 24;
  };
  // Near the bottom-right corner lies only the page's background, which turns blue once all
  // callbacks have come.
  QTRY_VERIFY_WITH_TIMEOUT(
      shows(window.View()->width() - 5, window.View()->height() - 5, testing::kHeardColour), 10000);
  // The point (50, 50) lies in the greeting movie's green left half; its blue rectangle starts at
  // x 100.
  if (green) QTRY_VERIFY_WITH_TIMEOUT(shows(50, 50, {0, 200, 0}), 10000);
}

}  // namespace quire

int main(int argc, char** argv) {
  // The environment and the schemes are set up before the QApplication is constructed, and this
  // order is kept here.
  quire::PrepareWebEngineEnvironment(quire::DisplayMode::kHeadless);
  quire::RegisterBrowserSchemes();
  QApplication app(argc, argv);
  quire::LibraryMovieWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "LibraryMovieWindowTest.moc"
