// The main window on the real engine, offscreen, with books built in memory:
// start-up from the book's settings, the toolbar, the splash and About
// windows, "ebook:" links and commands, the page sequence, new windows
// (second reader windows), web and mail links going to the desktop, the
// context menu, the standard keys and the keys a page keeps, the status
// bar, movies played from the temporary folder, printing, and the
// program's exit on a start-up error.
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWheelEvent>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Accessibility.h"
#include "app/ApplicationIcon.h"
#include "app/Pictures.h"
#include "app/ReaderLayout.h"
#include "app/ReaderWindow.h"
#include "app/StartupErrors.h"
#include "app/tests/TestBook.h"
#include "browser/BrowserSchemes.h"
#include "browser/WebEngineEnvironment.h"
#include "container/BookWriter.h"
#include "export/tests/Epubcheck.h"

namespace quire {
namespace {

// A 2 x 1 BMP picture, 24 bits per pixel: red, green.
std::string TinyBmp() {
  const unsigned char bytes[] = {
      'B',  'M',  62, 0, 0, 0, 0, 0,  0, 0, 54, 0, 0, 0, 40,  0, 0,   0,    2,    0, 0,
      0,    1,    0,  0, 0, 1, 0, 24, 0, 0, 0,  0, 0, 8, 0,   0, 0,   0x13, 0x0B, 0, 0,
      0x13, 0x0B, 0,  0, 0, 0, 0, 0,  0, 0, 0,  0, 0, 0, 255, 0, 255, 0,    0,    0};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A 3 x 2 PNG picture.
std::string TinyPng() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Whether the first page of the PDF file at `path` shows anything but white:
// the pixels tell, whether the page holds text or pictures.
std::optional<bool> PrintoutHasInk(const QString& path) {
  QPdfDocument document;
  if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1) return {};
  const QSize size = document.pagePointSize(0).toSize();
  QImage page(size, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.drawImage(0, 0, document.render(0, size));
  painter.end();
  for (int y = 0; y < page.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    for (int x = 0; x < page.width(); ++x) {
      if (qRed(line[x]) < 128 || qGreen(line[x]) < 128 || qBlue(line[x]) < 128) return true;
    }
  }
  return false;
}

std::string Page(const std::string& id, const std::string& body = {}) {
  return "<html><head><link rel=stylesheet href='style.css'></head><body id='" + id + "'>" + body +
         "</body></html>";
}

// A book with a page sequence a, (picture), b (not in the sequence), c.
std::vector<StoredFile> SequenceFiles() {
  return {
      {"book/a.htm", Page("a", "<p id=p>Some <b>bold</b> text</p><img id=pic src='p.bmp'>"), "*",
       "*", ""},
      {"book/p.bmp", TinyBmp(), "", "*", ""},
      {"book/b.htm", Page("b"), "*", "", ""},
      {"book/c.html", Page("c"), "*", "*", ""},
      {"book/style.css", "body { background: rgb(1, 2, 3); }", "", "", ""},
  };
}

BookSettings PlainSettings() {
  BookSettings settings;
  settings.WindowWidth = 700;
  settings.WindowHeight = 500;
  settings.SizeableBorder = true;
  settings.SequentialNavigation = true;
  settings.ShowStatusBar = true;
  settings.BookId = "QuireGuiTest";
  settings.Title = "Test \x93title\x94";
  settings.CreatorName = "Maker";
  settings.HolderName = "Owner";
  settings.AboutLinkText1 = "http://example.org/";
  settings.AboutLinkText2 = "someone@example.org";
  settings.AboutText = "About this book";
  return settings;
}

BookSettings ToolbarSettings() {
  BookSettings settings = PlainSettings();
  settings.ShowToolbar = true;
  settings.ToolbarAtBottom = true;
  settings.ToolbarColor = 0x00332211;  // 0x00BBGGRR
  settings.ShowCaptions = true;
  const char* captions[] = {"Back",  "Next",      "Refresh", "Home",  "Stop", "Font size",
                            "Print", "Bookmarks", "Search",  "About", "Exit"};
  const int tags[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
  for (int i = 0; i < 11; ++i) settings.Buttons.push_back({TinyBmp(), tags[i], captions[i]});
  settings.Buttons.insert(settings.Buttons.begin() + 2, {TinyBmp(), 12, "Nothing"});
  return settings;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void cleanup();
  void startsOnTheHomePageWithItsPictureAndStyleSheet();
  void aHiddenStatusBarIsMadeOnlyWhenWrittenTo();
  void headlessWindowIsAtMostALargeScreen();
  void buildsTheToolbarFromTheButtonRecords();
  void ebookLinksRunCommandsAndRewritePaths();
  void backAndNextWalkThePageSequence();
  void newWindowsAreRefusedWhileANavigationIsPending();
  void bookmarksAndTheHeaderLink();
  void splashClosesByTimerOrClick_data();
  void splashClosesByTimerOrClick();
  void startMessageComesBeforeTheWindow();
  void aboutWindowTexts();
  void bookTextIsNeverMarkup();
  void applicationIconHasEverySize();
  void openFailureBoxIsPlainWithTheDetail();
  void printsBlankWithoutAPrintButton();
  void statusBarShowsTheHoveredLink();
  void moviesLoadFromTheTemporaryFolderOnly();
  void printAsksForThePrintDialogue();
  void aFailedPrintoutIsReported();
  void errorsDuringUseWaitForNoUnseenBox();
  void theInteractiveWindowAsksThePlatformDialogue();
  void startUpErrorsEndTheProgram();
  void picturesFromTheBook();
  void aSmallerProgramFontMakesTheWindowsTextSmaller();
  void savesTheBookAsEpub();
  void saveAsEpubProposesTheBooksNameAndChecksTheFolderFirst();
  void exportLeavesTheWindowAnswering();
  void standardKeysWorkWithoutAToolbar();
  void textSizeKeysAndWheelStepThroughTheFiveLevels();
  void backspaceInAFieldStaysTheField();
  void findBarCountsAndStepsThroughMatchesInFrames();
  void webAndMailAddressesGoToTheDesktop();
  void pageLinksToTheWebGoToTheDesktop();
  void unaskedWindowsAreLimited();
  void bookPageAskedForInANewWindowOpensASecondReaderWindow();
  void contextMenuHoldsOnlyWhatWorks();
  void everyControlHasANameAndARole();
  void anOpenMenuIsInTheTreeFromTheApplication();
  void f6MovesBetweenTheRegions();
  void thePagesHeadingsAndLinksReachAScreenReader();
  void keysThePageTakesStayThePages();

 private:
  // Presses a key where the reader's hands are: on the page.
  void PressOnPage(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Builds a book, opens it in a new main window and waits for its first
  // page.
  ReaderWindow& Open(const std::vector<StoredFile>& files, const BookSettings& settings,
                     Presentation presentation = Presentation::kHeadless);
  bool WaitForPage(const std::function<void()>& action, const QString& url = {});
  QVariant Evaluate(const QString& script);
  QVariant EvaluateIn(QWebEnginePage& page, const QString& script);
  // Moves the mouse over the page to `at` (the view's coordinates), the way
  // the desktop reports it to the engine's render widget.
  void HoverAt(const QPoint& at);
  QString CurrentUrl() const { return window_->View()->url().toString(); }

  QTemporaryDir folder_;
  std::unique_ptr<ReaderProfile> profile_;
  std::unique_ptr<ReaderWindow> window_;
  int books_ = 0;
  int terminations_ = 0;
};

void MainWindowTest::initTestCase() {
  QVERIFY(folder_.isValid());
  profile_ = std::make_unique<ReaderProfile>();
}

void MainWindowTest::cleanupTestCase() {
  window_.reset();
  profile_.reset();
}

void MainWindowTest::cleanup() {
  window_.reset();
}

ReaderWindow& MainWindowTest::Open(const std::vector<StoredFile>& files,
                                   const BookSettings& settings, Presentation presentation) {
  const QString path = folder_.filePath(QStringLiteral("book%1.exe").arg(++books_));
  testing::WriteTestBook(path, files, settings);

  window_.reset();
  ReaderWindow::Options options;
  options.presentation = presentation;
  options.executable_path = "/opt/READER.EXE";
  options.temp_root = folder_.path().toStdString();
  window_ = std::make_unique<ReaderWindow>(*profile_, options);
  window_->OnTerminate = [this] { ++terminations_; };
  terminations_ = 0;
  const bool loaded = WaitForPage([&] { window_->OpenBook(path.toStdString()); });
  if (!loaded) qWarning("the first page did not load");
  window_->show();
  return *window_;
}

bool MainWindowTest::WaitForPage(const std::function<void()>& action, const QString& url) {
  // The action may run the loop itself (a script), so the page may be done
  // before the wait begins. A cancelled "ebook:" navigation reports a failed
  // load of its own, before or after the page's, so with a URL the wait is
  // for a successful load of that page among the documents completed.
  BookView* browser = window_->View();
  QSignalSpy completed(browser, &BookView::DocumentComplete);
  QStringList loaded;
  const QMetaObject::Connection connection =
      connect(browser, &BookView::DocumentComplete, this, [&](bool ok) {
        if (ok) loaded << CurrentUrl();
      });
  action();
  const auto done = [&] { return url.isEmpty() ? !completed.isEmpty() : loaded.contains(url); };
  QElapsedTimer clock;
  clock.start();
  bool ok = true;
  while (!done()) {
    if (clock.elapsed() > 20000) {
      ok = false;
      break;
    }
    completed.wait(200);  // ends early with the next completed document
  }
  disconnect(connection);
  return ok;
}

QVariant MainWindowTest::Evaluate(const QString& script) {
  return EvaluateIn(*window_->View()->page(), script);
}

QVariant MainWindowTest::EvaluateIn(QWebEnginePage& page, const QString& script) {
  QVariant result = QStringLiteral("<no answer>");
  QEventLoop loop;
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  page.runJavaScript(script, [&](const QVariant& value) {
    result = value;
    loop.quit();
  });
  loop.exec();
  return result;
}

void MainWindowTest::HoverAt(const QPoint& at) {
  BookView* browser = window_->View();
  QWidget* target = browser->focusProxy() != nullptr ? browser->focusProxy() : browser;
  QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
}

void MainWindowTest::PressOnPage(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  BookView* browser = window_->View();
  QWidget* target = browser->focusProxy() != nullptr ? browser->focusProxy() : browser;
  QTest::keyClick(target, key, modifiers);
}

// A book that hides the status bar gets none at its start; a page's status
// text then goes to one that stays hidden.
void MainWindowTest::aHiddenStatusBarIsMadeOnlyWhenWrittenTo() {
  BookSettings settings = PlainSettings();
  settings.ShowStatusBar = false;
  ReaderWindow& window = Open(SequenceFiles(), settings);
  QCOMPARE(window.findChild<QStatusBar*>(), nullptr);
  emit window.View()->StatusTextChange(QStringLiteral("eapp://book/b.htm"));
  QVERIFY(window.findChild<QStatusBar*>() != nullptr);
  QCOMPARE(window.StatusBar()->currentMessage(), QStringLiteral("eapp://book/b.htm"));
  QVERIFY(!window.StatusBar()->isVisible());
  QCOMPARE(window.StatusBar()->isSizeGripEnabled(), false);
}

void MainWindowTest::startsOnTheHomePageWithItsPictureAndStyleSheet() {
  ReaderWindow& window = Open(SequenceFiles(), PlainSettings());
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/a.htm"));
  QCOMPARE(Evaluate("getComputedStyle(document.body).backgroundColor").toString(),
           QStringLiteral("rgb(1, 2, 3)"));
  QTRY_COMPARE(Evaluate("document.getElementById('pic').naturalWidth").toInt(), 2);
  QCOMPARE(window.windowTitle(), QStringLiteral("Test \u201ctitle\u201d"));
  QCOMPARE(window.size(), QSize(700, 500));
  QVERIFY(window.StatusBar()->isVisible());
  QVERIFY(!window.Toolbar()->isVisible());
  QVERIFY(window.SavedZoom().has_value());
}

// A book asking for a huge window must not make a headless run draw a huge
// picture: the window keeps to a large screen's size.
void MainWindowTest::headlessWindowIsAtMostALargeScreen() {
  const struct {
    std::int32_t width, height;
    QSize expected;
  } kCases[] = {{100000, 100000, QSize(3840, 2160)},
                {5000, 300, QSize(3840, 300)},
                {1000, 9000, QSize(1000, 2160)}};
  for (const auto& row : kCases) {
    BookSettings settings = PlainSettings();
    settings.WindowWidth = row.width;
    settings.WindowHeight = row.height;
    ReaderWindow& window = Open(SequenceFiles(), settings);
    QCOMPARE(window.size(), row.expected);
  }
}

void MainWindowTest::buildsTheToolbarFromTheButtonRecords() {
  ReaderWindow& window = Open(SequenceFiles(), ToolbarSettings());
  const std::vector<QToolButton*>& buttons = window.ToolbarButtons();
  QCOMPARE(buttons.size(), std::size_t{12});
  // The button with tag 12 (index 2) selects nothing; tag 7 (index 8) has
  // no bookmarks to show. The others stand side by side from 0.
  int left = 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const bool hidden = i == 2 || i == 8;
    QCOMPARE(buttons[i]->isVisible(), !hidden);
    const int caption = buttons[i]->fontMetrics().horizontalAdvance(buttons[i]->text());
    QCOMPARE(buttons[i]->width(), std::max(caption + kCaptionPadding, kMinimumButtonWidth));
    QCOMPARE(buttons[i]->height(), kToolbarHeight);
    if (hidden) continue;
    QCOMPARE(buttons[i]->x(), left);
    left += buttons[i]->width();
  }
  QVERIFY(window.HasPrintButton());
  QVERIFY(window.ToolbarAtBottom());
  QVERIFY(window.Toolbar()->y() > window.View()->y());
  QCOMPARE(window.Toolbar()->palette().color(QPalette::Window), QColor(0x11, 0x22, 0x33));

  // The font-size menu opens at the top edge of its button for a toolbar at
  // the bottom, and its items set the zoom.
  QToolButton* font_size = buttons[6];
  font_size->click();
  QTRY_VERIFY(window.FontSizeMenu()->isVisible());
  QCOMPARE(window.FontSizeMenu()->pos(), window.Toolbar()->mapToGlobal(font_size->pos()));
  window.FontSizeMenu()->actions().at(4)->trigger();  // "Smallest"
  QCOMPARE(window.FontSizeMenu()->actions().at(4)->text(), QStringLiteral("Smallest"));
  QCOMPARE(window.View()->zoomFactor(), ZoomFactorForLevel(0));
  window.FontSizeMenu()->hide();
  buttons[11]->click();  // exit
  QCOMPARE(terminations_, 1);
}

void MainWindowTest::ebookLinksRunCommandsAndRewritePaths() {
  Open(SequenceFiles(), PlainSettings());
  QVERIFY(WaitForPage([&] { Evaluate("location.href = 'ebook:b.htm'"); },
                      QStringLiteral("eapp://book/b.htm")));
  QVERIFY(WaitForPage(
      [&] {
        Evaluate(
            "var a = document.createElement('a'); a.href = 'ebook:home'; "
            "document.body.appendChild(a); a.click();");
      },
      QStringLiteral("eapp://book/a.htm")));
  // "ebook:next" walks the sequence from the home page: b.htm is not in it.
  QVERIFY(WaitForPage([&] { Evaluate("location.href = 'ebook:next'"); },
                      QStringLiteral("eapp://book/c.html")));
  Evaluate("location.href = 'ebook:exit'");
  QTRY_COMPARE(terminations_, 1);
}

void MainWindowTest::backAndNextWalkThePageSequence() {
  ReaderWindow& window = Open(SequenceFiles(), ToolbarSettings());
  QToolButton* back = window.ToolbarButtons()[0];
  QToolButton* next = window.ToolbarButtons()[1];
  struct Step {
    const char* why;
    QToolButton* button;
    const char* url;
    int index;
    bool navigates;
    bool back_enabled;
    bool next_enabled;
  };
  const Step kSteps[] = {
      {"back at the first page does nothing", back, "eapp://book/a.htm", 0, false, false, true},
      {"next skips the picture and the page without a mark", next, "eapp://book/c.html", 3, true,
       true, false},
      {"next at the last page does nothing", next, "eapp://book/c.html", 3, false, true, false},
      {"back returns to the first page", back, "eapp://book/a.htm", 0, true, false, true},
  };
  QVERIFY2(!back->isEnabled(), "nothing before the first page");
  QVERIFY(next->isEnabled());
  for (const Step& step : kSteps) {
    if (step.navigates) {
      QVERIFY2(WaitForPage([&] { step.button->click(); }, QString::fromLatin1(step.url)), step.why);
    } else {
      step.button->click();
    }
    QCOMPARE(CurrentUrl(), QString::fromLatin1(step.url));
    QCOMPARE(window.Navigation()->CurrentPageIndex(), step.index);
    QVERIFY2(back->isEnabled() == step.back_enabled, step.why);
    QVERIFY2(next->isEnabled() == step.next_enabled, step.why);
  }
}

void MainWindowTest::newWindowsAreRefusedWhileANavigationIsPending() {
  ReaderWindow& window = Open(SequenceFiles(), PlainSettings());
  BookView* browser = window.View();
  const QString open = QStringLiteral("window.open('eapp://book/b.htm'); true");
  Evaluate(open);
  QTRY_COMPARE(window.ReaderWindows().size(), 1);
  window.ReaderWindows().first()->close();
  QTRY_COMPARE(window.ReaderWindows().size(), 0);
  QCOMPARE(browser->RefusedWindowCount(), 0);

  // A navigation to a book address is pending: refused.
  window.Navigation()->BeforeNavigate("eapp://book/c.html");
  Evaluate(open);
  QTRY_COMPARE(browser->RefusedWindowCount(), 1);
  QCOMPARE(window.ReaderWindows().size(), 0);
  // The next completed document lets them through again.
  QVERIFY(WaitForPage([&] { window.Refresh(); }));
  Evaluate(open);
  QTRY_COMPARE(window.ReaderWindows().size(), 1);
  QCOMPARE(browser->RefusedWindowCount(), 1);
  QVERIFY2(browser->OpenWindows().isEmpty(), "no bare engine window");
  window.ReaderWindows().first()->close();
}

void MainWindowTest::bookmarksAndTheHeaderLink() {
  BookSettings settings = ToolbarSettings();
  settings.Bookmarks = {"eapp://book/c.html\tChapter C", "  \tBlank target",
                        "eapp://book/b.htm\tIn a window\t1", "no tab at all"};
  settings.ShowHeaderPicture = true;
  settings.HeaderPicture = TinyBmp();
  settings.HeaderLink = "eapp://book/b.htm";
  ReaderWindow& window = Open(SequenceFiles(), settings);
  QToolButton* bookmarks = window.ToolbarButtons()[8];
  QVERIFY(bookmarks->isVisible());
  bookmarks->click();
  QTRY_VERIFY(window.BookmarkMenu()->isVisible());
  const QList<QAction*> items = window.BookmarkMenu()->actions();
  QCOMPARE(items.size(), 4);
  QCOMPARE(items[0]->text(), QStringLiteral("Chapter C"));
  QCOMPARE(items[3]->text(), QString());
  window.BookmarkMenu()->hide();

  QVERIFY(WaitForPage([&] { items[0]->trigger(); }, QStringLiteral("eapp://book/c.html")));
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/c.html"));
  items[1]->trigger();  // a blank target does nothing
  items[2]->trigger();  // opens in a window of its own
  QCOMPARE(window.ReaderWindows().size(), 1);
  window.ReaderWindows().first()->close();

  QCOMPARE(window.HeaderLink(), std::string("eapp://book/b.htm"));
  QCOMPARE(window.Toolbar()->HeaderPicture()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(window.Toolbar()->HeaderPicture(), Qt::LeftButton);
  QTRY_COMPARE(window.ReaderWindows().size(), 1);
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/c.html"));
  window.ReaderWindows().first()->close();
}

void MainWindowTest::splashClosesByTimerOrClick_data() {
  QTest::addColumn<int>("seconds");
  QTest::addColumn<bool>("clickCloses");
  QTest::addColumn<bool>("closedByClick");
  QTest::newRow("3 s, click does nothing; the timer closes it") << 3 << false << false;
  QTest::newRow("3 s, click closes") << 3 << true << true;
  QTest::newRow("no time-out: always clicked away") << 0 << false << true;
}

void MainWindowTest::splashClosesByTimerOrClick() {
  QFETCH(int, seconds);
  QFETCH(bool, clickCloses);
  QFETCH(bool, closedByClick);
  BookSettings settings = PlainSettings();
  settings.ShowIntro = true;
  settings.IntroIsPicture = true;
  settings.SplashPicture = TinyBmp();
  settings.SplashSeconds = seconds;
  settings.SplashClickCloses = clickCloses;
  ReaderWindow& window = Open(SequenceFiles(), settings, Presentation::kInteractive);
  SplashWindow* splash = window.Splash();
  QVERIFY(splash->isVisible());
  QCOMPARE(splash->size(), QSize(2, 1));
  QCOMPARE(splash->CloseTimer()->interval(), seconds * 1000);
  QCOMPARE(splash->CloseTimer()->isActive(), seconds > 0);
  QTest::mouseClick(splash, Qt::LeftButton);
  QCOMPARE(splash->isVisible(), !closedByClick);
  if (!closedByClick) {
    splash->CloseTimerElapsed();  // what the timer does when it fires
    QVERIFY(!splash->isVisible());
  }
}

void MainWindowTest::startMessageComesBeforeTheWindow() {
  BookSettings settings = PlainSettings();
  settings.ShowIntro = true;
  settings.IntroIsPicture = false;
  settings.StartMessage = "Welcome \x93reader\x94";
  // The box runs its own loop; this looks at it from inside and closes it.
  QString caption;
  QString text;
  bool window_was_visible = true;
  bool page_was_asked_for = true;
  QTimer::singleShot(0, this, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    caption = box->windowTitle();
    text = box->text();
    window_was_visible = window_ != nullptr && window_->isVisible();
    page_was_asked_for = window_ == nullptr || !window_->View()->url().isEmpty();
    box->accept();
  });
  ReaderWindow& window = Open(SequenceFiles(), settings, Presentation::kInteractive);
  // The caption is the default title, from the executable's name: the
  // book's own title comes later.
  QCOMPARE(caption, QStringLiteral("Reader"));
  QCOMPARE(text, QStringLiteral("Welcome \u201creader\u201d"));
  QVERIFY(!window_was_visible);
  // Nor is the page asked for while the message is up.
  QVERIFY(!page_was_asked_for);
  QCOMPARE(window.windowTitle(), QStringLiteral("Test \u201ctitle\u201d"));
}

void MainWindowTest::applicationIconHasEverySize() {
  const QIcon icon = ApplicationIcon();
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QPixmap pixmap = icon.pixmap(QSize(size, size));
    QCOMPARE(pixmap.size(), QSize(size, size));
    // The resource is the picture, not an empty stand-in.
    QCOMPARE(pixmap.toImage().pixelColor(size / 2, size / 2).alpha(), 255);
  }
}

void MainWindowTest::openFailureBoxIsPlainWithTheDetail() {
  const PlainMessage message =
      ExplainOpenFailure("/tmp/hello.exe", false, Status::NotABook("Resource EBOOK not found"));
  const auto box = OpenFailureBox("Hello", message);
  QCOMPARE(box->icon(), QMessageBox::Critical);
  QCOMPARE(box->windowTitle(), QStringLiteral("Hello"));
  QCOMPARE(box->text(),
           QStringLiteral("\"hello.exe\" is a Windows program, not a book Quire can open."));
  QCOMPARE(box->detailedText(), QStringLiteral("Resource EBOOK not found"));
}

void MainWindowTest::aboutWindowTexts() {
  BookSettings settings = PlainSettings();
  settings.ShowToolbar = true;
  settings.Buttons = {{std::nullopt, 9, "About"}};
  ReaderWindow& window = Open(SequenceFiles(), settings);
  AboutWindow* about = window.About();
  QCOMPARE(about->Credits()->text(), QStringLiteral("Created with Maker\n\u00a9 Owner"));
  QCOMPARE(about->FirstLink()->text(), QStringLiteral("http://example.org/"));
  QCOMPARE(about->AboutText()->toPlainText(), QStringLiteral("About this book"));
  // No icon stored: the built-in one stays.
  QCOMPARE(about->Icon()->pixmap().toImage(), AboutWindow::BuiltInIcon().toImage());
  QStringList opened;
  about->OpenAddress = [&](const QString& address) { opened << address; };
  QTest::mouseClick(about->FirstLink(), Qt::LeftButton);
  QTest::mouseClick(about->SecondLink(), Qt::LeftButton);
  QCOMPARE(opened, QStringList({"http://example.org/", "mailto:someone@example.org"}));
  window.ToolbarButtons()[0]->click();
  QTRY_VERIFY(about->isVisible());
  QVERIFY(about->isModal());
  about->OkButton()->click();
  QVERIFY(!about->isVisible());
}

// Every text a book gives is shown as it is. Markup in it would draw a local
// picture, hang on a named pipe or start a program through a link: labels
// and message boxes take it as plain text, tooltips escaped.
void MainWindowTest::bookTextIsNeverMarkup() {
  const std::string markup = "<img src=\"/dev/zero\"><a href=\"file:///etc\">link</a>";
  BookSettings settings = PlainSettings();
  settings.Title = "Title " + markup;
  settings.CreatorName = "Maker " + markup;
  settings.HolderName = "<b>Owner</b>";
  settings.AboutLinkText1 = markup;
  settings.AboutLinkText2 = "<i>mail</i>";
  settings.AboutText = markup;
  settings.StartMessage = "Welcome " + markup;
  settings.ShowToolbar = true;
  settings.Buttons = {{std::nullopt, 9, "<b>About</b>"}, {std::nullopt, 11, "<i>Search</i>"}};
  settings.Bookmarks = {"eapp://book/c.html\t<img src=x>Chapter C"};
  ReaderWindow& window = Open({{"book/a.html", "<title>" + markup + "</title>a word", "*", "*", ""},
                               {"book/c.html", "<title>c</title>another word", "*", "*", ""}},
                              settings);
  QVERIFY(window.windowTitle().contains(QStringLiteral("<img")));
  QCOMPARE(window.StartMessageBox(settings)->textFormat(), Qt::PlainText);

  SearchWindow* search = window.Search();
  search->show();
  search->PhraseEdit()->setText(QStringLiteral("word"));
  search->StartSearch();
  QVERIFY(search->ResultList()->count() >= 1);

  const auto check = [](QWidget* top) {
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* widget : widgets) {
      if (auto* label = qobject_cast<QLabel*>(widget); label && label->text().contains('<')) {
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
      }
      QStringList tips{widget->toolTip()};
      if (auto* list = qobject_cast<QListWidget*>(widget)) {
        for (int row = 0; row < list->count(); ++row) tips << list->item(row)->toolTip();
      }
      for (const QString& tip : tips) {
        QVERIFY2(!Qt::mightBeRichText(tip) || !tip.contains(QStringLiteral("<img")),
                 qPrintable(tip));
      }
    }
  };
  check(&window);
  check(window.About());
  check(search);
  QCOMPARE(window.About()->FirstLink()->text(), QString::fromStdString(markup));
}

void MainWindowTest::printsBlankWithoutAPrintButton() {
  struct Case {
    const char* why;
    int tag;
    bool has_text;
  };
  const Case kCases[] = {
      {"a print button: the page prints", 6, true},
      {"no print button: blank pages", 3, false},
  };
  for (const Case& row : kCases) {
    BookSettings settings = PlainSettings();
    settings.AllowCopy = true;
    settings.ShowToolbar = true;
    settings.Buttons = {{std::nullopt, row.tag, "Button"}};
    ReaderWindow& window = Open(SequenceFiles(), settings);
    QCOMPARE(window.HasPrintButton(), row.tag == 6);
    const QString path = folder_.filePath(QStringLiteral("page.pdf"));
    bool done = false;
    window.PrintToPdf(path, [&](bool) { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QFile pdf(path);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY2(pdf.readAll().contains("/Font") == row.has_text, row.why);
  }
}

void MainWindowTest::statusBarShowsTheHoveredLink() {
  // Three links stacked 100 pixels high, then nothing below them.
  std::vector<StoredFile> files = SequenceFiles();
  files.insert(files.begin(),
               {"book/links.htm",
                "<html><head><style>body { margin: 0 } a { display: block; height: 100px }"
                "</style></head><body><a href='c.html'>Chapter C</a>"
                "<a href='ebook:b.htm'>B</a><a href='http://example.org/x'>Web</a></body></html>",
                "*", "", ""});
  ReaderWindow& window = Open(files, PlainSettings());
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/links.htm"));
  struct Case {
    const char* why;
    QPoint at;
    QString shown;
  };
  const Case kCases[] = {
      {"a relative link shows its book address", {50, 50}, "eapp://book/c.html"},
      {"an ebook: link shows as written", {50, 150}, "ebook:b.htm"},
      {"a web address", {50, 250}, "http://example.org/x"},
      {"off the links the status bar empties", {50, 350}, ""},
      {"back on a link after leaving one", {50, 40}, "eapp://book/c.html"},
  };
  // The move is sent again while waiting, in case the engine had not laid
  // the page out yet when it came.
  const auto shown_at = [&](const QPoint& at) {
    HoverAt(at);
    return window.StatusBar()->currentMessage();
  };
  for (const Case& row : kCases) {
    QTRY_COMPARE_WITH_TIMEOUT(shown_at(row.at), row.shown, 10000);
  }
}

void MainWindowTest::moviesLoadFromTheTemporaryFolderOnly() {
  const std::string picture = TinyPng();
  // The same picture outside the temporary folder, beside it.
  QFile outside(folder_.filePath(QStringLiteral("outside.png")));
  QVERIFY(outside.open(QIODevice::WriteOnly));
  outside.write(QByteArray::fromStdString(picture));
  outside.close();
  // No plug-in plays movies here; a picture stands in for one, and the page
  // shows whatever address its movie parameter was given.
  std::vector<StoredFile> files = SequenceFiles();
  files.insert(files.begin(),
               {"book/sub/movie.htm",
                "<html><body><object><param name='movie' value='clip.png'></object>"
                "<img id=movie><script>var movie = document.getElementsByTagName('param')[0]"
                ".value; document.getElementById('movie').src = movie;</script></body></html>",
                "*", "", ""});
  files.push_back({"book/clip.png", picture, "", "", ""});
  ReaderWindow& window = Open(files, PlainSettings());
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/sub/movie.htm"));

  const std::string temp_dir = window.Core()->TempDir();
  QVERIFY(!temp_dir.empty());
  QVERIFY(QString::fromStdString(temp_dir).startsWith(folder_.path() + "/"));
  QCOMPARE(Evaluate("movie").toString(),
           QString::fromStdString("file://" + temp_dir + "book/clip.png"));
  QFile written(QString::fromStdString(temp_dir + "book/clip.png"));
  QVERIFY(written.open(QIODevice::ReadOnly));
  QCOMPARE(written.readAll(), QByteArray::fromStdString(picture));
  QTRY_COMPARE(Evaluate("document.getElementById('movie').naturalWidth").toInt(), 3);

  struct Case {
    const char* why;
    QString source;  // a script expression; `movie` is the rewritten address
    int width;
  };
  const Case kCases[] = {
      {"the movie itself, from a script", "movie", 3},
      {"climbing out of the temporary folder", "movie + '/../../../outside.png'", 0},
      {"a file elsewhere on the disk",
       "'" + QUrl::fromLocalFile(outside.fileName()).toString() + "'", 0},
  };
  for (const Case& row : kCases) {
    Evaluate("window.probe = new Image(); probe.src = " + row.source + "; true");
    QTRY_VERIFY2(Evaluate("probe.complete").toBool(), row.why);
    QVERIFY2(Evaluate("probe.naturalWidth").toInt() == row.width, row.why);
  }
}

void MainWindowTest::printAsksForThePrintDialogue() {
  enum class Trigger { kToolbarButton, kEbookLink, kPageScript };
  struct Case {
    const char* why;
    bool print_button;
    Trigger trigger;
    bool accept;
    bool has_text;
  };
  // A cancelled row is followed by an accepted one in the same window, which
  // shows that the cancelled printout never started.
  const Case kCases[] = {
      {"the print button, cancelled: nothing prints", true, Trigger::kToolbarButton, false, false},
      {"the print button, accepted: the page prints", true, Trigger::kToolbarButton, true, true},
      {"ebook:print with a print button: the page prints", true, Trigger::kEbookLink, true, true},
      {"ebook:print, cancelled", false, Trigger::kEbookLink, false, false},
      {"ebook:print without a print button: blank pages", false, Trigger::kEbookLink, true, false},
      {"the page's own print() without a print button: blank", false, Trigger::kPageScript, true,
       false},
  };
  // Black text on white, so that a blank printout is all white.
  const std::vector<StoredFile> files = {
      {"book/print.htm", "<html><body><p style='font-size: 40px'>Printed text</p></body></html>",
       "*", "", ""}};
  std::optional<bool> open_with_button;
  int dialogues = 0;
  bool accept = false;
  QString output;
  int printed = 0;
  std::unique_ptr<QSignalSpy> finished;
  for (const Case& row : kCases) {
    if (open_with_button != row.print_button) {
      BookSettings settings = PlainSettings();
      settings.ShowToolbar = true;
      settings.Buttons = {{std::nullopt, row.print_button ? 6 : 3, "Button"}};
      Open(files, settings);
      open_with_button = row.print_button;
      // The print dialogue's "Print to file" as PDF.
      window_->OnPrintDialog = [&](QPrinter& printer) {
        ++dialogues;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        return accept;
      };
      finished = std::make_unique<QSignalSpy>(window_.get(), &ReaderWindow::PrintoutFinished);
      printed = 0;
    }
    dialogues = 0;
    accept = row.accept;
    output = folder_.filePath(QStringLiteral("printed%1.pdf").arg(&row - kCases));
    switch (row.trigger) {
      case Trigger::kToolbarButton:
        window_->ToolbarButtons().front()->click();
        break;
      case Trigger::kEbookLink:
        Evaluate("location.href = 'ebook:print'");
        break;
      case Trigger::kPageScript:
        Evaluate("window.print(); true");
        break;
    }
    QTRY_VERIFY2(dialogues == 1, row.why);
    if (row.accept) {
      ++printed;
      // The pages are being prepared: the progress box says so.
      QVERIFY2(window_->PrintProgress() && window_->PrintProgress()->isVisible(), row.why);
      QVERIFY2(QTest::qWaitFor([&] { return finished->size() >= printed; }, 20000), row.why);
      QVERIFY2(!window_->PrintProgress(), row.why);
    }
    // A printout that should not have started would have finished first.
    QVERIFY2(finished->size() == printed, row.why);
    QCOMPARE(QFile::exists(output), row.accept);
    if (!row.accept) continue;
    QVERIFY2(finished->last().first().toBool(), row.why);
    QVERIFY2(PrintoutHasInk(output) == row.has_text, row.why);
    // The engine's own PDF: the text is text, not a picture of it.
    QPdfDocument document;
    QCOMPARE(document.load(output), QPdfDocument::Error::None);
    QVERIFY2(document.getAllText(0).text().contains(QStringLiteral("Printed text")) == row.has_text,
             row.why);
    QCOMPARE(Evaluate("getComputedStyle(document.body).visibility").toString(),
             QStringLiteral("visible"));
  }
}

void MainWindowTest::aFailedPrintoutIsReported() {
  // A printer that does not exist: the engine's print path gives up, the
  // progress box goes and the error is shown.
  BookSettings settings = PlainSettings();
  settings.ShowToolbar = true;
  settings.Buttons = {{std::nullopt, 6, "Print"}};
  Open(SequenceFiles(), settings);
  window_->OnPrintDialog = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(QStringLiteral("quire-test-no-such-printer"));
    return true;
  };
  QSignalSpy finished(window_.get(), &ReaderWindow::PrintoutFinished);
  window_->Print();
  QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 20000));
  QCOMPARE(finished.first().first().toBool(), false);
  QVERIFY(!window_->PrintProgress());
  // The next print command asks again.
  int dialogues = 0;
  window_->OnPrintDialog = [&](QPrinter&) {
    ++dialogues;
    return false;
  };
  window_->Print();
  QTRY_COMPARE(dialogues, 1);
}

void MainWindowTest::errorsDuringUseWaitForNoUnseenBox() {
  // Offscreen nobody could close a message box; the error is only written.
  Open(SequenceFiles(), PlainSettings(), Presentation::kInteractive);
  QVERIFY(!PlatformShowsMessageBoxes());
  bool box_shown = false;
  QTimer::singleShot(0, this, [&] {
    QWidget* box = QApplication::activeModalWidget();
    box_shown = box != nullptr;
    if (box_shown) box->close();
  });
  window_->ShowHandlerError("Something failed");
  QCoreApplication::processEvents();
  QVERIFY(!box_shown);
}

void MainWindowTest::theInteractiveWindowAsksThePlatformDialogue() {
  BookSettings settings = PlainSettings();
  settings.ShowToolbar = true;
  settings.Buttons = {{std::nullopt, 6, "Print"}};
  Open(SequenceFiles(), settings, Presentation::kInteractive);
  // The dialogue runs its own loop; this looks at it from inside and
  // cancels it.
  QString dialogue;
  const auto cancel_the_dialogue = [&] {
    dialogue.clear();
    QTimer::singleShot(0, this, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        dialogue = QString::fromLatin1(modal->metaObject()->className());
        modal->close();
      }
    });
  };
  QSignalSpy finished(window_->View(), &QWebEngineView::printFinished);
  cancel_the_dialogue();
  window_->ToolbarButtons().front()->click();
  QCOMPARE(dialogue, QStringLiteral("QPrintDialog"));
  // Cancelled, it is asked for again by the next print command.
  cancel_the_dialogue();
  window_->Print();
  QCOMPARE(dialogue, QStringLiteral("QPrintDialog"));
  QCOMPARE(finished.size(), 0);
}

