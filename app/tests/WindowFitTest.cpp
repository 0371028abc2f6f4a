// The reader's windows on a small screen, on the real engine: an offscreen
// screen of 1280 x 800 at scale factor 2 (640 x 400 for the windows), as on a
// small laptop with large text. The main and search windows stay on the
// screen; the toolbar moves the buttons that do not fit into its overflow
// menu and never lets the header picture cover one; its captions contrast
// with the book's colour; the About and start windows show their texts
// whole, About in the palette's colours, a dark palette too.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/LibraryWindow.h"
#include "app/ReaderLayout.h"
#include "app/ReaderWindow.h"
#include "app/tests/TestBook.h"
#include "browser/BrowserSchemes.h"
#include "browser/WebEngineEnvironment.h"
#include "container/BookWriter.h"

namespace quire {
namespace {

constexpr std::uint32_t kLightToolbar = 0x00E8F0F4;  // 0x00BBGGRR
constexpr std::uint32_t kDarkToolbar = 0x00402010;

std::string Picture(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

std::vector<StoredFile> Files() {
  return {{"book/a.htm", "<p>First page", "*", "*", ""},
          {"book/b.htm", "<p>Second page", "*", "*", ""}};
}

// Every command, captions on, a bookmark, and a header picture 100 x 40.
BookSettings ToolbarBook(std::uint32_t color) {
  BookSettings settings;
  settings.BookId = "WindowFitTest";
  settings.WindowWidth = 700;
  settings.WindowHeight = 500;
  settings.SizeableBorder = true;
  settings.SequentialNavigation = true;
  settings.ShowToolbar = true;
  settings.ToolbarColor = color;
  settings.ShowCaptions = true;
  const char* captions[] = {"Back",  "Next",      "Refresh", "Home",  "Stop", "Font size",
                            "Print", "Bookmarks", "Search",  "About", "Exit"};
  const int tags[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
  for (int i = 0; i < 11; ++i) {
    settings.Buttons.push_back({Picture(16, 16, "BMP"), tags[i], captions[i]});
  }
  settings.Bookmarks = {"eapp://book/b.htm\tThe second page"};
  settings.ShowHeaderPicture = true;
  settings.HeaderPicture = Picture(100, 40, "BMP");
  settings.CreatorName = "Maker";
  settings.HolderName = "Owner";
  return settings;
}

QRect InPanel(const ReaderWindow& window, const QWidget* widget) {
  return QRect(widget->mapTo(window.Toolbar(), QPoint(0, 0)), widget->size());
}

}  // namespace

class WindowFitTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void cleanup();
  void theWindowStaysOnTheScreen();
  void buttonsThatDoNotFitGoToTheOverflowMenu();
  void theOverflowMenuRunsTheButtonsItHolds();
  void aboutShowsItsTextsWhole();
  void theLibraryWindowFitsTheScreenAndShowsItsTextsWhole();
  void aboutLinksTakeThePalettesLinkColour();

 private:
  ReaderWindow& Open(const BookSettings& settings,
                     Presentation presentation = Presentation::kHeadless);

  QTemporaryDir folder_;
  std::unique_ptr<ReaderProfile> profile_;
  std::unique_ptr<ReaderWindow> window_;
  int books_ = 0;
  int terminations_ = 0;
};

void WindowFitTest::initTestCase() {
  QVERIFY(folder_.isValid());
  profile_ = std::make_unique<ReaderProfile>();
  QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 640, 400));
}

void WindowFitTest::cleanupTestCase() {
  window_.reset();
  profile_.reset();
}

void WindowFitTest::cleanup() {
  window_.reset();
}

ReaderWindow& WindowFitTest::Open(const BookSettings& settings, Presentation presentation) {
  const QString path = folder_.filePath(QStringLiteral("book%1.exe").arg(++books_));
  testing::WriteTestBook(path, Files(), settings);
  window_.reset();
  ReaderWindow::Options options;
  options.presentation = presentation;
  options.temp_root = folder_.path().toStdString();
  window_ = std::make_unique<ReaderWindow>(*profile_, options);
  window_->OnTerminate = [this] { ++terminations_; };
  terminations_ = 0;
  QSignalSpy completed(window_->View(), &BookView::DocumentComplete);
  window_->OpenBook(path.toStdString());
  window_->show();
  if (!completed.wait(20000) && completed.isEmpty()) qWarning("the first page did not load");
  return *window_;
}

