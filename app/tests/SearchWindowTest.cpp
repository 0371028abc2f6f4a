// The search window offscreen, on books built in memory and read by the
// reader core: its layout and resizing, the default button following the
// focus, Enter and Escape, a run (entries as they are found with their
// titles decoded, progress and hit count in the window, looks at the
// interface on a time budget, the controls it disables, Stop, the program
// ending, a production error), and opening hits.
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ReaderWindow.h"
#include "app/SearchWindow.h"
#include "browser/BrowserSchemes.h"
#include "browser/WebEngineEnvironment.h"
#include "container/BookWriter.h"
#include "reader/ReaderCore.h"

namespace quire {
namespace {

StoredFile File(std::string name, std::string content, std::string search_mark = "*") {
  return StoredFile{std::move(name), std::move(content), std::move(search_mark), "*", ""};
}

std::vector<StoredFile> ChapterBook() {
  return {
      File("book/a.htm", "<title>Alpha</title><p>Chapter one</p>"),
      File("book/b.htm", "<p>chapter two</p>"),
      File("book/p.gif", "GIF89a chapter"),
      File("book/c.css", "p.chapter {}"),
      File("book/d.htm", "<title>Alpha</title>last CHAPTER"),
      File("book/e.htm", "<title>Off</title>chapter", ""),
      File("book/f.htm", "<title>Caf\xE9</title>no match here"),
  };
}

// What the window asked of the main window.
struct HostRecord {
  std::vector<std::string> navigations;
  std::vector<std::string> errors;
  std::vector<QString> progress;
  bool shutting_down = false;
  // Runs at each progress report, i.e. between two files of a run.
  std::function<void()> between_files;
  // The run's clock: each reading moves it on by `clock_step` ms. A step
  // beyond the time budget makes the run look at the interface after
  // every file.
  std::int64_t clock = 0;
  std::int64_t clock_step = 1000;
};

class SearchWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void LayoutGrowsWithTheWindowAndKeepsItsSize();
  void ATitleIsShownDecodedAndWhole();
  void LooksAtTheInterfaceOnATimeBudget();
  void DefaultButtonFollowsTheFocus();
  void RunListsHitsInFileTableOrder();
  void RunDisablesSearchAndPhraseWhileItGoes();
  void TheFocusStaysInThePhraseField();
  void StopEndsTheRunAfterTheCurrentFile();
  void ProgramEndingEndsTheRun();
  void HidingDoesNotStopTheRun();
  void AMovieThatCannotBeWrittenDoesNotStopTheRun();
  void PhraseOutsideTheCodePageFindsNothing();
  void GoOpensTheSelectedHit();
  void EnterAndEscape();

 private:
  void Open(const std::vector<StoredFile>& files);
  QStringList Items() const;

  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<ReaderCore> core_;
  HostRecord record_;
  std::unique_ptr<SearchWindow> window_;
};

void SearchWindowTest::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  record_ = HostRecord();
  Open(ChapterBook());
}

void SearchWindowTest::cleanup() {
  window_.reset();
  core_.reset();
  folder_.reset();
}

void SearchWindowTest::Open(const std::vector<StoredFile>& files) {
  window_.reset();
  core_.reset();
  BookSettings settings;
  settings.BookId = "5EA4C400000000AB";
  auto bytes = BuildBookExecutable(files, settings);
  QVERIFY2(bytes.ok(), bytes.status().message().c_str());
  const std::string path = folder_->filePath(QStringLiteral("book.exe")).toStdString();
  std::ofstream(path, std::ios::binary) << *bytes;
  ReaderOptions options;
  options.temp_root = folder_->path().toStdString();
  auto core = ReaderCore::Open(path, options);
  QVERIFY2(core.ok(), core.status().message().c_str());
  core_ = std::move(core.value());

  SearchWindow::Host host;
  host.Core = [this] { return core_.get(); };
  host.NavigateTo = [this](const std::string& url) { record_.navigations.push_back(url); };
  host.ShowHandlerError = [this](const std::string& message) { record_.errors.push_back(message); };
  host.ShowProgress = [this](const QString& text) {
    record_.progress.push_back(text);
    const bool between_files = text.startsWith(QStringLiteral("Searching:"));
    if (between_files && record_.between_files) record_.between_files();
  };
  host.ShuttingDown = [this] { return record_.shutting_down; };
  host.Milliseconds = [this] { return record_.clock += record_.clock_step; };
  window_ = std::make_unique<SearchWindow>(std::move(host));
}