void MainWindowTest::startUpErrorsEndTheProgram() {
  struct Case {
    const char* why;
    QStringList arguments;
    int status;
    QString message;
    bool display = true;
  };
  const QString missing = folder_.filePath(QStringLiteral("missing.exe"));
  // A book, and remembered books that are not a library database: --state
  // reads them as the window would, says so, and goes on.
  const QString book = folder_.filePath(QStringLiteral("timed.exe"));
  testing::WriteTestBook(book, SequenceFiles(), PlainSettings());
  const QString damaged_state = folder_.filePath(QStringLiteral("books.tsv"));
  {
    QFile file(damaged_state);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not remembered books\n");
  }
  const Case kCases[] = {
      {"a book that does not exist",
       {missing},
       1,
       QStringLiteral("quire: Cannot open book \"%1\"").arg(missing)},
      {"a file that is no book",
       {QStringLiteral(QUIRE_TEST_DATA_DIR "/../../README.md")},
       1,
       QStringLiteral("quire: ")},
      {"the server switch ends at once", {QStringLiteral("/RegServer")}, 0, QString()},
      {"the load timed with remembered books that are damaged",
       {QStringLiteral("--time-load"), QStringLiteral("--state"), damaged_state, book},
       0,
       QStringLiteral("quire: The library \"%1\" is damaged").arg(damaged_state)},
      {"a bad option",
       {QStringLiteral("--nonsense")},
       1,
       QStringLiteral("quire: unknown option \"--nonsense\"")},
      {"no display for the window: it would never end",
       {QStringLiteral("book.exe")},
       1,
       QStringLiteral("quire: no display to open the reader window on"),
       false},
  };
  for (const Case& row : kCases) {
    QProcess quire;
    quire.setProgram(QStringLiteral(QUIRE_BINARY_DIR "/app/quire"));
    quire.setArguments(row.arguments);
    if (!row.display) {
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
      }
      quire.setProcessEnvironment(environment);
    }
    quire.start();
    QVERIFY2(quire.waitForFinished(60000), row.why);
    QCOMPARE(quire.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quire.exitCode(), row.status);
    const QString errors = QString::fromUtf8(quire.readAllStandardError());
    if (!row.message.isEmpty()) QVERIFY2(errors.contains(row.message), qPrintable(errors));
  }
}

