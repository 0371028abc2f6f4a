// The browser binding on the real engine, offscreen: book pages with their
// style sheets and pictures, the "ebook:" interception, the local-file
// guard, new windows, the document hooks (copy, context menu, print), and
// the helper processes the engine starts.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <memory>
#include <string>
#include <vector>

#include "browser/BookView.h"
#include "browser/BrowserSchemes.h"
#include "browser/EappSchemeHandler.h"
#include "browser/ReaderProfile.h"
#include "browser/WebEngineEnvironment.h"
#include "browser/tests/LoadPage.h"
#include "navigation/BookUrls.h"
#include "site/VirtualSite.h"
#include "support/Status.h"

namespace quire {
namespace {

// A 2 x 1 BMP picture, 24 bits per pixel.
std::string TinyBmp() {
  const unsigned char bytes[] = {
      'B', 'M', 62, 0, 0, 0, 0, 0,    0,    0, 54,  0,    0,    0,  // file header
      40,  0,   0,  0, 2, 0, 0, 0,    1,    0, 0,   0,    1,    0, 24, 0, 0,
      0,   0,   0,  8, 0, 0, 0, 0x13, 0x0B, 0, 0,   0x13, 0x0B, 0, 0,  0, 0,
      0,   0,   0,  0, 0, 0, 0, 0,    255,  0, 255, 0,    0,    0};  // red, green, row padding
  // The length comes from sizeof on the array, so the string keeps the zero bytes inside the
  // picture that a constructor reading up to the first zero would cut off.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The command lines of this process's own child processes, read from /proc
// (arguments joined with spaces).
std::vector<QByteArray> ChildCommandLines() {
  std::vector<QByteArray> lines;
  const QByteArray parent = QByteArray::number(QCoreApplication::applicationPid());
  // Directories that are not processes have no stat file and are skipped when the open fails, as
  // is a process that ends between the listing and the read.
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // pid (name) state ppid ...: the name may hold spaces and parentheses.
    const QByteArray text = stat.readAll();
    // After the last ")" come a space and the state, so skipping two characters leaves "state ppid
    // ...". For "123 (a) b) S 456 ..." the last ")" is the one after b, the rest is "S 456 ...",
    // and fields[1] is "456", the parent pid.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2 || fields[1] != parent) continue;
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
    // cmdline separates the arguments with NUL bytes. Replacing them with spaces turns each
    // command into one line that contains() can search for a switch.
    if (command.open(QIODevice::ReadOnly)) lines.push_back(command.readAll().replace('\0', ' '));
  }
  return lines;
}

}  // namespace

// One profile, site and view serve every test function. They are made once in initTestCase. init
// resets the state the functions change: the recorded navigations, the window answer and the
// document policy.
class BrowserTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void rendersBookPagesWithStyleSheetsAndPictures();
  void unknownNamesGetTheNotFoundText();
  void ebookNavigationsReachTheHandler();
  void newWindowsFollowTheHandler();
  void localFilesOnlyFromTheAllowedFolder();
  void copyPolicy_data();
  void copyPolicy();
  void contextMenuPolicy();
  void printingIsBlankWithoutAPrintButton();
  void onlyThePageProcessesParentStartsWithTheEngine();

 private:
  void AddFile(const std::string& name, const std::string& type, const std::string& bytes);
  bool Load(const std::string& url);
  QVariant Evaluate(const QString& script, quint32 world = QWebEngineScript::MainWorld);
  void ApplyPolicy(const DocumentPolicy& policy);

  std::unique_ptr<ReaderProfile> profile_;
  std::unique_ptr<VirtualSite> site_;
  std::unique_ptr<BookView> browser_;
  // Every URL OnBeforeNavigate was asked about since init, in the order asked, including the
  // cancelled ones.
  std::vector<std::string> navigations_;
  // What OnNewWindow answers: true cancels the page's new window, false lets it open.
  bool refuse_windows_ = true;
};

// The serve callback captures the type and bytes by value, so the caller's strings may go away.
// Each request writes the whole body with that MIME type, whatever the request's other arguments.
void BrowserTest::AddFile(const std::string& name, const std::string& type,
                          const std::string& bytes) {
  SiteFile& file = site_->WebSiteFiles().Add();
  file.SetVirtualName(name);
  file.SetOnServe([type, bytes](const std::string&, const std::string&, std::string& mime,
                                std::unique_ptr<MemoryStream>& content) {
    mime = type;
    content->Write(bytes);
  });
}

bool BrowserTest::Load(const std::string& url) {
  return LoadPage(*browser_, url);
}