QStringList SearchWindowTest::Items() const {
  QStringList items;
  for (int i = 0; i < window_->ResultList()->count(); ++i)
    items << window_->ResultList()->item(i)->text();
  return items;
}

void SearchWindowTest::LayoutGrowsWithTheWindowAndKeepsItsSize() {
  SearchWindow& window = *window_;
  QCOMPARE(window.windowTitle(), QStringLiteral("Search"));
  QVERIFY(window.windowFlags().testFlag(Qt::Tool));
  // A tool window of the reader: not above the reader's own message boxes.
  QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  QVERIFY(!window.isModal());
  QVERIFY(!window.isVisible());
  QVERIFY(window.minimumSize() != window.maximumSize());
  QVERIFY(window.GoButton()->isDefault());  // "Go", until the focus says otherwise
  QVERIFY(!window.SearchButton()->isDefault());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // Wide enough for a typical title of a documentation page (80 letters),
  // without scrolling sideways.
  QVERIFY2(window.ResultList()->viewport()->width() >=
               window.ResultList()->fontMetrics().averageCharWidth() * 80,
           qPrintable(QString::number(window.ResultList()->viewport()->width())));

  const auto check_arrangement = [&] {
    // The phrase with "Search" right of it; the list under them; the
    // progress line under the list; Stop, Go and Close in a row at the
    // bottom. Nothing leaves the window.
    QCOMPARE(window.PhraseEdit()->y(), 8);
    QVERIFY(window.SearchButton()->x() > window.PhraseEdit()->geometry().right());
    QVERIFY(window.ResultList()->y() > window.SearchButton()->geometry().bottom());
    QVERIFY(window.ProgressLabel()->y() > window.ResultList()->geometry().bottom());
    QVERIFY(window.StopButton()->y() > window.ProgressLabel()->geometry().bottom());
    QCOMPARE(window.GoButton()->y(), window.StopButton()->y());
    QVERIFY(window.StopButton()->x() < window.GoButton()->x() &&
            window.GoButton()->x() < window.CloseButton()->x());
    for (QWidget* control :
         {static_cast<QWidget*>(window.PhraseEdit()), static_cast<QWidget*>(window.SearchButton()),
          static_cast<QWidget*>(window.CloseButton())}) {
      QVERIFY(window.rect().contains(control->geometry()));
    }
  };
  check_arrangement();
  QVERIFY(window.StopButton()->width() >= 75);

  // Made larger, the phrase and the list take the room.
  const QSize list_before = window.ResultList()->size();
  const int phrase_before = window.PhraseEdit()->width();
  const QSize larger = window.size() + QSize(200, 150);
  window.resize(larger);
  QTRY_COMPARE(window.size(), larger);
  check_arrangement();
  QCOMPARE(window.ResultList()->size(), list_before + QSize(200, 150));
  QCOMPARE(window.PhraseEdit()->width(), phrase_before + 200);

  // Hidden and shown again, it keeps the size it was given.
  window.CloseButton()->click();
  QVERIFY(!window.isVisible());
  window.show();
  QCOMPARE(window.size(), larger);

  // The rows are in tab order; found by the names automation and tests use.
  std::vector<QWidget*> order;
  for (const char* name :
       {"phraseEdit", "searchButton", "resultList", "stopButton", "goButton", "closeButton"}) {
    order.push_back(window.findChild<QWidget*>(QString::fromLatin1(name)));
    QVERIFY2(order.back() != nullptr, name);
  }
  QCOMPARE(order.front(), static_cast<QWidget*>(window.PhraseEdit()));
  const auto next_tab_stop = [](QWidget* widget) {
    do {
      widget = widget->nextInFocusChain();
    } while (!(widget->focusPolicy() & Qt::TabFocus));
    return widget;
  };
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    QCOMPARE(next_tab_stop(order[i]), order[i + 1]);
  }
}

