// The book memory in a reader window, on the real engine, offscreen, with
// the state file in a temporary folder: the round trip of page, text size
// and placement, the continue bar (Enter, Escape, another navigation, keys
// meant for other fields, its colours) and the page-sequence position,
// damaged or unwritable state files, and, with readers in processes of
// their own (this program run again as a reader), readers and the start
// window changing the file at once and a placement saved at another scale.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/FindBar.h"
#include "app/LibraryWindow.h"
#include "app/ReaderLayout.h"
#include "app/ReaderWindow.h"
#include "app/RememberedState.h"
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
  void aWindowOpenedAtAPageOffersNothing();
  void enterElsewhereIsLeftToItsField();
  void escapeDismissesTheBarThoughThePageTakesIt();
  void theBarIsReadableInLightAndDarkThemes();
  void continueRestoresThePlaceInThePageSequence();
  void damagedOrUnwritableStateLosesOnlyTheMemory();
  void readersAndTheLibraryWindowAtOnceLoseNothing();
  void aPlacementSavedAtAnotherScaleKeepsItsSize();
  void aBookDroppedOnThePageOpensInItsOwnWindow();

 private:
  // Writes a new copy of the test book (copies of one book share their
  // memory) and returns its path.
  QString WriteBook(const std::string& book_id = "RememberedTest", bool sequential = false,
                    const std::string& first_page = "<title>Start</title><p>a");
  // Opens the test book (or the one at `path`) in a new window and waits
  // for its start page.
  ReaderWindow& Open(const QString& path = {});
  bool WaitForPage(const std::function<void()>& action, const QString& url = {});
  std::string StateFile() const { return folder_.filePath("state/quire/books.tsv").toStdString(); }
  // Reads the book (a new copy of the test book, or the one at `path`) in
  // a first session: goes to page b, text size 4, a place.
  void ReadToPageB(const QString& path = {});
  // Opens the book at `path` in a reader process of its own, reading and
  // writing `StateFile()`, and waits until its session has read the file.
  std::unique_ptr<QProcess> StartReader(const QString& path, const QStringList& environment = {});
  // Tells a reader to close (saving its session) and waits for its end.
  static bool CloseReader(QProcess& reader);
  // Brings the window forward with the focus on the page.
  static bool FocusPage(ReaderWindow& window);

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

QString RememberedStateTest::WriteBook(const std::string& book_id, bool sequential,
                                       const std::string& first_page) {
  BookSettings settings;
  settings.BookId = book_id;
  settings.WindowWidth = 500;
  settings.WindowHeight = 400;
  settings.SizeableBorder = true;
  settings.SequentialNavigation = sequential;
  QString path = folder_.filePath(QStringLiteral("book%1.exe").arg(++books_));
  testing::WriteTestBook(path,
                         {{"book/a.htm", first_page, "*", "*", ""},
                          {"book/b.htm", "<title>Chapter Two</title><p>b", "*", "*", ""},
                          {"book/c.htm", "<title>Three</title><p>c", "*", "*", ""},
                          {"book/d.htm", "<title>Four</title><p>d", "*", "*", ""}},
                         settings);
  return path;
}

ReaderWindow& RememberedStateTest::Open(const QString& given_path) {
  const QString path = given_path.isEmpty() ? WriteBook() : given_path;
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

bool RememberedStateTest::FocusPage(ReaderWindow& window) {
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) return false;
  window.View()->setFocus();
  QWidget* page = window.View()->focusProxy();
  return QTest::qWaitFor([page] { return page != nullptr && page->hasFocus(); });
}

std::unique_ptr<QProcess> RememberedStateTest::StartReader(const QString& path,
                                                           const QStringList& environment) {
  auto reader = std::make_unique<QProcess>();
  QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
  variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  variables.insert(QStringLiteral("QUIRE_TEST_READER_BOOK"), path);
  variables.insert(QStringLiteral("QUIRE_TEST_READER_STATE"), QString::fromStdString(StateFile()));
  variables.insert(QStringLiteral("QUIRE_TEST_READER_TEMP"), folder_.path());
  for (const QString& variable : environment) {
    variables.insert(variable.section(QLatin1Char('='), 0, 0),
                     variable.section(QLatin1Char('='), 1));
  }
  reader->setProcessEnvironment(variables);
  reader->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  reader->start(QCoreApplication::applicationFilePath(), {});
  QElapsedTimer clock;
  clock.start();
  QByteArray said;
  while (!said.contains("open\n") && clock.elapsed() < 60000 &&
         reader->state() != QProcess::NotRunning) {
    reader->waitForReadyRead(200);
    said += reader->readAllStandardOutput();
  }
  if (!said.contains("open\n")) qWarning("the reader for %s did not open", qPrintable(path));
  return reader;
}