// A scale factor below 1 makes the program's font smaller (the widgets
// cannot draw smaller); the reader window, its toolbar's captions and the
// search window, designed at 11 pixels, follow it.
void MainWindowTest::aSmallerProgramFontMakesTheWindowsTextSmaller() {
  const QFont original = QApplication::font();
  QFont smaller = original;
  if (smaller.pointSizeF() > 0) {
    smaller.setPointSizeF(smaller.pointSizeF() * 0.75);
  } else {
    smaller.setPixelSize(smaller.pixelSize() * 3 / 4);
  }
  QApplication::setFont(smaller);
  ReaderWindow& window = Open(SequenceFiles(), ToolbarSettings());
  window.Search();
  QApplication::setFont(original);
  QCOMPARE(window.font().pixelSize(), 8);
  QVERIFY(!window.ToolbarButtons().empty());
  QCOMPARE(window.ToolbarButtons().front()->font().pixelSize(), 8);
  QCOMPARE(window.Search()->font().pixelSize(), 8);
  QCOMPARE(window.Search()->PhraseEdit()->fontInfo().pixelSize(), 8);

  // At the desktop's own font, the designed size.
  ReaderWindow& same = Open(SequenceFiles(), ToolbarSettings());
  QCOMPARE(same.font().pixelSize(), 11);
  QCOMPARE(same.Search()->font().pixelSize(), 11);
}