// Waits in a nested event loop for the script's answer, for at most 10 s. Without an answer the
// result stays the text "<no answer>", so a comparison fails showing that text instead of the test
// hanging.
QVariant BrowserTest::Evaluate(const QString& script, quint32 world) {
  QVariant result = QStringLiteral("<no answer>");
  QEventLoop loop;
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  browser_->page()->runJavaScript(script, world, [&](const QVariant& value) {
    result = value;
    loop.quit();
  });
  loop.exec();
  return result;
}

void BrowserTest::ApplyPolicy(const DocumentPolicy& policy) {
  profile_->SetDocumentPolicy(policy);
}

// The view is shown at 640 x 480 so that pages lay out and paint offscreen. The site is given by
// pointer, and the files are added afterwards because the site is read on each request.
void BrowserTest::initTestCase() {
  profile_ = std::make_unique<ReaderProfile>();
  site_ = std::make_unique<VirtualSite>();
  browser_ = std::make_unique<BookView>(profile_->Profile(), nullptr);
  browser_->resize(640, 480);
  browser_->show();
  browser_->SetVirtualSite(site_.get());
  browser_->OnBeforeNavigate = [this](const std::string& url) {
    navigations_.push_back(url);
    return url.rfind("ebook:", 0) == 0;
  };
  browser_->OnNewWindow = [this] { return refuse_windows_; };

  AddFile("book/index.htm", "text/html",
          "<html><head><link rel=stylesheet href='style.css'></head>"
          "<body><p id=p>Hello <b>bold</b> world</p><img id=pic src='pic.bmp'></body></html>");
  AddFile("book/style.css", "text/css", "body { background: rgb(1, 2, 3); }");
  AddFile("book/pic.bmp", "image/bmp", TinyBmp());
  AddFile("book/sub/deep.htm", "text/html",
          "<html><head><link rel=stylesheet href='../style.css'></head>"
          "<body><img id=pic src='../pic.bmp'></body></html>");
  // The name holds the single byte E9, the reader's 8-bit form. The rendering test loads it by
  // that byte, and the engine asks for it in UTF-8.
  AddFile("book/caf\xE9.htm", "text/html", "<html><body id=cafe>caf&eacute;</body></html>");
}

// The view goes first, then the site and the profile, since the view was given both the site and
// the profile's engine profile by pointer.
void BrowserTest::cleanupTestCase() {
  browser_.reset();
  site_.reset();
  profile_.reset();
}

// The fixture is shared, so each function starts with no recorded navigations, windows refused and
// the default document policy.
void BrowserTest::init() {
  navigations_.clear();
  refuse_windows_ = true;
  ApplyPolicy(DocumentPolicy{});
}

// Both rows check the style sheet through the body's background and the picture through its width.
// Each row resolves relative links from a different folder.
void BrowserTest::rendersBookPagesWithStyleSheetsAndPictures() {
  struct Case {
    const char* why;
    std::string url;
  };
  const Case kCases[] = {
      {"the home page, links relative to book/", "eapp://book/index.htm"},
      {"a page in a subfolder reaches up with ../", "eapp://book/sub/deep.htm"},
  };
  for (const Case& row : kCases) {
    QVERIFY2(Load(row.url), row.why);
    QCOMPARE(Evaluate("getComputedStyle(document.body).backgroundColor").toString(),
             QStringLiteral("rgb(1, 2, 3)"));
    // naturalWidth stays 0 until the picture is decoded, so the check is retried. 2 is the width
    // of TinyBmp's picture.
    QTRY_COMPARE(Evaluate("document.getElementById('pic').naturalWidth").toInt(), 2);
  }
  // A file named in the code page is found from the engine's UTF-8 form.
  QVERIFY(Load("eapp://book/caf\xE9.htm"));
  QCOMPARE(Evaluate("document.body.id").toString(), QStringLiteral("cafe"));
}

void BrowserTest::unknownNamesGetTheNotFoundText() {
  // Loading succeeds even for a missing name, because the site answers with a page of its own
  // rather than a failed request.
  QVERIFY(Load("eapp://book/missing.htm"));
  QCOMPARE(Evaluate("document.body.innerText").toString(),
           QStringLiteral("Object could not be found ..."));
  // A production that fails fails the request; the engine shows its own
  // error page instead of a half-made response.
  SiteFile& broken = site_->WebSiteFiles().Add();
  broken.SetVirtualName("book/broken.htm");
  broken.SetOnServe([](const std::string&, const std::string&, std::string&,
                       std::unique_ptr<MemoryStream>&) { throw QuireError("damaged"); });
  // Load returns false only when the engine reports LoadFailedStatus for this URL.
  QVERIFY(!Load("eapp://book/broken.htm"));
}