void SearchWindowTest::ATitleIsShownDecodedAndWhole() {
  const std::string long_title =
      "What\xE2\x80\x99s New In Python 3.11 &#8212; a title far wider than the window "
      "opens, that must not be cut, though the window opens wide enough for most titles";
  Open({File("book/new.htm", "<meta charset=\"utf-8\"><title>" + long_title + "</title>word"),
        File("book/old.htm", "<title>Caf\xE9 &amp; Bar</title>word"),
        // Rows are measured letter by letter where that is safe: kerning
        // pairs, combining marks and a script shaped whole must fit too.
        File("book/kern.htm", "<title>AVAWAY To Tyrol, LT.VA, \"Wy\" fifl</title>word"),
        File("book/marks.htm",
             "<meta charset=utf-8><title>Cre\xCC\x80me bru\xCC\x82le\xCC\x81"
             "e</title>word"),
        File("book/cjk.htm",
             "<meta charset=utf-8><title>\xE4\xB8\xAD\xE6\x96\x87 title</title>word")});
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  window_->PhraseEdit()->setText(QStringLiteral("word"));
  window_->StartSearch();
  const QString shown = QStringLiteral(
      "What\u2019s New In Python 3.11 \u2014 a title far wider than the window opens, that "
      "must not be cut, though the window opens wide enough for most titles");
  QCOMPARE(Items().mid(0, 2), QStringList({shown, QStringLiteral("Caf\u00e9 & Bar")}));
  QCOMPARE(window_->ResultList()->item(0)->toolTip(), shown);
  // The row is as wide as its text: the list scrolls sideways instead of
  // cutting it.
  QApplication::processEvents();
  const QListWidget& list = *window_->ResultList();
  for (int row = 0; row < list.count(); ++row) {
    const QString text = list.item(row)->text();
    QVERIFY2(list.visualItemRect(list.item(row)).width() >=
                 list.fontMetrics().horizontalAdvance(text) + 4,
             qPrintable(text));
  }
  QVERIFY(list.horizontalScrollBar()->maximum() > 0);
  QCOMPARE(list.visualItemRect(list.item(0)).height(), 13);  // the designed item height
  QCOMPARE(list.textElideMode(), Qt::ElideNone);
}

void SearchWindowTest::LooksAtTheInterfaceOnATimeBudget() {
  // 10 ms per file against a 30 ms budget: the run looks at the interface
  // (progress shown, events processed) only after the third of five files.
  record_.clock_step = 10;
  std::vector<QString> labels;
  record_.between_files = [&] { labels.push_back(window_->ProgressLabel()->text()); };
  window_->PhraseEdit()->setText(QStringLiteral("chapter"));
  window_->StartSearch();
  QCOMPARE(labels,
           (std::vector<QString>{QStringLiteral("Searching: 3 of 5 files, 3 pages found")}));
  QCOMPARE(record_.progress,
           (std::vector<QString>{QStringLiteral("Searching: 3 of 5 files, 3 pages found"),
                                 QStringLiteral("Search done: 4 pages found in 5 files")}));
  // The end is in the window as well as in the main window's status bar.
  QCOMPARE(window_->ProgressLabel()->text(),
           QStringLiteral("Search done: 4 pages found in 5 files"));
  QCOMPARE(Items().size(), 4);
}

void SearchWindowTest::DefaultButtonFollowsTheFocus() {
  SearchWindow& window = *window_;
  QFocusEvent focus_in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(window.PhraseEdit(), &focus_in);
  QVERIFY(window.SearchButton()->isDefault());
  QVERIFY(!window.GoButton()->isDefault());
  QApplication::sendEvent(window.ResultList(), &focus_in);
  QVERIFY(window.GoButton()->isDefault());
  QVERIFY(!window.SearchButton()->isDefault());
}