void MainWindowTest::savesTheBookAsEpub() {
  ReaderWindow& window =
      Open({{"book/index.htm", Page("home", "<p>Home <a href='next.htm'>next</a>"), "", "*", ""},
            {"book/next.htm", Page("next"), "", "*", ""},
            {"book/style.css", "body { color: black }", "", "", ""}},
           PlainSettings());
  QAction* action = window.SaveAsEpubAction();
  QVERIFY(action != nullptr);
  QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
  QVERIFY(window.actions().contains(action));

  const QString path = folder_.filePath(QStringLiteral("saved.epub"));
  QVERIFY(window.SaveAsEpub(path));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.read(38).mid(30), QByteArray("mimetype"));
  file.close();
  const testing::EpubcheckResult check = testing::RunEpubcheck(path.toStdString());
  QVERIFY2(check.ran, check.output.c_str());
  QVERIFY2(check.Passed(), check.output.c_str());
  // The window goes on showing its page.
  QVERIFY(CurrentUrl().endsWith(QStringLiteral("index.htm")));

  // A folder that does not exist: an error, and no file.
  const QString missing = folder_.filePath(QStringLiteral("no/such/saved.epub"));
  QVERIFY(!window.SaveAsEpub(missing));
  QVERIFY(!QFile::exists(missing));
}