void WindowFitTest::theWindowStaysOnTheScreen() {
  struct Case {
    const char* why;
    std::int32_t width, height;
    bool sizeable;
  };
  const Case kCases[] = {
      {"the usual size, larger than this screen", 700, 500, true},
      {"far larger than any screen", 5000, 4000, true},
      {"a fixed border: shrunk first, then fixed", 900, 900, false},
      {"a small book keeps its size", 300, 200, true},
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const Case& row : kCases) {
    BookSettings settings = ToolbarBook(kLightToolbar);
    settings.WindowWidth = row.width;
    settings.WindowHeight = row.height;
    settings.SizeableBorder = row.sizeable;
    ReaderWindow& window = Open(settings, Presentation::kInteractive);
    const QString why = QString::fromLatin1(row.why);
    QVERIFY2(screen.contains(window.frameGeometry()), qPrintable(why));
    QVERIFY2(window.width() <= row.width && window.height() <= row.height, qPrintable(why));
    if (row.width <= screen.width() / 2 && row.height <= screen.height() / 2) {
      QCOMPARE(window.size(), QSize(row.width, row.height));
    }
    // The search window too, though its designed place is off this screen.
    window.ShowSearchWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.Search()));
    QVERIFY2(screen.contains(window.Search()->frameGeometry()), qPrintable(why));
    window.Search()->hide();
  }
  // A book packed without a size (0 x 0) and without a sizeable border
  // opens at the reader's default size, and can be resized.
  BookSettings unsized = ToolbarBook(kLightToolbar);
  unsized.WindowWidth = 0;
  unsized.WindowHeight = 0;
  unsized.SizeableBorder = false;
  ReaderWindow& window = Open(unsized, Presentation::kInteractive);
  // (Shrunk to fit this small screen, as every window is.)
  QVERIFY(window.width() > 100 && window.width() <= kDefaultWindowWidth);
  QVERIFY(window.height() > 100 && window.height() <= kDefaultWindowHeight);
  QVERIFY(window.width() >= std::min(kDefaultWindowWidth, screen.width() * 3 / 4));
  QVERIFY(window.minimumSize() != window.maximumSize());
}

// Whatever the width and the book's colour: every button with a place is on
// the toolbar or in the overflow menu, in order; the overflow button always
// shows; the header picture keeps its aspect and covers no button; the
// captions contrast with the toolbar.
void WindowFitTest::buttonsThatDoNotFitGoToTheOverflowMenu() {
  struct Case {
    const char* why;
    std::uint32_t color;
    QColor caption;
  };
  const Case kCases[] = {{"light toolbar", kLightToolbar, Qt::black},
                         {"dark toolbar", kDarkToolbar, Qt::white}};
  for (const Case& row : kCases) {
    ReaderWindow& window = Open(ToolbarBook(row.color));
    ToolbarPanel* panel = window.Toolbar();
    const std::vector<QToolButton*>& buttons = window.ToolbarButtons();
    bool saw_overflow = false, saw_all = false, saw_smaller_picture = false;
    // Beyond the screen's 640 too, where the picture fits beside every
    // button and the menu button.
    for (const int width : {90, 160, 300, 460, 620, 640, 720}) {
      window.resize(width, 300);
      QTRY_COMPARE(panel->width(), width);
      const QString why = QStringLiteral("%1, %2 wide").arg(row.why).arg(width);
      const std::vector<QToolButton*> left_out = panel->OverflowButtons();
      // Always there: its menu holds the reader's own commands too.
      QVERIFY(panel->OverflowButton()->isVisible());
      std::vector<QWidget*> shown;
      std::size_t next_left_out = 0;
      for (QToolButton* button : buttons) {
        if (button->isVisible()) {
          QVERIFY2(next_left_out == 0, qPrintable(why + ": a button after one left out"));
          shown.push_back(button);
        } else if (next_left_out < left_out.size() && left_out[next_left_out] == button) {
          ++next_left_out;
        }
      }
      QCOMPARE(next_left_out, left_out.size());
      QCOMPARE(shown.size() + left_out.size(), buttons.size());
      if (panel->OverflowButton()->isVisible()) shown.push_back(panel->OverflowButton());
      for (QWidget* widget : shown) {
        QVERIFY2(InPanel(window, widget).right() < width, qPrintable(why));
        QCOMPARE(widget->palette().color(QPalette::Active, QPalette::ButtonText), row.caption);
        // Pressed or under the mouse, it is still on the book's colour.
        QCOMPARE(widget->palette().color(QPalette::Active, QPalette::Button),
                 window.Toolbar()->palette().color(QPalette::Window));
      }
      if (panel->HeaderPicture()->isVisible()) {
        const QRect picture = InPanel(window, panel->HeaderPicture());
        for (QWidget* widget : shown) {
          QVERIFY2(!picture.intersects(InPanel(window, widget)),
                   qPrintable(why + ": the picture covers " +
                              static_cast<QToolButton*>(widget)->text()));
        }
        QVERIFY2(std::abs(picture.width() * 40 - picture.height() * 100) <= 100,
                 qPrintable(why + ": the picture lost its aspect"));
        QVERIFY(picture.width() >= 50 && picture.width() <= 100);
        saw_smaller_picture = saw_smaller_picture || picture.width() < 100;
      }
      saw_overflow = saw_overflow || !left_out.empty();
      saw_all = saw_all || (left_out.empty() && panel->HeaderPicture()->isVisible());
    }
    QVERIFY(saw_overflow && saw_all && saw_smaller_picture);
  }
}