void BrowserTest::ebookNavigationsReachTheHandler() {
  QVERIFY(Load("eapp://book/index.htm"));
  // Script navigations, link clicks and the engine's own lower-casing of
  // the scheme: every "ebook:" address reaches the handler and none loads.
  Evaluate("location.href = 'ebook:next'");
  QTRY_VERIFY(std::find(navigations_.begin(), navigations_.end(), "ebook:next") !=
              navigations_.end());
  Evaluate(
      "var a = document.createElement('a'); a.href = 'EBOOK:Home'; "
      "document.body.appendChild(a); a.click();");
  // The link was written "EBOOK:Home" and arrives as "ebook:Home": only the scheme is lowered, and
  // the rest keeps its case.
  QTRY_VERIFY(std::find(navigations_.begin(), navigations_.end(), "ebook:Home") !=
              navigations_.end());
  Evaluate("location.href = 'ebook:caf\\u00e9 page.htm'");
  // The script's é and space reach the handler percent-escaped. The é appears as the single byte
  // %E9 of the reader's 8-bit form, not as the two UTF-8 bytes.
  QTRY_VERIFY(std::find(navigations_.begin(), navigations_.end(), "ebook:caf%E9%20page.htm") !=
              navigations_.end());
  // The page on screen is unchanged, because the handler cancelled every "ebook:" navigation.
  QCOMPARE(browser_->url().toString(), QStringLiteral("eapp://book/index.htm"));
}

void BrowserTest::newWindowsFollowTheHandler() {
  QVERIFY(Load("eapp://book/index.htm"));
  refuse_windows_ = true;
  Evaluate("window.open('eapp://book/sub/deep.htm')");
  // A refused window never appears; an allowed one does, on the same site.
  refuse_windows_ = false;
  Evaluate("window.open('eapp://book/sub/deep.htm')");
  // A count of 1 after both calls shows that the first, refused window never opened.
  QTRY_COMPARE(browser_->OpenWindows().size(), 1);
  BrowserWindow* window = browser_->OpenWindows().first();
  QTRY_COMPARE(window->url().toString(), QStringLiteral("eapp://book/sub/deep.htm"));
  window->close();
  QTRY_COMPARE(browser_->OpenWindows().size(), 0);

  // Navigate with a new window never asks the handler.
  refuse_windows_ = true;
  browser_->Navigate("eapp://book/index.htm", BrowserWindowTarget::kNewWindow);
  // Compared without retrying, so the window is listed by the time Navigate returns, even though
  // refuse_windows_ is true.
  QCOMPARE(browser_->OpenWindows().size(), 1);
  browser_->OpenWindows().first()->close();
  QTRY_COMPARE(browser_->OpenWindows().size(), 0);
}

// Both folders come from QTemporaryDir's default location, so they share a parent. "up" names the
// other folder's picture through the allowed one and "..", and must be stopped like "out".
void BrowserTest::localFilesOnlyFromTheAllowedFolder() {
  QTemporaryDir allowed;
  QTemporaryDir other;
  for (const QString& folder : {allowed.path(), other.path()}) {
    QFile picture(folder + "/pic.bmp");
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write(QByteArray::fromStdString(TinyBmp()));
  }
  profile_->SetAllowedFolder(allowed.path());
  const QString page =
      QStringLiteral(
          "<html><body><img id=in src='%1/pic.bmp'><img id=out src='%2/pic.bmp'>"
          "<img id=up src='%1/../%3/pic.bmp'></body></html>")
          .arg(QUrl::fromLocalFile(allowed.path()).toString(),
               QUrl::fromLocalFile(other.path()).toString(), QDir(other.path()).dirName());
  AddFile("book/files.htm", "text/html", page.toStdString());
  QVERIFY(Load("eapp://book/files.htm"));
  // complete turns true both for a decoded picture and for one whose load failed. Waiting on it
  // first makes a naturalWidth of 0 mean "blocked" rather than "not yet loaded".
  QTRY_COMPARE(Evaluate("document.getElementById('in').complete").toBool(), true);
  QTRY_COMPARE(Evaluate("document.getElementById('out').complete").toBool(), true);
  QTRY_COMPARE(Evaluate("document.getElementById('up').complete").toBool(), true);
  QCOMPARE(Evaluate("document.getElementById('in').naturalWidth").toInt(), 2);
  QCOMPARE(Evaluate("document.getElementById('out').naturalWidth").toInt(), 0);
  QCOMPARE(Evaluate("document.getElementById('up').naturalWidth").toInt(), 0);
  // The folder is cleared so that later test functions run with no allowed folder.
  profile_->SetAllowedFolder(QString());
}

void BrowserTest::copyPolicy_data() {
  QTest::addColumn<bool>("allowCopy");
  QTest::addColumn<QString>("expected");
  QTest::newRow("forbidden: the clipboard keeps what it had") << false << "before";
  QTest::newRow("allowed: plain text of the selection only") << true << "Hello bold world";
}