// "Save as EPUB..." proposes the book's own name in the folder last saved
// to (else the documents folder), refuses a folder it cannot write before
// any work starts, says where the file went with a way to open its folder,
// and is in the page's context menu and the toolbar's menu.
void MainWindowTest::saveAsEpubProposesTheBooksNameAndChecksTheFolderFirst() {
  const QByteArray state_home = qgetenv("XDG_STATE_HOME");
  QTemporaryDir state;
  QVERIFY(state.isValid());
  qputenv("XDG_STATE_HOME", state.path().toUtf8());
  const auto restore = qScopeGuard([&] {
    if (state_home.isNull()) {
      qunsetenv("XDG_STATE_HOME");
    } else {
      qputenv("XDG_STATE_HOME", state_home);
    }
  });
  BookSettings settings = ToolbarSettings();
  settings.ShowStatusBar = false;
  ReaderWindow& window = Open({{"book/index.htm", Page("home", "<p>Home"), "", "*", ""}}, settings);
  const QString book_name = QStringLiteral("book%1.epub").arg(books_);

  // Nothing remembered: the documents folder (or home), the book's name.
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!QFileInfo(documents).isDir()) documents = QDir::homePath();
  QCOMPARE(window.SuggestedEpubPath(), QDir(documents).filePath(book_name));

  // The dialogue proposes it; the folder chosen there is proposed next time.
  QTemporaryDir chosen;
  QVERIFY(chosen.isValid());
  const QString chosen_path = QDir(chosen.path()).filePath(QStringLiteral("mine.epub"));
  QString proposed;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    proposed = dialog->selectedFiles().value(0);
    dialog->selectFile(chosen_path);
    QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
  });
  window.SaveAsEpubWithDialogue();
  QCOMPARE(proposed, QDir(documents).filePath(book_name));
  QVERIFY(QFile::exists(chosen_path));
  QCOMPARE(window.SuggestedEpubPath(), QDir(chosen.path()).filePath(book_name));

  // Done: the status bar, shown for it though the book hides it, names the
  // file; "Open folder" hands the folder to the desktop.
  QWidget* notice = window.SavedNotice();
  QVERIFY(notice != nullptr);
  QVERIFY(notice->isVisible());
  const QList<QLabel*> labels = notice->findChildren<QLabel*>();
  QVERIFY(!labels.isEmpty());
  QVERIFY2(labels.front()->text().contains(chosen_path), qPrintable(labels.front()->text()));
  QList<QUrl> opened;
  window.OnOpenExternal = [&](const QUrl& address) { opened << address; };
  auto* open_folder = notice->findChild<QPushButton*>(QStringLiteral("openFolderButton"));
  QVERIFY(open_folder != nullptr);
  open_folder->click();
  QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(chosen.path())});
  auto* dismiss = notice->findChild<QToolButton*>();
  QVERIFY(dismiss != nullptr);
  QVERIFY(!dismiss->accessibleName().isEmpty());
  dismiss->click();
  QTRY_VERIFY(window.SavedNotice() == nullptr);
  QTRY_VERIFY(!window.StatusBar()->isVisible());

  // A folder that takes no file (as root too), a missing one, a folder in
  // the file's place: refused before the export begins (no progress box is
  // ever made), no file left.
  struct ChildWatch : QObject {
    bool saw_progress = false;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::ChildAdded &&
          qobject_cast<QProgressDialog*>(static_cast<QChildEvent*>(event)->child()) != nullptr) {
        saw_progress = true;
      }
      return false;
    }
  } watch;
  window.installEventFilter(&watch);
  QVERIFY(QDir(chosen.path()).mkdir(QStringLiteral("folder.epub")));
  for (const QString& refused :
       {QStringLiteral("/proc/book.epub"), chosen.filePath(QStringLiteral("no/such/book.epub")),
        chosen.filePath(QStringLiteral("folder.epub"))}) {
    QVERIFY2(!window.SaveAsEpub(refused), qPrintable(refused));
    QVERIFY2(!watch.saw_progress, qPrintable(refused));
    QVERIFY(!QFileInfo(refused).isFile());
  }
  window.removeEventFilter(&watch);
  QCOMPARE(QDir(chosen.path()).entryList(QDir::Files | QDir::Hidden),
           QStringList{QStringLiteral("mine.epub")});
  // The check lets a good folder through to the work, as before.
  QVERIFY(window.SaveAsEpub(chosen.filePath(QStringLiteral("again.epub"))));

  // The toolbar's menu button shows though every button fits, and its menu
  // ends with the command.
  window.resize(1200, 500);
  QTRY_VERIFY(window.Toolbar()->OverflowButtons().empty());
  QVERIFY(window.Toolbar()->OverflowButton()->isVisible());
  QMenu* menu = window.Toolbar()->OverflowMenu();
  menu->popup(QPoint(0, 0));
  QVERIFY(!menu->actions().isEmpty());
  QCOMPARE(menu->actions().last(), window.SaveAsEpubAction());
  menu->hide();
}

// The export runs on a worker thread: the window's event loop goes on
// answering while a large book is saved, and the export's cancel still
// works. The longest gap between two ticks of a 5 ms timer is the loop's
// worst delay.
void MainWindowTest::exportLeavesTheWindowAnswering() {
  std::vector<StoredFile> files;
  std::string paragraph;
  for (int i = 0; i < 200; ++i) paragraph += "<p>Words of a long chapter, again and again.</p>";
  for (int i = 0; i < 600; ++i) {
    files.push_back({"book/p" + std::to_string(i) + ".htm",
                     Page("page " + std::to_string(i), paragraph), "", "*", ""});
  }
  ReaderWindow& window = Open(files, PlainSettings());
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest_gap = 0;
  int ticks = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest_gap = std::max(longest_gap, now - last);
    last = now;
    ++ticks;
  });
  clock.start();
  ticker.start();
  const QString path = folder_.filePath(QStringLiteral("large.epub"));
  QVERIFY(window.SaveAsEpub(path));
  ticker.stop();
  const qint64 took = clock.elapsed();
  qInfo("export of 600 pages: %lld ms, %d ticks, longest gap %lld ms", took, ticks, longest_gap);
  QVERIFY(QFile::exists(path));
  // The goal is 50 ms (docs/PERFORMANCE.md has the figures); the bound
  // leaves room for a machine busy with other tests.
  QVERIFY2(longest_gap < 250,
           qPrintable(QStringLiteral("the window waited %1 ms").arg(longest_gap)));
  QVERIFY(ticks > 1);
}

void MainWindowTest::picturesFromTheBook() {
  // A run-length BMP of a few bytes that declares 5,000 x 5,000 pixels.
  std::string huge = TinyBmp();
  const auto put32 = [&huge](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put32(18, 5000);
  put32(22, 5000);
  huge[28] = 8;  // bits per pixel
  put32(30, 1);  // BI_RLE8
  // Pictures in the other formats books carry, each read by its own reader.
  const auto encoded = [](const char* format) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
  };
  // One white pixel; Qt writes no GIF.
  const std::string gif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00"
      "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
      35);
  struct Case {
    const char* why;
    PictureBytes bytes;
    QSize size;
  };
  const Case kCases[] = {
      {"a small BMP", TinyBmp(), QSize(2, 1)},
      {"a PNG", encoded("PNG"), QSize(3, 2)},
      {"a JPEG", encoded("JPEG"), QSize(3, 2)},
      {"a GIF", gif, QSize(1, 1)},
      {"an icon, found by its content", encoded("ICO"), QSize(3, 2)},
      {"no picture stored", std::nullopt, QSize()},
      {"bytes that are no picture", std::string("BMnothing"), QSize()},
      {"a picture too large to decode", huge, QSize()},
  };
  for (const Case& row : kCases) {
    const QImage image = DecodePicture(row.bytes);
    QVERIFY2(row.size.isValid() ? image.size() == row.size : image.isNull(), row.why);
  }
  // The colour of the bottom-left pixel (red) becomes transparent, the
  // other stays.
  const QImage glyph = WithTransparentCorner(DecodePicture(TinyBmp()));
  QCOMPARE(qAlpha(glyph.pixel(0, 0)), 0);
  QCOMPARE(glyph.pixel(1, 0), qRgb(0, 255, 0));
}