void WindowFitTest::theOverflowMenuRunsTheButtonsItHolds() {
  ReaderWindow& window = Open(ToolbarBook(kLightToolbar));
  ToolbarPanel* panel = window.Toolbar();
  const std::vector<QToolButton*>& buttons = window.ToolbarButtons();
  // Too narrow for any button: all eleven are in the menu, Back disabled on
  // the first page, as its button is.
  window.resize(80, 300);
  QTRY_COMPARE(panel->OverflowButtons().size(), buttons.size());
  QVERIFY(!buttons[0]->isEnabled());
  QMenu* menu = panel->OverflowMenu();
  menu->popup(QPoint(0, 0));
  const QList<QAction*> items = menu->actions();
  // The buttons, a separator, and the reader's own "Save as EPUB...".
  QCOMPARE(items.size(), static_cast<int>(buttons.size()) + 2);
  QVERIFY(items[items.size() - 2]->isSeparator());
  QCOMPARE(items.last(), window.SaveAsEpubAction());
  for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
    QCOMPARE(items[i]->text(), buttons[static_cast<std::size_t>(i)]->text());
    QCOMPARE(items[i]->isEnabled(), buttons[static_cast<std::size_t>(i)]->isEnabled());
  }
  // The font-size item holds the font-size menu's own items, check mark and
  // all; the bookmark item the bookmarks.
  QMenu* font_sizes = items[5]->menu();
  QVERIFY(font_sizes != nullptr);
  QCOMPARE(font_sizes->actions(), window.FontSizeMenu()->actions());
  window.SetFontSize(4);
  QVERIFY(font_sizes->actions().at(0)->isChecked());
  QMenu* bookmarks = items[7]->menu();
  QVERIFY(bookmarks != nullptr);
  bookmarks->popup(QPoint(0, 0));
  QCOMPARE(bookmarks->actions().size(), 1);
  QCOMPARE(bookmarks->actions().at(0)->text(), QStringLiteral("The second page"));
  bookmarks->hide();
  menu->hide();

  // An item runs its button's command: Next, then Back (now enabled), Exit.
  QSignalSpy completed(window.View(), &BookView::DocumentComplete);
  items[1]->trigger();
  QTRY_COMPARE(window.View()->url().toString(), QStringLiteral("eapp://book/b.htm"));
  QTRY_VERIFY(buttons[0]->isEnabled());
  menu->popup(QPoint(0, 0));
  QVERIFY(menu->actions().at(0)->isEnabled());
  menu->hide();
  menu->actions().at(10)->trigger();
  QCOMPARE(terminations_, 1);

  // Wide again: every button is back, the menu button after the last one
  // with the reader's own command alone.
  window.resize(720, 300);
  QTRY_VERIFY(panel->OverflowButtons().empty());
  QVERIFY(panel->OverflowButton()->isVisible());
  for (QToolButton* button : buttons) QVERIFY(button->isVisible());
  QCOMPARE(InPanel(window, panel->OverflowButton()).left(),
           InPanel(window, buttons.back()).right() + 1);
  menu->popup(QPoint(0, 0));
  QCOMPARE(menu->actions(), QList<QAction*>{window.SaveAsEpubAction()});
  menu->hide();

  // Under the toolbar at the top, above it at the bottom: never over the
  // button.
  for (const bool at_bottom : {false, true}) {
    BookSettings settings = ToolbarBook(kLightToolbar);
    settings.ToolbarAtBottom = at_bottom;
    ReaderWindow& other = Open(settings);
    other.resize(300, 300);
    QTRY_VERIFY(other.Toolbar()->OverflowButton()->isVisible());
    other.Toolbar()->OverflowButton()->click();
    QTRY_VERIFY(other.Toolbar()->OverflowMenu()->isVisible());
    const QRect menu_place = other.Toolbar()->OverflowMenu()->geometry();
    const QRect button_place(other.Toolbar()->OverflowButton()->mapToGlobal(QPoint(0, 0)),
                             other.Toolbar()->OverflowButton()->size());
    QVERIFY(!menu_place.intersects(button_place));
    QCOMPARE(menu_place.top() > button_place.top(), !at_bottom);
    other.Toolbar()->OverflowMenu()->hide();
  }
}