void BrowserTest::copyPolicy() {
  QFETCH(bool, allowCopy);
  QFETCH(QString, expected);
  // The first field is the one the copy and context-menu tests vary. The second is the
  // print-button flag, as the printing test shows.
  ApplyPolicy(DocumentPolicy{allowCopy, true});
  QVERIFY(Load("eapp://book/index.htm"));
  QApplication::clipboard()->setText(QStringLiteral("before"));
  Evaluate(
      "var range = document.createRange(); "
      "range.selectNodeContents(document.getElementById('p')); "
      "getSelection().removeAllRanges(); getSelection().addRange(range);");
  // The spy is made after "before" was written, so only a write caused by the copy counts.
  QSignalSpy changed(QApplication::clipboard(), &QClipboard::dataChanged);
  browser_->page()->triggerAction(QWebEnginePage::Copy);
  // The hooks count the copies they saw; the engine's write, if any, was
  // sent while the copy ran, before the count can be read.
  QTRY_COMPARE(Evaluate("window.quireCopiesSeen", QWebEngineScript::ApplicationWorld).toInt(), 1);
  // Only an allowed copy waits for the clipboard to change. A forbidden one has nothing to wait
  // for.
  if (allowCopy) QTRY_VERIFY(!changed.isEmpty());
  Evaluate("1");  // one more round trip, so that a stray write shows
  const QMimeData* data = QApplication::clipboard()->mimeData();
  QCOMPARE(QApplication::clipboard()->text(), expected);
  // Even an allowed copy carries no HTML form of the selection.
  QVERIFY(!data->hasHtml());
}

void BrowserTest::contextMenuPolicy() {
  for (const bool allow : {false, true}) {
    ApplyPolicy(DocumentPolicy{allow, true});
    QVERIFY(Load("eapp://book/index.htm"));
    Evaluate(
        "window.menuSeen = false; document.addEventListener('contextmenu', "
        "function (e) { window.menuSeen = !e.defaultPrevented; });");
    // dispatchEvent returns false when a listener called preventDefault on a cancelable event. The
    // negation is therefore true exactly when the reader's hooks refused the menu.
    const QVariant cancelled = Evaluate(
        "var e = new MouseEvent('contextmenu', {bubbles: true, cancelable: true}); "
        "!document.body.dispatchEvent(e);");
    // With copying forbidden the menu is cancelled; with it allowed the event passes.
    QCOMPARE(cancelled.toBool(), !allow);
  }
}

void BrowserTest::printingIsBlankWithoutAPrintButton() {
  struct Case {
    const char* why;
    bool print_visible;
    bool has_text;
  };
  const Case kCases[] = {
      {"a print button: the page prints", true, true},
      {"no print button: blank pages", false, false},
  };
  QTemporaryDir folder;
  for (const Case& row : kCases) {
    ApplyPolicy(DocumentPolicy{true, row.print_visible});
    QVERIFY2(Load("eapp://book/index.htm"), row.why);
    const QString path = folder.path() + "/page.pdf";
    // A PDF left by the previous row is removed, so that row's file cannot pass for this one.
    QFile::remove(path);
    QSignalSpy printed(browser_->page(), &QWebEnginePage::pdfPrintingFinished);
    browser_->page()->printToPdf(path);
    QVERIFY2(printed.wait(20000), row.why);
    QFile pdf(path);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // Text needs a font; a blank page embeds none.
    QCOMPARE(pdf.readAll().contains("/Font"), row.has_text);
    // After printing, the body on screen is visible in both rows.
    QCOMPARE(Evaluate("getComputedStyle(document.body).visibility").toString(),
             QStringLiteral("visible"));
  }
}

// The engine's unsandboxed helper (a second copy of the page processes'
// parent) would serve only services this reader runs in its own process.
void BrowserTest::onlyThePageProcessesParentStartsWithTheEngine() {
  QVERIFY(Load("eapp://book/index.htm"));
  int parents = 0;
  for (const QByteArray& line : ChildCommandLines()) {
    // Only child processes started with "--type=zygote" are counted as parents of the page
    // processes.
    if (!line.contains("--type=zygote")) continue;
    ++parents;
    QVERIFY2(!line.contains("--no-zygote-sandbox"), line.constData());
  }
  // Exactly one such parent runs, and none of them was started without its sandbox.
  QCOMPARE(parents, 1);
}

}  // namespace quire

int main(int argc, char** argv) {
  // The environment and the schemes are prepared before the QApplication is made.
  quire::PrepareWebEngineEnvironment(quire::DisplayMode::kHeadless);
  quire::RegisterBrowserSchemes();
  QApplication app(argc, argv);
  quire::BrowserTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "BrowserTest.moc"