bool RememberedStateTest::CloseReader(QProcess& reader) {
  reader.write("close\n");
  reader.closeWriteChannel();
  return reader.waitForFinished(60000) && reader.exitStatus() == QProcess::NormalExit &&
         reader.exitCode() == 0;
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

void RememberedStateTest::ReadToPageB(const QString& path) {
  QFile::remove(QString::fromStdString(StateFile()));
  ReaderWindow& window = Open(path);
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
  QVERIFY(FocusPage(window));
  QVERIFY(WaitForPage([&] { QTest::keyClick(window.View()->focusProxy(), Qt::Key_Return); },
                      QStringLiteral("eapp://book/b.htm")));
  QTRY_VERIFY(session.Bar() == nullptr);
}

// Enter belongs to the field that has the focus: with the bar showing, it
// finds in the find bar and searches in the search window, and the window
// stays on its page.
void RememberedStateTest::enterElsewhereIsLeftToItsField() {
  ReadToPageB();
  ReaderWindow& window = Open();
  RememberedSession session(window, "/books/copy.exe", StateFile());
  QVERIFY(session.Bar() != nullptr);
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  FindBar* find = window.PageFindBar();
  find->Open();
  QTRY_VERIFY(find->Field()->hasFocus());
  QTest::keyClicks(find->Field(), QStringLiteral("a"));
  QTest::keyClick(find->Field(), Qt::Key_Return);

  window.ShowSearchWindow();
  SearchWindow* search = window.Search();
  search->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(search));
  search->PhraseEdit()->setFocus();
  QTest::keyClicks(search->PhraseEdit(), QStringLiteral("Three"));
  QTest::keyClick(search->PhraseEdit(), Qt::Key_Return);

  QTest::qWait(500);  // a jump would have started by now
  QCOMPARE(window.View()->url().toString(), QStringLiteral("eapp://book/a.htm"));
  QVERIFY(session.Bar() != nullptr);
  QVERIFY(session.Bar()->isVisible());
  search->close();
}

// A page whose script takes Escape for itself (preventDefault) still lets
// Escape dismiss the bar while the focus is on the page; the close button
// dismisses it too.
void RememberedStateTest::escapeDismissesTheBarThoughThePageTakesIt() {
  const QString path = WriteBook(
      "RememberedTest", false,
      "<title>Start</title><p>a<script>document.addEventListener('keydown', function (e) {"
      " if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); } }, true);"
      "</script>");
  ReadToPageB(path);
  for (const bool by_key : {true, false}) {
    ReaderWindow& window = Open(path);
    RememberedSession session(window, "/books/copy.exe", StateFile());
    QVERIFY(session.Bar() != nullptr);
    if (by_key) {
      QVERIFY(FocusPage(window));
      QTest::keyClick(window.View()->focusProxy(), Qt::Key_Escape);
    } else {
      QVERIFY(session.Bar()->CloseButton()->isVisible());
      session.Bar()->CloseButton()->click();
    }
    QTRY_VERIFY(session.Bar() == nullptr);
    QCOMPARE(window.View()->url().toString(), QStringLiteral("eapp://book/a.htm"));
  }
}

namespace {

// WCAG's contrast ratio of two colours: 1 (none) to 21 (black on white).
double ContrastRatio(const QColor& one, const QColor& other) {
  const auto luminance = [](const QColor& colour) {
    const auto linear = [](double channel) {
      return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
  };
  const double a = luminance(one);
  const double b = luminance(other);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The strongest contrast with the bar's background of any pixel of `part`
// as the bar draws it (drawn alone, a child would have the window's
// background).
double StrongestContrast(QWidget* bar, QWidget* part) {
  const QImage image = bar->grab().toImage();
  const QColor background = image.pixelColor(2, 2);
  const QRect area(part->mapTo(bar, QPoint(0, 0)), part->size());
  double strongest = 1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      strongest = std::max(strongest, ContrastRatio(image.pixelColor(x, y), background));
    }
  }
  return strongest;
}

}  // namespace