void MainWindowTest::standardKeysWorkWithoutAToolbar() {
  ReaderWindow& window = Open(SequenceFiles(), PlainSettings());
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  window.View()->setFocus();
  QVERIFY(WaitForPage([&] { window.NavigateTo("eapp://book/c.html", WindowTarget::kSameWindow); },
                      QStringLiteral("eapp://book/c.html")));
  struct Step {
    const char* why;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* url;
  };
  const Step kSteps[] = {
      {"Alt+Left goes back in the history", Qt::Key_Left, Qt::AltModifier, "eapp://book/a.htm"},
      {"Alt+Right goes forward", Qt::Key_Right, Qt::AltModifier, "eapp://book/c.html"},
      {"Alt+Home goes to the home page", Qt::Key_Home, Qt::AltModifier, "eapp://book/a.htm"},
      {"F5 reloads", Qt::Key_F5, Qt::NoModifier, "eapp://book/a.htm"},
      {"Ctrl+R reloads", Qt::Key_R, Qt::ControlModifier, "eapp://book/a.htm"},
  };
  for (const Step& step : kSteps) {
    QVERIFY2(
        WaitForPage([&] { PressOnPage(step.key, step.modifiers); }, QString::fromLatin1(step.url)),
        step.why);
  }

  QVERIFY(!window.Search()->isVisible());
  // Keys pressed on the page reach the window once the page has left them.
  PressOnPage(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  QTRY_VERIFY(window.Search()->isVisible());
  window.Search()->hide();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));

  PressOnPage(Qt::Key_F11);
  QTRY_VERIFY(window.windowState() & Qt::WindowFullScreen);
  PressOnPage(Qt::Key_F11);
  QTRY_VERIFY(!(window.windowState() & Qt::WindowFullScreen));

  int dialogues = 0;
  window.OnPrintDialog = [&](QPrinter&) {
    ++dialogues;
    return false;
  };
  PressOnPage(Qt::Key_P, Qt::ControlModifier);
  QTRY_COMPARE(dialogues, 1);

  for (const Qt::Key key : {Qt::Key_W, Qt::Key_Q}) {
    terminations_ = 0;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    PressOnPage(key, Qt::ControlModifier);
    QTRY_COMPARE(terminations_, 1);
    QVERIFY(!window.isVisible());
  }
}

void MainWindowTest::textSizeKeysAndWheelStepThroughTheFiveLevels() {
  ReaderWindow& window = Open(SequenceFiles(), PlainSettings());
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QCOMPARE(window.FontSizeLevel(), 2);
  struct Step {
    const char* why;
    Qt::Key key;  // Qt::Key_unknown: a wheel turn instead
    Qt::KeyboardModifiers modifiers;
    int wheel;
    int level;
  };
  const Step kSteps[] = {
      {"Ctrl+= is one level bigger", Qt::Key_Equal, Qt::ControlModifier, 0, 3},
      {"Ctrl+plus too", Qt::Key_Plus, Qt::ControlModifier, 0, 4},
      {"the biggest level is the last", Qt::Key_Plus, Qt::ControlModifier, 0, 4},
      {"Ctrl+0 is the middle level", Qt::Key_0, Qt::ControlModifier, 0, 2},
      {"Ctrl+minus is one level smaller", Qt::Key_Minus, Qt::ControlModifier, 0, 1},
      {"Ctrl+wheel down is smaller", Qt::Key_unknown, Qt::ControlModifier, -120, 0},
      {"the smallest level is the first", Qt::Key_unknown, Qt::ControlModifier, -120, 0},
      {"Ctrl+wheel up is bigger", Qt::Key_unknown, Qt::ControlModifier, 120, 1},
      {"a wheel without Ctrl scrolls", Qt::Key_unknown, Qt::NoModifier, 120, 1},
  };
  QWidget* page = window.View()->focusProxy();
  QVERIFY(page != nullptr);
  for (const Step& step : kSteps) {
    if (step.key != Qt::Key_unknown) {
      PressOnPage(step.key, step.modifiers);
    } else {
      const QPointF at(50, 50);
      QWheelEvent wheel(at, page->mapToGlobal(at), QPoint(), QPoint(0, step.wheel), Qt::NoButton,
                        step.modifiers, Qt::NoScrollPhase, false);
      QApplication::sendEvent(page, &wheel);
    }
    QTRY_VERIFY2(window.FontSizeLevel() == step.level, step.why);
    QCOMPARE(window.View()->zoomFactor(), ZoomFactorForLevel(step.level));
    int checked = -1;
    for (QAction* action : window.FontSizeMenu()->actions()) {
      if (action->isChecked()) checked = action->data().toInt();
    }
    QVERIFY2(checked == step.level, step.why);
  }
}

void MainWindowTest::backspaceInAFieldStaysTheField() {
  std::vector<StoredFile> files = SequenceFiles();
  files[3].Content = Page("c", "<input id=f value=ab>");
  ReaderWindow& window = Open(files, PlainSettings());
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  window.View()->setFocus();
  QVERIFY(WaitForPage([&] { window.NavigateTo("eapp://book/c.html", WindowTarget::kSameWindow); },
                      QStringLiteral("eapp://book/c.html")));
  Evaluate("var f = document.getElementById('f'); f.focus(); f.setSelectionRange(2, 2);");
  PressOnPage(Qt::Key_Backspace);
  QTRY_COMPARE(Evaluate("document.getElementById('f').value").toString(), QStringLiteral("a"));
  QTest::qWait(300);
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/c.html"));
}

void MainWindowTest::findBarCountsAndStepsThroughMatchesInFrames() {
  std::vector<StoredFile> files = SequenceFiles();
  files[0].Content =
      Page("a", "apple Apple apple <iframe srcdoc='<p>apple and pear</p>'></iframe>");
  ReaderWindow& window = Open(files, PlainSettings());
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  FindBar* bar = window.PageFindBar();
  QVERIFY(!bar->isVisible());
  PressOnPage(Qt::Key_F, Qt::ControlModifier);
  QTRY_VERIFY(bar->isVisible());
  QVERIFY(bar->Field()->hasFocus());
  QTest::keyClicks(bar->Field(), QStringLiteral("apple"));
  QTRY_COMPARE(bar->Count()->text(), QStringLiteral("1 of 4"));

  struct Step {
    const char* why;
    QWidget* target;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* count;
  };
  QWidget* field = bar->Field();
  const Step kSteps[] = {
      {"F3 goes to the next match", field, Qt::Key_F3, Qt::NoModifier, "2 of 4"},
      {"Enter too", field, Qt::Key_Return, Qt::NoModifier, "3 of 4"},
      {"the frame's match counts", field, Qt::Key_Return, Qt::NoModifier, "4 of 4"},
      {"after the last comes the first", field, Qt::Key_F3, Qt::NoModifier, "1 of 4"},
      {"Shift+Enter goes back, round to the last", field, Qt::Key_Return, Qt::ShiftModifier,
       "4 of 4"},
      {"Shift+F3 goes back", field, Qt::Key_F3, Qt::ShiftModifier, "3 of 4"},
  };
  for (const Step& step : kSteps) {
    QTest::keyClick(step.target, step.key, step.modifiers);
    QTRY_VERIFY2(bar->Count()->text() == QLatin1String(step.count), step.why);
  }

  bar->MatchCase()->click();
  bar->Field()->setText(QStringLiteral("Apple"));
  QTRY_COMPARE(bar->Count()->text(), QStringLiteral("1 of 1"));
  bar->Field()->setText(QStringLiteral("APPLE"));
  QTRY_COMPARE(bar->Count()->text(), QStringLiteral("Not found"));
  QVERIFY(bar->Field()->palette().color(QPalette::Base) != window.palette().color(QPalette::Base));

  QTest::keyClick(bar->Field(), Qt::Key_Escape);
  QVERIFY(!bar->isVisible());
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/a.htm"));
}

void MainWindowTest::webAndMailAddressesGoToTheDesktop() {
  BookSettings settings = PlainSettings();
  settings.Bookmarks = {"http://example.org/a\tWeb\t1", "mailto:someone@example.org\tMail"};
  settings.ShowHeaderPicture = true;
  settings.HeaderPicture = TinyBmp();
  settings.HeaderLink = "HTTPS://example.org/h";
  ReaderWindow& window = Open(SequenceFiles(), settings);
  QStringList opened;
  window.OnOpenExternal = [&](const QUrl& address) { opened << address.toString(); };
  window.ShowBookmark(0);
  window.ShowBookmark(1);
  window.HeaderPictureClicked();
  QCOMPARE(opened, QStringList({QStringLiteral("http://example.org/a"),
                                QStringLiteral("mailto:someone@example.org"),
                                QStringLiteral("https://example.org/h")}));
  QVERIFY2(window.View()->OpenWindows().isEmpty(), "no bare engine window");
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/a.htm"));
}