void SearchWindowTest::RunListsHitsInFileTableOrder() {
  struct Case {
    const char* why;
    QString phrase;
    QStringList items;
  };
  const Case cases[] = {
      {"titles, names, case ignored for ASCII, no unsearchable or non-text file",
       "chapter",
       {"Alpha", "book/b.htm", "book/c.css", "Alpha"}},
      {"an accented title shown in Unicode", "no match", {QStringLiteral("Caf\u00e9")}},
      {"nothing found: an empty list and no message", "absent", {}},
      {"an empty phrase lists nothing", "", {}},
  };
  window_->ResultList()->addItem(QStringLiteral("left from before"));
  for (const Case& row : cases) {
    window_->PhraseEdit()->setText(row.phrase);
    window_->StartSearch();
    QVERIFY2(Items() == row.items, row.why);
    QVERIFY(record_.errors.empty());
  }
  QVERIFY(record_.progress.back().startsWith(QStringLiteral("Search done")));
}

void SearchWindowTest::RunDisablesSearchAndPhraseWhileItGoes() {
  std::vector<int> counts;
  record_.between_files = [&] {
    QVERIFY(!window_->SearchButton()->isEnabled());
    // Read-only, not disabled: it keeps the focus.
    QVERIFY(window_->PhraseEdit()->isReadOnly());
    QVERIFY(window_->StopButton()->isEnabled() && window_->GoButton()->isEnabled());
    QVERIFY(window_->Running());
    counts.push_back(window_->ResultList()->count());
    // The window itself shows how far the run is and what it found.
    QCOMPARE(window_->ProgressLabel()->text(), record_.progress.back());
    window_->StartSearch();  // a second run cannot start meanwhile
  };
  window_->PhraseEdit()->setText(QStringLiteral("chapter"));
  window_->StartSearch();
  // Entries appear as they are found, one text file at a time.
  QCOMPARE(counts, (std::vector<int>{1, 2, 3, 4, 4}));
  QCOMPARE(record_.progress.front(), QStringLiteral("Searching: 1 of 5 files, 1 page found"));
  QVERIFY(window_->SearchButton()->isEnabled());
  QVERIFY(!window_->PhraseEdit()->isReadOnly());
  QVERIFY(!window_->Running());
  QCOMPARE(Items().size(), 4);
}

// A run started from the field (Enter) or by a click on "Search" leaves the
// focus in the field with the phrase selected, so that the next phrase is
// typed there rather than into the list's type-ahead.
void SearchWindowTest::TheFocusStaysInThePhraseField() {
  SearchWindow& window = *window_;
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  for (const bool click : {false, true}) {
    const char* why = click ? "a click on Search" : "Enter in the field";
    window.PhraseEdit()->setFocus();
    window.PhraseEdit()->clear();
    QTest::keyClicks(window.PhraseEdit(), QStringLiteral("chapter"));
    bool focus_kept_while_running = true;
    record_.between_files = [&] {
      focus_kept_while_running =
          focus_kept_while_running && window.focusWidget() == window.PhraseEdit();
    };
    if (click) {
      window.SearchButton()->setFocus();
      QTest::mouseClick(window.SearchButton(), Qt::LeftButton);
    } else {
      QTest::keyClick(window.PhraseEdit(), Qt::Key_Return);
    }
    QVERIFY2(Items().size() == 4, why);
    QVERIFY2(focus_kept_while_running, why);
    QVERIFY2(window.focusWidget() == window.PhraseEdit(), why);
    QTest::keyClicks(window.PhraseEdit(), QStringLiteral("alpha"));
    QVERIFY2(window.PhraseEdit()->text() == QStringLiteral("alpha"), why);
  }
  record_.between_files = {};
  window.hide();
}

void SearchWindowTest::StopEndsTheRunAfterTheCurrentFile() {
  window_->StopSearch();  // a stop before the run has no lasting effect
  int files = 0;
  record_.between_files = [&] {
    if (++files == 2) window_->StopButton()->click();
  };
  window_->PhraseEdit()->setText(QStringLiteral("chapter"));
  window_->StartSearch();
  QCOMPARE(Items(), QStringList({"Alpha", "book/b.htm"}));
  QCOMPARE(record_.progress.back(),
           QStringLiteral("Search stopped after 2 of 5 files: 2 pages found"));
  QCOMPARE(window_->ProgressLabel()->text(), record_.progress.back());
  QVERIFY(window_->SearchButton()->isEnabled());
}