// The bar's text and its close button stand out from its background in a
// light theme, a dark one, and a dark one that keeps light tooltips.
void RememberedStateTest::theBarIsReadableInLightAndDarkThemes() {
  ReadToPageB();
  struct Theme {
    const char* why;
    QColor window, text, button, button_text, tooltip, tooltip_text;
  };
  const Theme kThemes[] = {
      {"light", QColor(239, 239, 239), Qt::black, QColor(239, 239, 239), Qt::black,
       QColor(255, 255, 220), Qt::black},
      {"dark", QColor(40, 40, 40), QColor(230, 230, 230), QColor(50, 50, 50), QColor(230, 230, 230),
       QColor(60, 60, 60), QColor(230, 230, 230)},
      {"dark with light tooltips", QColor(40, 40, 40), QColor(230, 230, 230), QColor(50, 50, 50),
       QColor(200, 200, 200), QColor(255, 255, 220), Qt::black},
  };
  const QPalette original = QApplication::palette();
  for (const Theme& theme : kThemes) {
    QPalette palette = original;
    palette.setColor(QPalette::Window, theme.window);
    palette.setColor(QPalette::WindowText, theme.text);
    palette.setColor(QPalette::Button, theme.button);
    palette.setColor(QPalette::ButtonText, theme.button_text);
    palette.setColor(QPalette::ToolTipBase, theme.tooltip);
    palette.setColor(QPalette::ToolTipText, theme.tooltip_text);
    QApplication::setPalette(palette);
    ReaderWindow& window = Open();
    RememberedSession session(window, "/books/copy.exe", StateFile());
    QVERIFY(session.Bar() != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(session.Bar()));
    QVERIFY2(StrongestContrast(session.Bar(), session.Bar()->CloseButton()) >= 4.5, theme.why);
    QVERIFY2(StrongestContrast(session.Bar(), session.Bar()->findChild<QLabel*>()) >= 4.5,
             theme.why);
  }
  QApplication::setPalette(original);
}