void MainWindowTest::pageLinksToTheWebGoToTheDesktop() {
  std::vector<StoredFile> files = SequenceFiles();
  files[0].Content =
      Page("a",
           "<a id=web href='http://example.org/w'>web</a>"
           "<a id=mail href='mailto:someone@example.org'>mail</a>"
           "<a id=blank target=_blank href='https://example.org/b'>blank</a>"
           "<iframe id=inner srcdoc=\"<a id=framed href='https://example.org/f'>framed</a>\">"
           "</iframe>"
           "<button id=scripted onclick=\"window.open('http://example.org/s')\">s</button>"
           "<button id=sending onclick=\"location.href = 'https://example.org/l'\">l</button>"
           // A frame's own web page is no link followed: it stays in its frame.
           "<iframe src='http://127.0.0.1:9/frame'></iframe>");
  BookSettings settings = PlainSettings();
  settings.AboutLinkText1 = "http://example.org/about";
  ReaderWindow& window = Open(files, settings);
  QStringList opened;
  window.OnOpenExternal = [&](const QUrl& address) { opened << address.toString(); };
  // Links are clicked as a reader clicks them: the engine hands mail
  // addresses over only for a click it saw.
  struct Case {
    const char* why;
    const char* script;  // a script run in the page, or one giving the
                         // point to click, as [x, y]
    bool click;
    const char* address;
  };
  const Case kCases[] = {
      {"a web link", "point('web')", true, "http://example.org/w"},
      {"a mail link", "point('mail')", true, "mailto:someone@example.org"},
      {"a web link for a new window", "point('blank')", true, "https://example.org/b"},
      {"a web link in a frame", "point('framed', 'inner')", true, "https://example.org/f"},
      {"a click whose script opens a web page", "point('scripted')", true, "http://example.org/s"},
      {"a click whose script sends the page to the web", "point('sending')", true,
       "https://example.org/l"},
      // Without the user asking, a script opens nothing on the desktop.
      {"a script's new window, unasked", "window.open('http://example.org/s')", false, nullptr},
      {"a script sending the page to the web, unasked", "location.href = 'https://example.org/l'",
       false, nullptr},
      {"a script's loop of web pages", "for (var i = 0; i < 50; ++i) window.open('http://x.org/')",
       false, nullptr},
  };
  Evaluate(
      "function point(id, frame) {"
      "  var x = 0, y = 0, doc = document;"
      "  if (frame) { var f = document.getElementById(frame).getBoundingClientRect();"
      "    x = f.left; y = f.top; doc = document.getElementById(frame).contentDocument; }"
      "  var r = doc.getElementById(id).getBoundingClientRect();"
      "  return [x + r.left + 3, y + r.top + r.height / 2];"
      "} true");
  QWidget* page = window.View()->focusProxy();
  QVERIFY(page != nullptr);
  for (const Case& row : kCases) {
    opened.clear();
    if (row.click) {
      const QVariantList point = Evaluate(QString::fromLatin1(row.script)).toList();
      QVERIFY2(point.size() == 2, row.why);
      QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier,
                        QPoint(point[0].toInt(), point[1].toInt()));
    } else {
      Evaluate(QString::fromLatin1(row.script) + QStringLiteral("; true"));
    }
    if (row.address == nullptr) {
      QTest::qWait(300);
      QVERIFY2(opened.isEmpty(), row.why);
    } else {
      QTRY_VERIFY2(opened == QStringList(QString::fromLatin1(row.address)), row.why);
    }
  }
  opened.clear();
  window.About()->OpenAboutLink(window.About()->FirstLink());
  QCOMPARE(opened, QStringList(QStringLiteral("http://example.org/about")));
  QTest::qWait(300);
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/a.htm"));
  QVERIFY2(window.ReaderWindows().isEmpty(), "no window for a web address");
  QVERIFY2(window.View()->OpenWindows().isEmpty(), "no bare engine window");
}

// A page opening book windows in a loop, unasked, gets a few of them; a
// click still opens one more.
void MainWindowTest::unaskedWindowsAreLimited() {
  std::vector<StoredFile> files = SequenceFiles();
  files[0].Content = Page("a", "<button id=more onclick=\"window.open('c.html')\">C</button>");
  ReaderWindow& window = Open(files, ToolbarSettings());
  Evaluate("for (var i = 0; i < 40; ++i) window.open('c.html'); true");
  QTRY_COMPARE(window.ReaderWindows().size(), BookView::kMaxUnrequestedWindows);
  QTest::qWait(300);
  QCOMPARE(window.ReaderWindows().size(), BookView::kMaxUnrequestedWindows);
  const QVariantList point = Evaluate(
                                 "var r = document.getElementById('more').getBoundingClientRect();"
                                 "[r.left + 3, r.top + r.height / 2]")
                                 .toList();
  QVERIFY(point.size() == 2);
  window.activateWindow();
  QTest::mouseClick(window.View()->focusProxy(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(point[0].toInt(), point[1].toInt()));
  QTRY_COMPARE(window.ReaderWindows().size(), BookView::kMaxUnrequestedWindows + 1);
  for (ReaderWindow* second : window.ReaderWindows()) second->close();
}

void MainWindowTest::bookPageAskedForInANewWindowOpensASecondReaderWindow() {
  std::vector<StoredFile> files = SequenceFiles();
  files[0].Content = Page("a", "<a id=blank target=_blank href='c.html'>C</a>");
  ReaderWindow& window = Open(files, ToolbarSettings());
  QStringList opened;
  window.OnOpenExternal = [&](const QUrl& address) { opened << address.toString(); };
  Evaluate("document.getElementById('blank').click(); true");
  QTRY_COMPARE(window.ReaderWindows().size(), 1);
  ReaderWindow* second = window.ReaderWindows().first();
  QCOMPARE(second->Opener(), &window);
  QCOMPARE(second->Core(), window.Core());
  QTRY_COMPARE(second->View()->url().toString(), QStringLiteral("eapp://book/c.html"));
  QVERIFY(second->isVisible());
  QCOMPARE(second->windowTitle(), window.windowTitle());
  QCOMPARE(second->ToolbarButtons().size(), window.ToolbarButtons().size());
  QVERIFY2(window.View()->OpenWindows().isEmpty(), "no bare engine window");
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/a.htm"));

  // The second window walks the book on its own, with the standard keys.
  second->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(second));
  QWidget* page = second->View()->focusProxy();
  QVERIFY(page != nullptr);
  QTest::keyClick(page, Qt::Key_Home, Qt::AltModifier);
  QWebEnginePage& second_page = *second->View()->page();
  QTRY_COMPARE(EvaluateIn(second_page, QStringLiteral("document.readyState + ' ' + location.href"))
                   .toString(),
               QStringLiteral("complete eapp://book/a.htm"));
  QCOMPARE(second->Navigation()->CurrentPageIndex(), 0);
  // Its web links go to the desktop too.
  EvaluateIn(second_page, QStringLiteral("location.href = 'http://example.org/2'; true"));
  QTRY_COMPARE(opened, QStringList(QStringLiteral("http://example.org/2")));

  // A window opened from the second one belongs to the main window too.
  EvaluateIn(second_page, QStringLiteral("document.getElementById('blank').click(); true"));
  QTRY_COMPARE(window.ReaderWindows().size(), 2);
  QCOMPARE(window.ReaderWindows().last()->Opener(), &window);

  // Ctrl+W closes that window alone; the book stays open in the others.
  QPointer<ReaderWindow> closing = second;
  second->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(second));
  QTest::keyClick(page, Qt::Key_W, Qt::ControlModifier);
  QTRY_VERIFY(closing.isNull());
  QCOMPARE(terminations_, 0);
  QVERIFY(window.isVisible());
  QCOMPARE(window.ReaderWindows().size(), 1);
  QVERIFY(WaitForPage([&] { window.Refresh(); }, QStringLiteral("eapp://book/a.htm")));

  // Ctrl+Q in a second window ends the program.
  second = window.ReaderWindows().first();
  second->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(second));
  QTest::keyClick(second->View()->focusProxy(), Qt::Key_Q, Qt::ControlModifier);
  QTRY_COMPARE(terminations_, 1);
}

namespace {

// The roles a person acts on: each needs a name a screen reader can say.
bool IsInteractive(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::PageTab:
    case QAccessible::ToolBar:
      return true;
    default:
      return false;
  }
}

