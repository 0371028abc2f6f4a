// The main window in a real X window (a private Xvfb server, with openbox
// when it is installed), driven by xdotool as a person's keyboard drives it:
// what the offscreen platform cannot show, because keys there go straight
// to a widget instead of through the display server and the engine's own
// key handling. Backspace outside a field goes back (Shift+Backspace
// forward) and inside one deletes; the find bar counts matches as the
// phrase is typed. Skipped when Xvfb or xdotool is missing.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

#include "app/ReaderWindow.h"
#include "app/tests/TestBook.h"
#include "browser/BrowserSchemes.h"
#include "browser/WebEngineEnvironment.h"
#include "container/BookWriter.h"

namespace quire {
namespace {

// The display server the tests run on, started by main before the
// application object; empty when the tools are missing.
struct Display {
  QString name;  // ":N"
  std::unique_ptr<QProcess> server;
  std::unique_ptr<QProcess> window_manager;
};
Display& TestDisplay() {
  static Display display;
  return display;
}

// Starts Xvfb on the first free display from :90 and openbox on it when
// there is one; returns false when Xvfb or xdotool is not installed or the
// server does not come up.
bool StartDisplay() {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
    return false;
  }
  Display& display = TestDisplay();
  for (int number = 90; number < 130; ++number) {
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
    if (QFile::exists(socket) || QFile::exists(lock)) continue;
    auto server = std::make_unique<QProcess>();
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->start(
        xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
               QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server->waitForStarted(5000)) return false;
    for (int wait = 0; wait < 100 && !QFile::exists(socket); ++wait) {
      if (server->state() != QProcess::Running) break;
      QThread::msleep(50);
    }
    if (!QFile::exists(socket)) {
      server->kill();
      server->waitForFinished();
      continue;  // another server took it meanwhile
    }
    display.name = QStringLiteral(":%1").arg(number);
    display.server = std::move(server);
    qputenv("DISPLAY", display.name.toUtf8());
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (!openbox.isEmpty()) {
      display.window_manager = std::make_unique<QProcess>();
      display.window_manager->start(openbox, {});
      display.window_manager->waitForStarted(5000);
      QThread::msleep(500);
    }
    return true;
  }
  return false;
}

void StopDisplay() {
  Display& display = TestDisplay();
  for (std::unique_ptr<QProcess>* process : {&display.window_manager, &display.server}) {
    if (*process == nullptr) continue;
    (*process)->terminate();
    if (!(*process)->waitForFinished(5000)) (*process)->kill();
    process->reset();
  }
}

// Runs xdotool with `arguments`; true when it succeeded.
bool Xdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.setProcessChannelMode(QProcess::ForwardedChannels);
  xdotool.start(QStringLiteral("xdotool"), arguments);
  return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
         xdotool.exitCode() == 0;
}

// A click of the real mouse at `at` in `widget`.
bool ClickAt(QWidget* widget, const QPoint& at) {
  const QPoint global = widget->mapToGlobal(at);
  return Xdotool({QStringLiteral("mousemove"), QString::number(global.x()),
                  QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

std::string Page(const std::string& body) {
  return "<html><head><style>body { margin: 0 } p { height: 60px; margin: 0 }</style></head>"
         "<body>" +
         body + "</body></html>";
}

}  // namespace

class RealWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void cleanup();
  void backspaceWalksTheHistoryOutsideFields();
  void theFindBarCountsAsThePhraseIsTyped();

 private:
  ReaderWindow& Open();
  QVariant Evaluate(const QString& script);
  QString CurrentUrl() const { return window_->View()->url().toString(); }

  QTemporaryDir folder_;
  std::unique_ptr<ReaderProfile> profile_;
  std::unique_ptr<ReaderWindow> window_;
};

void RealWindowTest::initTestCase() {
  if (TestDisplay().name.isEmpty()) QSKIP("needs Xvfb and xdotool");
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
  QVERIFY(folder_.isValid());
  profile_ = std::make_unique<ReaderProfile>();
}

void RealWindowTest::cleanupTestCase() {
  window_.reset();
  profile_.reset();
}

void RealWindowTest::cleanup() {
  window_.reset();
}

ReaderWindow& RealWindowTest::Open() {
  BookSettings settings;
  settings.BookId = "RealWindowTest";
  settings.Title = "Real window";
  settings.WindowWidth = 600;
  settings.WindowHeight = 400;
  settings.SizeableBorder = true;
  const std::vector<StoredFile> files = {
      {"book/a.htm",
       Page("<p>First page, a word</p><p><a id=next href='b.htm'>To the second</a></p><p>word</p>"),
       "*", "*", ""},
      {"book/b.htm", Page("<p>Second page</p><p><input id=field value=abc></p>"), "*", "*", ""},
  };
  const QString path = folder_.filePath(QStringLiteral("book.exe"));
  testing::WriteTestBook(path, files, settings);
  ReaderWindow::Options options;
  options.temp_root = folder_.path().toStdString();
  window_ = std::make_unique<ReaderWindow>(*profile_, options);
  window_->OnTerminate = [] {};
  QSignalSpy loaded(window_->View(), &BookView::DocumentComplete);
  window_->OpenBook(path.toStdString());
  window_->move(40, 40);
  window_->show();
  window_->activateWindow();
  if (!QTest::qWaitForWindowActive(window_.get())) qWarning("the window did not become active");
  if (loaded.isEmpty() && !loaded.wait(20000)) qWarning("the first page did not load");
  return *window_;
}

QVariant RealWindowTest::Evaluate(const QString& script) {
  QVariant result = QStringLiteral("<no answer>");
  QEventLoop loop;
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  window_->View()->page()->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    loop.quit();
  });
  loop.exec();
  return result;
}