void SearchWindowTest::ProgramEndingEndsTheRun() {
  record_.between_files = [&] { record_.shutting_down = true; };
  window_->PhraseEdit()->setText(QStringLiteral("chapter"));
  window_->StartSearch();
  QCOMPARE(Items(), QStringList({"Alpha"}));
}

void SearchWindowTest::HidingDoesNotStopTheRun() {
  window_->show();
  record_.between_files = [&] { window_->CloseButton()->click(); };
  window_->PhraseEdit()->setText(QStringLiteral("chapter"));
  window_->StartSearch();
  QVERIFY(!window_->isVisible());
  QCOMPARE(Items().size(), 4);
  // Shown again, it shows the phrase and the list as they were.
  window_->show();
  QCOMPARE(window_->PhraseEdit()->text(), QStringLiteral("chapter"));
  QCOMPARE(Items().size(), 4);
}

void SearchWindowTest::AMovieThatCannotBeWrittenDoesNotStopTheRun() {
  Open({File("book/first.htm", "<title>First</title>word"), File("book/clip.swf", "FWS"),
        File("book/clip.swf/x", "FWS"),  // stored, so that writing it is tried
        File("book/clash.htm",
             "<param name=movie value=clip.swf><param name=movie value=clip.swf/x>word"),
        File("book/last.htm", "<title>Last</title>word")});
  window_->PhraseEdit()->setText(QStringLiteral("word"));
  window_->StartSearch();
  QCOMPARE(Items(), QStringList({"First", "book/clash.htm", "Last"}));
  QVERIFY(record_.errors.empty());
  QVERIFY(window_->SearchButton()->isEnabled());
  QVERIFY(window_->PhraseEdit()->isEnabled());
}

void SearchWindowTest::PhraseOutsideTheCodePageFindsNothing() {
  window_->ResultList()->addItem(QStringLiteral("old"));
  window_->PhraseEdit()->setText(QStringLiteral("\u03a9mega"));
  window_->StartSearch();
  QVERIFY(Items().isEmpty());
  QVERIFY(record_.progress.back().contains(QStringLiteral("cannot contain")));
  QVERIFY(record_.errors.empty());
}

void SearchWindowTest::GoOpensTheSelectedHit() {
  window_->show();
  window_->PhraseEdit()->setText(QStringLiteral("chapter"));
  window_->StartSearch();
  window_->GoToSelectedPage();  // nothing selected: nothing happens
  QVERIFY(record_.navigations.empty());

  // Two entries with one text open their own pages.
  window_->ResultList()->setCurrentRow(3);
  window_->GoButton()->click();
  window_->ResultList()->setCurrentRow(0);
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  const QRect first = window_->ResultList()->visualItemRect(window_->ResultList()->item(0));
  QCOMPARE(first.height(), 13);  // the designed item height
  QTest::mouseClick(window_->ResultList()->viewport(), Qt::LeftButton, {}, first.center());
  QTest::mouseDClick(window_->ResultList()->viewport(), Qt::LeftButton, {}, first.center());
  QCOMPARE(record_.navigations,
           (std::vector<std::string>{"eapp://book/d.htm", "eapp://book/a.htm"}));
  QVERIFY(window_->isVisible());
  QCOMPARE(Items().size(), 4);
}

void SearchWindowTest::EnterAndEscape() {
  window_->show();
  window_->PhraseEdit()->setText(QStringLiteral("chapter"));
  QFocusEvent focus_in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(window_->PhraseEdit(), &focus_in);
  QTest::keyClick(window_->PhraseEdit(), Qt::Key_Return);
  QCOMPARE(Items().size(), 4);
  QVERIFY(record_.navigations.empty());

  QApplication::sendEvent(window_->ResultList(), &focus_in);
  window_->ResultList()->setCurrentRow(1);
  QTest::keyClick(window_->ResultList(), Qt::Key_Return);
  QCOMPARE(record_.navigations, (std::vector<std::string>{"eapp://book/b.htm"}));

  QTest::keyClick(window_->ResultList(), Qt::Key_Escape);
  QVERIFY(!window_->isVisible());
}