// The interactive nodes under `node` that show and have no name, as
// "role at path" lines.
void CollectUnnamed(QAccessibleInterface* node, const QString& path, QStringList& unnamed) {
  if (node == nullptr || !node->isValid() || node->state().invisible) return;
  const QString here = path + QLatin1Char('/') + QString::number(node->role(), 16);
  if (IsInteractive(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
    QString what = here;
    if (QObject* object = node->object()) {
      what +=
          QStringLiteral(" (%1 %2)")
              .arg(QString::fromLatin1(object->metaObject()->className()), object->objectName());
    }
    unnamed << what;
  }
  for (int index = 0; index < node->childCount(); ++index) {
    CollectUnnamed(node->child(index), here, unnamed);
  }
}

// The first node under `node` with `role`, depth first.
QAccessibleInterface* FindRole(QAccessibleInterface* node, QAccessible::Role role, int depth = 0) {
  if (node == nullptr || !node->isValid() || depth > 40) return nullptr;
  if (node->role() == role) return node;
  for (int index = 0; index < node->childCount(); ++index) {
    if (QAccessibleInterface* found = FindRole(node->child(index), role, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

// What a screen reader finds: every control that shows in the main window,
// its find bar and toolbar, the search window and About has a name and a
// role; the toolbar is a tool bar named after the book; About's addresses
// are links that can be pressed, and reached from the keyboard.
void MainWindowTest::everyControlHasANameAndARole() {
  BookSettings settings = ToolbarSettings();
  settings.ToolbarAtBottom = false;
  settings.ShowCaptions = false;  // the buttons are named by their commands
  settings.Bookmarks = {"eapp://book/c.html\tChapter C"};
  ReaderWindow& window = Open(SequenceFiles(), settings);
  window.PageFindBar()->Open();
  window.ShowSearchWindow();
  window.Search()->PhraseEdit()->setText(QStringLiteral("text"));
  window.Search()->StartSearch();
  AboutWindow* about = window.About();
  about->show();
  QVERIFY(QTest::qWaitForWindowExposed(about));

  for (QWidget* top : std::initializer_list<QWidget*>{&window, window.Search(), about}) {
    QStringList unnamed;
    CollectUnnamed(QAccessible::queryAccessibleInterface(top), top->objectName(), unnamed);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
  }

  QAccessibleInterface* toolbar = QAccessible::queryAccessibleInterface(window.Toolbar());
  QCOMPARE(toolbar->role(), QAccessible::ToolBar);
  QCOMPARE(toolbar->text(QAccessible::Name), window.windowTitle());
  QAccessibleInterface* back = QAccessible::queryAccessibleInterface(window.ToolbarButtons()[0]);
  QCOMPARE(back->text(QAccessible::Name), QStringLiteral("Back"));
  QAccessibleInterface* match_case =
      QAccessible::queryAccessibleInterface(window.PageFindBar()->MatchCase());
  QCOMPARE(match_case->text(QAccessible::Name), QStringLiteral("Match case"));

  QList<QString> opened;
  about->OpenAddress = [&](const QString& address) { opened << address; };
  QAccessibleInterface* link = QAccessible::queryAccessibleInterface(about->FirstLink());
  QCOMPARE(link->role(), QAccessible::Link);
  QCOMPARE(link->text(QAccessible::Name), QStringLiteral("http://example.org/"));
  QVERIFY(link->actionInterface() != nullptr);
  link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QTRY_COMPARE(opened.size(), 1);
  // From the keyboard: Tab reaches it, Enter opens it.
  QVERIFY(about->FirstLink()->focusPolicy() & Qt::TabFocus);
  about->FirstLink()->setFocus();
  QTest::keyClick(about->FirstLink(), Qt::Key_Return);
  QCOMPARE(opened.size(), 2);
  about->hide();
  window.Search()->hide();
}

// A screen reader walking the tree from the application finds the open
// Bookmarks menu (Qt leaves pop-ups out), and it goes when it closes.
void MainWindowTest::anOpenMenuIsInTheTreeFromTheApplication() {
  BookSettings settings = ToolbarSettings();
  settings.Bookmarks = {"eapp://book/c.html\tChapter C"};
  ReaderWindow& window = Open(SequenceFiles(), settings);
  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  QVERIFY(application != nullptr);
  const auto bookmarks_in_tree = [&] {
    for (int index = 0; index < application->childCount(); ++index) {
      QAccessibleInterface* child = application->child(index);
      if (child == nullptr || child->role() != QAccessible::PopupMenu) continue;
      for (int item = 0; item < child->childCount(); ++item) {
        if (child->child(item)->text(QAccessible::Name) == QLatin1String("Chapter C")) {
          return application->indexOfChild(child) == index;
        }
      }
    }
    return false;
  };
  QVERIFY(!bookmarks_in_tree());
  window.ShowBookmarkMenu(window.mapToGlobal(QPoint(20, 20)));
  QTRY_VERIFY(bookmarks_in_tree());
  auto* menu = window.findChild<QMenu*>(QStringLiteral("bookmarkMenu"));
  QVERIFY(menu != nullptr);
  menu->hide();
  QVERIFY(!bookmarks_in_tree());
}

// F6 and Shift+F6 go round the toolbar, the page and the find bar.
void MainWindowTest::f6MovesBetweenTheRegions() {
  BookSettings settings = ToolbarSettings();
  settings.ToolbarAtBottom = false;
  ReaderWindow& window = Open(SequenceFiles(), settings);
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  window.PageFindBar()->Open();
  window.View()->setFocus();
  const auto in = [&](QWidget* area) {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == area || area->isAncestorOf(focus));
  };
  QTRY_VERIFY(in(window.View()));
  const auto press = [&](Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, modifiers);
  };
  press(Qt::NoModifier);
  QTRY_VERIFY(in(window.PageFindBar()));
  press(Qt::NoModifier);
  QTRY_VERIFY(in(window.Toolbar()));
  press(Qt::NoModifier);
  QTRY_VERIFY(in(window.View()));
  press(Qt::ShiftModifier);
  QTRY_VERIFY(in(window.Toolbar()));
  press(Qt::ShiftModifier);
  QTRY_VERIFY(in(window.PageFindBar()));
  window.PageFindBar()->Close();
}

// With assistive technology listening, the page's own content is in the
// tree under the view: its heading and its link, with their texts.
void MainWindowTest::thePagesHeadingsAndLinksReachAScreenReader() {
  QAccessible::setActive(true);
  const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
  std::vector<StoredFile> files = SequenceFiles();
  files[0].Content = Page("a", "<h1>Chapter one</h1><p><a href='c.html'>To chapter C</a></p>");
  ReaderWindow& window = Open(files, PlainSettings());
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(window.View());
  QVERIFY(view != nullptr);
  QAccessibleInterface* heading = nullptr;
  QAccessibleInterface* link = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((heading = FindRole(view, QAccessible::Heading)) != nullptr &&
                               (link = FindRole(view, QAccessible::Link)) != nullptr,
                           20000);
  QCOMPARE(heading->text(QAccessible::Name), QStringLiteral("Chapter one"));
  QCOMPARE(link->text(QAccessible::Name), QStringLiteral("To chapter C"));
}

void MainWindowTest::contextMenuHoldsOnlyWhatWorks() {
  std::vector<StoredFile> files = SequenceFiles();
  files[0].Content = Page("a",
                          "<style>a, p, iframe { display: block; height: 100px; margin: 0;"
                          " border: 0 }</style>"
                          "<p id=p>Plain text</p><a href='c.html'>Chapter C</a>"
                          "<iframe id=inner srcdoc=\"<style>body { margin: 0 }</style>"
                          "<a href='c.html'>Chapter C</a>\"></iframe>");
  struct Case {
    const char* why;
    bool allow_copy;
    QPoint at;
    QStringList items;  // empty: no menu at all
  };
  const QStringList page_items = {"Back",       "Forward", "Reload",         "Copy",
                                  "Select all", "Find...", "Save as EPUB..."};
  const QStringList link_items = {"Back",      "Forward",    "Reload",
                                  "Copy",      "Select all", "Copy link address",
                                  "Open link", "Find...",    "Save as EPUB..."};
  const Case kCases[] = {
      {"on the page", true, {50, 50}, page_items},
      {"on a link", true, {50, 150}, link_items},
      {"on a link in a frame", true, {10, 208}, link_items},
      {"a book that forbids copying has none", false, {50, 50}, {}},
      {"nor on its links", false, {50, 150}, {}},
  };
  for (const Case& row : kCases) {
    BookSettings settings = PlainSettings();
    settings.AllowCopy = row.allow_copy;
    ReaderWindow& window = Open(files, settings);
    BookView* browser = window.View();
    QWidget* page = browser->focusProxy();
    QVERIFY(page != nullptr);
    // The press is sent again while waiting, in case the engine had not laid
    // the page out yet.
    const auto menu_after_click = [&] {
      QTest::mouseClick(page, Qt::RightButton, Qt::NoModifier, row.at);
      QTest::qWait(200);
      return browser->ContextMenu() != nullptr;
    };
    if (row.items.isEmpty()) {
      for (int attempt = 0; attempt < 5; ++attempt) {
        QVERIFY2(!menu_after_click(), row.why);
      }
      continue;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(menu_after_click(), row.why, 10000);
    QMenu* menu = browser->ContextMenu();
    QStringList items;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) items << action->text();
    }
    QVERIFY2(items == row.items, qPrintable(items.join(QLatin1Char(','))));
    // Nothing selected: Copy is there but off; there is no history yet.
    const auto action = [&](const QString& text) {
      for (QAction* item : menu->actions()) {
        if (item->text() == text) return item;
      }
      return static_cast<QAction*>(nullptr);
    };
    QVERIFY(!action(QStringLiteral("Copy"))->isEnabled());
    QVERIFY(!action(QStringLiteral("Back"))->isEnabled());
    action(QStringLiteral("Find..."))->trigger();
    QVERIFY(window.PageFindBar()->isVisible());
    // The closed menu may be deleted and a new one made at its address: it
    // is watched through a guard, not compared by address.
    const QPointer<QMenu> closed(menu);
    menu->close();
    if (!row.items.contains(QStringLiteral("Open link"))) {
      // With a selection Copy copies it, as plain text.
      Evaluate("getSelection().selectAllChildren(document.getElementById('p')); true");
      QTRY_VERIFY_WITH_TIMEOUT(
          menu_after_click() && (closed.isNull() || browser->ContextMenu() != closed.data()),
          10000);
      menu = browser->ContextMenu();
      QVERIFY(action(QStringLiteral("Copy"))->isEnabled());
      QApplication::clipboard()->clear();
      action(QStringLiteral("Copy"))->trigger();
      QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("Plain text"));
    }
    if (row.items.contains(QStringLiteral("Open link"))) {
      QApplication::clipboard()->clear();
      action(QStringLiteral("Copy link address"))->trigger();
      QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("eapp://book/c.html"));
      // Opened where a click opens it: the frame's link in the frame.
      const bool in_frame = row.at.y() > 200;
      action(QStringLiteral("Open link"))->trigger();
      QTRY_COMPARE(Evaluate("document.getElementById('inner') ?"
                            " document.getElementById('inner').contentWindow.location.href :"
                            " location.href")
                       .toString(),
                   QStringLiteral("eapp://book/c.html"));
      QCOMPARE(CurrentUrl(), in_frame ? QStringLiteral("eapp://book/a.htm")
                                      : QStringLiteral("eapp://book/c.html"));
    }
  }
}

void MainWindowTest::keysThePageTakesStayThePages() {
  // The page keeps F5 and Ctrl+F for itself, in the page and in its frame.
  const std::string keep =
      "function keep(event) {"
      "  if (event.key === 'F5' || (event.ctrlKey && event.key === 'f')) {"
      "    event.preventDefault(); top.kept = (top.kept || 0) + 1; } }";
  std::vector<StoredFile> files = SequenceFiles();
  files[0].Content =
      Page("a", "<script>" + keep +
                    " document.addEventListener('keydown', keep); window.marker = 1;</script>"
                    "<iframe id=inner srcdoc=\"<input id=f><script>" +
                    keep + " document.addEventListener('keydown', keep);</script>\"></iframe>");
  ReaderWindow& window = Open(files, PlainSettings());
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  window.View()->setFocus();
  int reloads = 0;
  connect(window.View(), &BookView::DocumentComplete, this, [&] { ++reloads; });
  struct Step {
    const char* why;
    const char* focus;  // a script that puts the focus where the key goes
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int kept;
  };
  const Step kSteps[] = {
      {"F5 is the page's", "document.body.focus()", Qt::Key_F5, Qt::NoModifier, 1},
      {"Ctrl+F too", "document.body.focus()", Qt::Key_F, Qt::ControlModifier, 2},
      {"and in the frame",
       "document.getElementById('inner').contentDocument.getElementById('f')"
       ".focus()",
       Qt::Key_F5, Qt::NoModifier, 3},
  };
  for (const Step& step : kSteps) {
    Evaluate(QString::fromLatin1(step.focus) + QStringLiteral("; true"));
    PressOnPage(step.key, step.modifiers);
    QTRY_VERIFY2(Evaluate("window.kept").toInt() == step.kept, step.why);
  }
  // A key the page leaves still works, wherever it was pressed.
  PressOnPage(Qt::Key_Equal, Qt::ControlModifier);
  QTRY_COMPARE(window.FontSizeLevel(), 3);
  QVERIFY2(!window.PageFindBar()->isVisible(), "Ctrl+F stayed the page's");
  QCOMPARE(reloads, 0);
  QCOMPARE(Evaluate("window.marker").toInt(), 1);
}

}  // namespace quire

int main(int argc, char** argv) {
  quire::PrepareWebEngineEnvironment(quire::DisplayMode::kHeadless);
  quire::RegisterBrowserSchemes();
  quire::InstallReaderAccessibility();
  QApplication app(argc, argv);
  quire::MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