// Back and Next step from the place in the page sequence the window had
// when the book was closed, not from the home page: links (here, a jump
// back to the start page) do not move that place, and Continue brings it
// back with the page.
void RememberedStateTest::continueRestoresThePlaceInThePageSequence() {
  QFile::remove(QString::fromStdString(StateFile()));
  const QString path = WriteBook("SequenceTest", true);
  {
    ReaderWindow& window = Open(path);
    RememberedSession session(window, "/books/sequence.exe", StateFile());
    QVERIFY(WaitForPage([&] { window.Navigation()->GoNextPage(); },
                        QStringLiteral("eapp://book/b.htm")));
    QVERIFY(WaitForPage([&] { window.Navigation()->GoNextPage(); },
                        QStringLiteral("eapp://book/c.htm")));
    QVERIFY(WaitForPage([&] { window.NavigateTo("eapp://book/b.htm", WindowTarget::kSameWindow); },
                        QStringLiteral("eapp://book/b.htm")));
    QCOMPARE(window.Navigation()->CurrentPageIndex(), 2);
    session.Save();
  }
  const BookMemory::Loaded loaded = BookMemory::Load(StateFile());
  QCOMPARE(loaded.memory.MostRecentFirst().size(), 1u);
  const RememberedBook* saved = &loaded.memory.MostRecentFirst().front();
  QCOMPARE(saved->last_page, std::string("eapp://book/b.htm"));
  QCOMPARE(saved->sequence_position, std::optional<int>(2));

  ReaderWindow& window = Open(path);
  RememberedSession session(window, "/books/sequence.exe", StateFile());
  QVERIFY(session.Bar() != nullptr);
  QVERIFY(WaitForPage([&] { session.Bar()->Continue(); }, QStringLiteral("eapp://book/b.htm")));
  QCOMPARE(window.Navigation()->CurrentPageIndex(), 2);
  QVERIFY(
      WaitForPage([&] { window.Navigation()->GoNextPage(); }, QStringLiteral("eapp://book/d.htm")));
  QVERIFY(WaitForPage([&] { window.Navigation()->GoPreviousPage(); },
                      QStringLiteral("eapp://book/c.htm")));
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

// A window opened at a page of its own (a hit of the library's search)
// offers no going back to the last page read.
void RememberedStateTest::aWindowOpenedAtAPageOffersNothing() {
  ReadToPageB();
  ReaderWindow& window = Open();
  RememberedSession session(window, "/books/copy.exe", StateFile());
  session.OfferNothing();
  QTRY_VERIFY(session.Bar() == nullptr);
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

// Two readers, each in its own process, open their books while the library
// window shows the library; the first closes, the library window removes a
// book, then the second closes. Each wrote what it read at its start: now
// each changes only its own book in the database as it is.
void RememberedStateTest::readersAndTheLibraryWindowAtOnceLoseNothing() {
  QFile::remove(QString::fromStdString(StateFile()));
  const QString removed = WriteBook("Removed");
  {
    Result<std::unique_ptr<LibraryDatabase>> seeded = LibraryDatabase::Open(StateFile());
    QVERIFY(seeded.ok());
    QVERIFY((*seeded)->AddBook(removed.toStdString()).ok());
  }

  const QString first_path = WriteBook("FirstReader");
  const QString second_path = WriteBook("SecondReader");
  std::unique_ptr<QProcess> first = StartReader(first_path);
  std::unique_ptr<QProcess> second = StartReader(second_path);
  Result<std::unique_ptr<LibraryDatabase>> library = LibraryDatabase::Open(StateFile());
  QVERIFY(library.ok());
  LibraryWindow window(std::move(*library), Status(), BookOpening{});
  QCOMPARE(window.Books()->rowCount(), 1);
  QVERIFY(CloseReader(*first));
  window.SelectRow(0);
  window.RemoveSelected();
  QVERIFY(CloseReader(*second));

  const BookMemory::Loaded loaded = BookMemory::Load(StateFile());
  QVERIFY2(loaded.problem.ok(), loaded.problem.message().c_str());
  std::vector<std::string> ids;
  for (const RememberedBook& book : loaded.memory.MostRecentFirst())
    ids.push_back(book.key.book_id);
  QCOMPARE(ids, (std::vector<std::string>{"SecondReader", "FirstReader"}));
  Result<std::unique_ptr<LibraryDatabase>> after = LibraryDatabase::Open(StateFile());
  QVERIFY(after.ok());
  const Result<std::vector<LibraryBook>> books = (*after)->Books();
  QVERIFY(books.ok());
  QStringList paths;
  for (const LibraryBook& book : *books) paths << QString::fromStdString(book.path);
  paths.sort();
  QStringList expected{first_path, second_path};
  expected.sort();
  QCOMPARE(paths, expected);
}

// A run at scale 2 saves its window in units twice the size of a device
// pixel; the next run, at scale 1, opens it as large on the screen.
void RememberedStateTest::aPlacementSavedAtAnotherScaleKeepsItsSize() {
  QFile::remove(QString::fromStdString(StateFile()));
  const QString path = WriteBook("ScaleTest");
  std::unique_ptr<QProcess> reader =
      StartReader(path, {QStringLiteral("QT_SCALE_FACTOR=2"),
                         QStringLiteral("QUIRE_TEST_READER_GEOMETRY=15,20,300,200")});
  QVERIFY(CloseReader(*reader));
  const BookMemory::Loaded loaded = BookMemory::Load(StateFile());
  QCOMPARE(loaded.memory.MostRecentFirst().size(), 1u);
  const RememberedBook* saved = &loaded.memory.MostRecentFirst().front();
  QVERIFY(saved->window.has_value());
  QCOMPARE(saved->window->scale, 2.0);
  QCOMPARE(QSize(saved->window->width, saved->window->height), QSize(300, 200));

  ReaderWindow& window = Open(path);
  RememberedSession session(window, path.toStdString(), StateFile());
  QCOMPARE(window.devicePixelRatioF(), 1.0);
  QCOMPARE(window.geometry(), QRect(30, 40, 600, 400));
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

namespace {

// This program run as one reader of the book $QUIRE_TEST_READER_BOOK, its
// session on $QUIRE_TEST_READER_STATE: says "open" once the session has
// read the state, and saves it on "close" (or the end of its input).
// $QUIRE_TEST_READER_GEOMETRY ("x,y,width,height") places its window.
int RunReader(const QString& book) {
  quire::ReaderProfile profile;
  quire::ReaderWindow::Options options;
  options.presentation = quire::Presentation::kInteractive;
  options.temp_root = qEnvironmentVariable("QUIRE_TEST_READER_TEMP").toStdString();
  quire::ReaderWindow window(profile, options);
  window.OnTerminate = [] {};
  QSignalSpy completed(window.View(), &quire::BookView::DocumentComplete);
  window.OpenBook(book.toStdString());
  if (!completed.wait(60000)) return 1;
  window.show();
  quire::RememberedSession session(window, book.toStdString(),
                                   qEnvironmentVariable("QUIRE_TEST_READER_STATE").toStdString());
  const QStringList place =
      qEnvironmentVariable("QUIRE_TEST_READER_GEOMETRY").split(QLatin1Char(','));
  if (place.size() == 4) {
    window.setGeometry(place[0].toInt(), place[1].toInt(), place[2].toInt(), place[3].toInt());
  }
  QCoreApplication::processEvents();
  std::printf("open\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  session.Save();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quire::PrepareWebEngineEnvironment(quire::DisplayMode::kHeadless);
  quire::RegisterBrowserSchemes();
  QApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("QUIRE_TEST_READER_BOOK")) {
    return RunReader(qEnvironmentVariable("QUIRE_TEST_READER_BOOK"));
  }
  quire::RememberedStateTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "RememberedStateTest.moc"