// The engine does not hand Backspace back as a key the page left; the
// window asks the page whether its focus takes text.
void RealWindowTest::backspaceWalksTheHistoryOutsideFields() {
  ReaderWindow& window = Open();
  QWidget* page = window.View()->focusProxy();
  QVERIFY(page != nullptr);
  // A click on the link, as a reader follows it.
  const QRect link = [&] {
    const QVariantList box = Evaluate(
                                 "var r = document.getElementById('next').getBoundingClientRect();"
                                 "[r.left, r.top, r.width, r.height]")
                                 .toList();
    return box.size() == 4 ? QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt())
                           : QRect();
  }();
  QVERIFY(link.isValid());
  QVERIFY(ClickAt(page, link.center()));
  QTRY_COMPARE_WITH_TIMEOUT(CurrentUrl(), QStringLiteral("eapp://book/b.htm"), 10000);

  // On the page outside a field: back, then forward.
  QVERIFY(ClickAt(page, QPoint(300, 10)));
  QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("BackSpace")}));
  QTRY_COMPARE_WITH_TIMEOUT(CurrentUrl(), QStringLiteral("eapp://book/a.htm"), 10000);
  QVERIFY(ClickAt(page, QPoint(300, 10)));
  QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("shift+BackSpace")}));
  QTRY_COMPARE_WITH_TIMEOUT(CurrentUrl(), QStringLiteral("eapp://book/b.htm"), 10000);

  // In the field: a letter goes, the page stays.
  QTRY_VERIFY_WITH_TIMEOUT(Evaluate("!!document.getElementById('field')").toBool(), 10000);
  const QVariantList box = Evaluate(
                               "var r = document.getElementById('field').getBoundingClientRect();"
                               "[r.left + r.width - 4, r.top + r.height / 2]")
                               .toList();
  QCOMPARE(box.size(), 2);
  QVERIFY(ClickAt(page, QPoint(box[0].toInt(), box[1].toInt())));
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate("document.activeElement.id").toString(),
                            QStringLiteral("field"), 10000);
  QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("End"), QStringLiteral("BackSpace")}));
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate("document.getElementById('field').value").toString(),
                            QStringLiteral("ab"), 10000);
  QTest::qWait(500);
  QCOMPARE(CurrentUrl(), QStringLiteral("eapp://book/b.htm"));
}

// "n of N" shows while the phrase is typed, before any Enter.
void RealWindowTest::theFindBarCountsAsThePhraseIsTyped() {
  ReaderWindow& window = Open();
  QVERIFY(ClickAt(window.View()->focusProxy(), QPoint(300, 10)));
  QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")}));
  FindBar* bar = window.PageFindBar();
  QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && bar->Field()->hasFocus(), 10000);
  QVERIFY(Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
                   QStringLiteral("word")}));
  QTRY_COMPARE_WITH_TIMEOUT(bar->Field()->text(), QStringLiteral("word"), 10000);
  // Which match is the active one depends on where the page's selection was.
  QTRY_VERIFY_WITH_TIMEOUT(bar->Count()->text() == QStringLiteral("1 of 2") ||
                               bar->Count()->text() == QStringLiteral("2 of 2"),
                           10000);
}

}  // namespace quire

int main(int argc, char** argv) {
  // The platform is the display's, not the offscreen one the other GUI
  // tests use; without the tools the tests skip.
  const bool have_display = quire::StartDisplay();
  if (have_display) qputenv("QT_QPA_PLATFORM", "xcb");
  quire::PrepareWebEngineEnvironment(have_display ? quire::DisplayMode::kWindow
                                                  : quire::DisplayMode::kHeadless);
  quire::RegisterBrowserSchemes();
  int status = 0;
  {
    QApplication app(argc, argv);
    quire::RealWindowTest test;
    status = QTest::qExec(&test, argc, argv);
  }
  quire::StopDisplay();
  return status;
}

#include "RealWindowTest.moc"