// The window inside the reader: the toolbar's search button shows it, and a
// hit opens in the main window's browser with the phrase marked.
class SearchInReaderTest : public QObject {
  Q_OBJECT
 private slots:
  void SearchButtonShowsTheWindowAndHitsOpenInTheBrowser();
};

void SearchInReaderTest::SearchButtonShowsTheWindowAndHitsOpenInTheBrowser() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  BookSettings settings;
  settings.BookId = "5EA4C400000000AC";
  settings.ShowToolbar = true;
  settings.ShowCaptions = true;
  settings.Buttons = {{std::nullopt, 8, "Search"}};
  auto bytes = BuildBookExecutable(ChapterBook(), settings);
  QVERIFY2(bytes.ok(), bytes.status().message().c_str());
  const std::string path = folder.filePath(QStringLiteral("book.exe")).toStdString();
  std::ofstream(path, std::ios::binary) << *bytes;

  ReaderProfile profile;
  ReaderWindow::Options options;
  options.presentation = Presentation::kHeadless;
  options.temp_root = folder.path().toStdString();
  auto reader = std::make_unique<ReaderWindow>(profile, options);
  reader->OnTerminate = [] {};
  QSignalSpy loaded(reader->View(), &BookView::DocumentComplete);
  reader->OpenBook(path);
  QVERIFY(loaded.wait(20000));
  reader->show();

  SearchWindow* search = reader->Search();
  QVERIFY(search != nullptr);
  QVERIFY(!search->isVisible());
  // A tool window of the reader's window, kept above it by the desktop but
  // never above the reader's message boxes and About.
  QCOMPARE(search->parentWidget(), reader.get());
  QVERIFY(search->isWindow());
  QVERIFY(!search->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  QCOMPARE(reader->ToolbarButtons().size(), std::size_t{1});
  reader->ToolbarButtons()[0]->click();
  QVERIFY(search->isVisible());

  // Escape in the search window closes it; the main window's Escape (Stop)
  // does not take it.
  search->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(search));
  search->PhraseEdit()->setFocus();
  QTest::keyClick(search->PhraseEdit(), Qt::Key_Escape);
  QVERIFY(!search->isVisible());
  reader->ToolbarButtons()[0]->click();
  QVERIFY(search->isVisible());

  search->PhraseEdit()->setText(QStringLiteral("last chapter"));
  search->StartSearch();
  QCOMPARE(search->ResultList()->count(), 1);
  QVERIFY(reader->StatusBar()->currentMessage().startsWith(QStringLiteral("Search done")));
  QCOMPARE(search->ProgressLabel()->text(), QStringLiteral("Search done: 1 page found in 5 files"));

  QSignalSpy found(reader->View()->page(), &QWebEnginePage::findTextFinished);
  search->ResultList()->setCurrentRow(0);
  search->GoToSelectedPage();
  QVERIFY(loaded.wait(20000));
  QCOMPARE(reader->View()->url().toString(), QStringLiteral("eapp://book/d.htm"));
  QVERIFY(search->isVisible());
  QVERIFY(found.wait(20000));
  const auto result = found.takeFirst().at(0).value<QWebEngineFindTextResult>();
  QCOMPARE(result.numberOfMatches(), 1);
  reader.reset();
}

}  // namespace
}  // namespace quire

int main(int argc, char** argv) {
  quire::PrepareWebEngineEnvironment(quire::DisplayMode::kHeadless);
  quire::RegisterBrowserSchemes();
  QApplication app(argc, argv);
  quire::SearchWindowTest window_test;
  quire::SearchInReaderTest reader_test;
  int status = QTest::qExec(&window_test, argc, argv);
  status |= QTest::qExec(&reader_test, argc, argv);
  return status;
}

#include "SearchWindowTest.moc"