// Long texts and a large font: every label of the About window is at least
// as large as its text needs.
void WindowFitTest::aboutShowsItsTextsWhole() {
  struct Case {
    const char* why;
    int pixel_size;
  };
  const Case kCases[] = {{"the desktop's font", 0}, {"a large font", 22}};
  const QFont original = QApplication::font();
  for (const Case& row : kCases) {
    if (row.pixel_size > 0) {
      QFont large = original;
      large.setPixelSize(row.pixel_size);
      QApplication::setFont(large);
    }
    BookSettings settings = ToolbarBook(kLightToolbar);
    settings.CreatorName = "Quire, the reader for books packed into programs";
    settings.HolderName = "The Example Publishing Company of Somewhere";
    settings.AboutLinkText1 = "http://www.example.org/books/a-long-address/index.html";
    settings.AboutLinkText2 = "mailto:books@example.org";
    ReaderWindow& window = Open(settings);
    AboutWindow* about = window.About();
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    for (QLabel* label : {about->Credits(), static_cast<QLabel*>(about->FirstLink()),
                          static_cast<QLabel*>(about->SecondLink())}) {
      const QString why = QStringLiteral("%1: %2").arg(row.why, label->text());
      QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(why));
      QVERIFY2(label->height() >= label->sizeHint().height(), qPrintable(why));
      QVERIFY2(about->rect().contains(QRect(label->pos(), label->size())), qPrintable(why));
    }
    QVERIFY(about->rect().contains(about->OkButton()->geometry()));
    about->hide();
    QApplication::setFont(original);
  }
}

void WindowFitTest::theLibraryWindowFitsTheScreenAndShowsItsTextsWhole() {
  QTemporaryDir data;
  Result<std::unique_ptr<LibraryDatabase>> library =
      LibraryDatabase::Open(data.filePath(QStringLiteral("library.sqlite3")).toStdString());
  QVERIFY(library.ok());
  LibraryWindow start(std::move(*library), Status(), BookOpening{});
  LibraryBook book;
  book.id = 1;
  book.path = "/books/a-book-with-a-rather-long-file-name.exe";
  book.title = "A book with a rather long title";
  start.Model()->SetBooks({book});
  start.show();
  QVERIFY(QTest::qWaitForWindowExposed(&start));
  QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(start.frameGeometry()));
  for (QWidget* widget : start.findChildren<QWidget*>()) {
    if (qobject_cast<QLabel*>(widget) == nullptr && qobject_cast<QPushButton*>(widget) == nullptr) {
      continue;
    }
    if (!widget->isVisible()) continue;  // shows no text
    const QString why = widget->property("text").toString();
    if (widget->hasHeightForWidth()) {
      // Wrapped text: as high as it needs at its width.
      QVERIFY2(widget->height() >= widget->heightForWidth(widget->width()), qPrintable(why));
      continue;
    }
    QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(why));
    QVERIFY2(widget->height() >= widget->sizeHint().height(), qPrintable(why));
  }
  QCOMPARE(start.Books()->rowCount(), 1);
}

void WindowFitTest::aboutLinksTakeThePalettesLinkColour() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(50, 50, 50));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Link, QColor(120, 180, 255));
  const QPalette original = QApplication::palette();
  QApplication::setPalette(dark);
  BookSettings settings = ToolbarBook(kLightToolbar);
  settings.AboutLinkText1 = "http://example.org/";
  ReaderWindow& window = Open(settings);
  AboutWindow* about = window.About();
  about->show();
  QVERIFY(QTest::qWaitForWindowExposed(about));
  // Some pixel of the link's text is the link colour itself.
  const QImage drawn = about->FirstLink()->grab().toImage();
  bool found = false;
  for (int y = 0; y < drawn.height() && !found; ++y) {
    for (int x = 0; x < drawn.width() && !found; ++x) {
      found = drawn.pixelColor(x, y) == dark.color(QPalette::Link);
    }
  }
  QVERIFY(found);
  QCOMPARE(about->palette().color(QPalette::Window), dark.color(QPalette::Window));
  about->hide();
  QApplication::setPalette(original);
}

}  // namespace quire

int main(int argc, char** argv) {
  // A 1280 x 800 screen at scale factor 2, whatever the environment says.
  QTemporaryDir folder;
  const QString config = folder.filePath(QStringLiteral("screen.json"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write the screen's description");
  file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  file.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
  qputenv("QT_SCALE_FACTOR", "2");
  quire::PrepareWebEngineEnvironment(quire::DisplayMode::kHeadless);
  quire::RegisterBrowserSchemes();
  QApplication app(argc, argv);
  quire::WindowFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WindowFitTest.moc"
