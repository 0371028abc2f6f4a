// Flash movies in book pages on the real engine, offscreen, with Ruffle from
// the build tree: movies written by SwfWriter draw where their <object> or
// <embed> is, drive the book through getURL, call the page's script, and
// reach nothing but the book and its temporary folder; pages without movies
// keep their behaviour.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/BookView.h"
#include "browser/BrowserSchemes.h"
#include "browser/MoviePlayer.h"
#include "browser/ReaderProfile.h"
#include "browser/WebEngineEnvironment.h"
#include "browser/tests/LoadPage.h"
#include "browser/tests/SwfWriter.h"
#include "navigation/BookUrls.h"
#include "site/VirtualSite.h"

namespace quire {
namespace {

using testing::SwfColor;
using testing::SwfCompression;
using testing::SwfWriter;

// Near accepts up to 23 per channel, and these three colours differ by far more than that in at
// least one channel, so they cannot be taken for each other.
constexpr SwfColor kGreen{0, 200, 0};
constexpr SwfColor kBlue{0, 0, 220};
constexpr SwfColor kRed{220, 0, 0};

// A 200 x 100 movie: `background` with a blue rectangle on its right half.
std::string ColourMovie(SwfColor background, SwfCompression compression) {
  SwfWriter movie(200, 100);
  movie.SetBackground(background);
  // The rectangle starts at x = 100 and is 100 wide. A point 50 px into the movie shows the
  // background, and one 150 px in shows blue.
  movie.AddRectangle(100, 0, 100, 100, kBlue);
  movie.ShowFrame();
  movie.ShowFrame();
  return movie.Bytes(compression);
}

// A file of the library movies the test set-up fetches (scripts/install-deps
// test; tests/data/library-movies/README.md), or an empty string.
std::string LibraryFile(const QString& name) {
  // The folder is fixed when the test is built. A missing or unreadable file gives an empty
  // string, which the data function treats as "library movies not fetched".
  QFile file(QStringLiteral(QUIRE_LIBRARY_MOVIES_DIR "/") + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// Each channel must differ by less than 24. A rendered (10, 190, 5) counts as kGreen (0, 200, 0),
// since its differences are 10, 10 and 5.
bool Near(QRgb pixel, SwfColor color) {
  return std::abs(qRed(pixel) - color.red) < 24 && std::abs(qGreen(pixel) - color.green) < 24 &&
         std::abs(qBlue(pixel) - color.blue) < 24;
}

}  // namespace

// One profile with the player's files, one site and one view serve every test function. The
// profile allows temporary_, so movies written there can be loaded. The navigation handler records
// every URL and cancels "ebook:" ones.
class MovieTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void moviesDrawWhereTheyAreAuthored_data();
  void moviesDrawWhereTheyAreAuthored();
  void getUrlRunsReaderCommands();
  void fsCommandReachesThePage();
  void externalInterfaceCallsReachThePage();
  void playerMenuLinksGoToTheDesktop();
  void moviesReachOnlyTheBookAndItsFolder();
  void pagesWithoutMoviesKeepTheirBehaviour();
  void playerFilesAreNeverTheBooks();
  void playerModuleIsAskedForOnceAndEarly();
  void flashIsFoundByDetectionScripts_data();
  void flashIsFoundByDetectionScripts();
  void bookMoviesFromTheTemporaryFolderMayScriptTheirPage_data();
  void bookMoviesFromTheTemporaryFolderMayScriptTheirPage();
  void libraryMoviesDrawAndCallTheirPages_data();
  void libraryMoviesDrawAndCallTheirPages();

 private:
  void AddFile(const std::string& name, const std::string& type, const std::string& bytes);
  QString WriteTemporary(const QString& folder, const QString& name, const std::string& bytes);
  bool Load(const std::string& url);
  QVariant Evaluate(const QString& script);
  // Whether the view shows `color` at (`x`, `y`) of the page, within
  // `timeout` milliseconds.
  bool ShowsColourAt(int x, int y, SwfColor color, int timeout);

  // The folder movies are written to, as the reader writes a book's movies. It is the profile's
  // allowed folder.
  QTemporaryDir temporary_;
  std::unique_ptr<ReaderProfile> profile_;
  std::unique_ptr<VirtualSite> site_;
  std::unique_ptr<BookView> browser_;
  std::vector<std::string> navigations_;
};

void MovieTest::AddFile(const std::string& name, const std::string& type,
                        const std::string& bytes) {
  SiteFile& file = site_->WebSiteFiles().Add();
  file.SetVirtualName(name);
  file.SetOnServe([type, bytes](const std::string&, const std::string&, std::string& mime,
                                std::unique_ptr<MemoryStream>& content) {
    mime = type;
    content->Write(bytes);
  });
}

// Returns the written file's "file:" URL for use in src or param values, or an empty string when
// the file cannot be opened.
QString MovieTest::WriteTemporary(const QString& folder, const QString& name,
                                  const std::string& bytes) {
  QFile file(folder + u'/' + name);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  return QUrl::fromLocalFile(file.fileName()).toString();
}

bool MovieTest::Load(const std::string& url) {
  return LoadPage(*browser_, url);
}

// Always runs in the page's main world, where the page's own functions and the player's elements
// are visible.
QVariant MovieTest::Evaluate(const QString& script) {
  QVariant result = QStringLiteral("<no answer>");
  QEventLoop loop;
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  browser_->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& value) {
    result = value;
    loop.quit();
  });
  loop.exec();
  return result;
}

// Grabs the whole view and looks at one widget pixel, every 100 ms. The pixel is checked at least
// once even with a timeout of 0. A negative check (expecting false) therefore always waits its
// full timeout.
bool MovieTest::ShowsColourAt(int x, int y, SwfColor color, int timeout) {
  QElapsedTimer clock;
  clock.start();
  do {
    const QImage shot = browser_->grab().toImage();
    if (shot.valid(x, y) && Near(shot.pixel(x, y), color)) return true;
    QTest::qWait(100);
  } while (clock.elapsed() < timeout);
  return false;
}

void MovieTest::initTestCase() {
  QVERIFY(temporary_.isValid());
  // The second argument is the folder of the player's files in the build tree. PlaysMovies is
  // false when they are absent, and every test here depends on them.
  profile_ =
      std::make_unique<ReaderProfile>(nullptr, QStringLiteral(QUIRE_BINARY_DIR "/app/ruffle"));
  QVERIFY2(profile_->PlaysMovies(), "Ruffle's files are not in the build tree");
  // Set before any page loads, so movies in temporary_ pass the file guard from the first test on.
  profile_->SetAllowedFolder(temporary_.path());
  site_ = std::make_unique<VirtualSite>();
  browser_ = std::make_unique<BookView>(profile_->Profile(), nullptr);
  browser_->resize(640, 480);
  browser_->show();
  browser_->SetVirtualSite(site_.get());
  browser_->OnBeforeNavigate = [this](const std::string& url) {
    navigations_.push_back(url);
    return url.rfind("ebook:", 0) == 0;
  };
}

void MovieTest::cleanupTestCase() {
  browser_.reset();
  site_.reset();
  profile_.reset();
}

void MovieTest::init() {
  navigations_.clear();
}

// The files are added to the shared site while the rows are made, so they are served when the rows
// run.
void MovieTest::moviesDrawWhereTheyAreAuthored_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("left");
  QTest::addColumn<int>("top");
  const QString plain =
      WriteTemporary(temporary_.path(), "plain.swf", ColourMovie(kGreen, SwfCompression::kNone));
  AddFile("book/packed.swf", "application/x-shockwave-flash",
          ColourMovie(kGreen, SwfCompression::kZlib));
  // An <object> as authoring tools wrote it, its movie parameter rewritten
  // to the book's temporary folder, with an <embed> inside for other
  // browsers.
  const QString object = QStringLiteral(
                             "<object classid='clsid:D27CDB6E-AE6D-11cf-96B8-444553540000' "
                             "width=200 height=100 style='position:absolute;left:40px;top:30px'>"
                             "<param name=\"movie\" value=\"%1\"><param name=quality value=high>"
                             "<embed src='%1' width=200 height=100></embed></object>")
                             .arg(plain);
  AddFile("book/object.htm", "text/html",
          ("<html><body style='margin:0'>" + object + "</body></html>").toStdString());
  QTest::newRow("an <object> with its movie in the temporary folder")
      << QStringLiteral("eapp://book/object.htm") << 40 << 30;
  AddFile("book/embed.htm", "text/html",
          "<html><body style='margin:0'><div style='height:50px'></div>"
          "<embed src='packed.swf' width=200 height=100 type='application/x-shockwave-flash'>"
          "</body></html>");
  QTest::newRow("a compressed movie in an <embed> from the book")
      << QStringLiteral("eapp://book/embed.htm") << 0 << 50;
  AddFile("book/framed.htm", "text/html",
          "<html><body style='margin:0'><iframe src='embed.htm' width=300 height=200 "
          "style='position:absolute;left:100px;top:100px;border:0'></iframe></body></html>");
  // The frame sits at (100, 100), and inside it embed.htm puts the movie 50 px down, so on screen
  // the movie starts at (100, 150).
  QTest::newRow("a movie in a frame") << QStringLiteral("eapp://book/framed.htm") << 100 << 150;
}

void MovieTest::moviesDrawWhereTheyAreAuthored() {
  QFETCH(QString, page);
  QFETCH(int, left);
  QFETCH(int, top);
  QVERIFY(Load(page.toStdString()));
  // The background on the movie's left half, the rectangle on its right.
  QVERIFY(ShowsColourAt(left + 50, top + 50, kGreen, 20000));
  QVERIFY(ShowsColourAt(left + 150, top + 50, kBlue, 1000));
  // Outside the movie the page's own white stays.
  QVERIFY(ShowsColourAt(left + 250, top + 50, SwfColor{255, 255, 255}, 1000));
  // The page tells when its movies drew, frames included: a while ago now,
  // and later the longer ago.
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate(MovieFramesQuery()).toString(), QStringLiteral("drawn"), 5000);
  // The timing query answers a list: the state first and then the time since the movies drew. The
  // waits below measure it in milliseconds.
  const double age = Evaluate(MovieFramesTimingQuery()).toList().value(1).toDouble();
  QVERIFY2(age > 0, qPrintable(QString::number(age)));
  QTest::qWait(300);
  const QVariantList later = Evaluate(MovieFramesTimingQuery()).toList();
  QCOMPARE(later.value(0).toString(), QStringLiteral("drawn"));
  // After 300 ms the age must have grown by at least that much, so it counts from a fixed moment
  // of drawing rather than from each query.
  QVERIFY2(later.value(1).toDouble() >= age + 300,
           qPrintable(QStringLiteral("%1 then %2").arg(age).arg(later.value(1).toDouble())));
}

void MovieTest::getUrlRunsReaderCommands() {
  SwfWriter movie(100, 100);
  movie.SetBackground(kGreen);
  movie.ShowFrame();
  // The getURL comes after the first frame is shown, and "_self" targets the movie's own page.
  movie.GetUrl("ebook:next", "_self");
  movie.Stop();
  movie.ShowFrame();
  AddFile("book/next.swf", "application/x-shockwave-flash", movie.Bytes(SwfCompression::kNone));
  AddFile("book/next.htm", "text/html",
          "<html><body><embed src='next.swf' width=100 height=100></body></html>");
  QVERIFY(Load("eapp://book/next.htm"));
  QTRY_VERIFY_WITH_TIMEOUT(
      std::find(navigations_.begin(), navigations_.end(), "ebook:next") != navigations_.end(),
      20000);
  // The page stays, because the handler cancelled the "ebook:" navigation the movie asked for.
  QCOMPARE(browser_->url().toString(), QStringLiteral("eapp://book/next.htm"));
}

void MovieTest::fsCommandReachesThePage() {
  SwfWriter movie(100, 100);
  movie.SetBackground(kGreen);
  // "FSCommand:" URLs become a call of the page's film_DoFSCommand. The part after the colon is
  // the command and the target is its argument, so the title becomes "turn: page 2".
  movie.GetUrl("FSCommand:turn", "page 2");
  movie.Stop();
  movie.ShowFrame();
  AddFile("book/command.swf", "application/x-shockwave-flash", movie.Bytes(SwfCompression::kNone));
  AddFile("book/command.htm", "text/html",
          "<html><body><object id=film width=100 height=100>"
          "<param name=movie value='command.swf'><embed src='command.swf' name=film></object>"
          "<script>function film_DoFSCommand(command, args) {"
          " document.title = command + ': ' + args; }</script></body></html>");
  QVERIFY(Load("eapp://book/command.htm"));
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate("document.title").toString(), QStringLiteral("turn: page 2"),
                            20000);
}

void MovieTest::playerMenuLinksGoToTheDesktop() {
  // The player's own right-click menu (a book that allows copying keeps
  // the page's context menu event) has a link to the player's web site,
  // which it opens as a new window.
  profile_->SetDocumentPolicy(DocumentPolicy{true, true});
  QStringList opened;
  // Collects every address the view hands to the desktop instead of opening a window of its own.
  browser_->OnOpenExternal = [&](const QUrl& address) { opened << address.toString(); };
  AddFile("book/menu.swf", "application/x-shockwave-flash",
          ColourMovie(kGreen, SwfCompression::kNone));
  AddFile("book/menu.htm", "text/html",
          "<html><body style='margin:0'><embed src='menu.swf' width=200 height=100></body></html>");
  QVERIFY(Load("eapp://book/menu.htm"));
  QVERIFY(ShowsColourAt(50, 50, kGreen, 20000));
  // The focus proxy is the widget that takes the view's input. (50, 50) lies on the movie.
  QWidget* page = browser_->focusProxy();
  QVERIFY(page != nullptr);
  QTest::mouseClick(page, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
  const QString about_item = QStringLiteral(
      "(function () { var player = document.querySelector('ruffle-embed, ruffle-object');"
      "  if (!player || !player.shadowRoot) return 'no player';"
      "  var items = player.shadowRoot.querySelectorAll('li.menu-item');"
      "  for (var i = 0; i < items.length; ++i) {"
      "    if (items[i].dataset.text.indexOf('About Ruffle') === 0) {"
      "      items[i].click(); return 'clicked'; } }"
      "  return 'no item among ' + items.length; })()");
  // Clicked once only: each click opens the site again.
  QString state;
  QElapsedTimer clock;
  clock.start();
  // Retried until the menu's item exists. The loop ends at the first "clicked", so the item is
  // clicked exactly once.
  while ((state = Evaluate(about_item).toString()) != QLatin1String("clicked") &&
         clock.elapsed() < 10000) {
    QTest::qWait(100);
  }
  QCOMPARE(state, QStringLiteral("clicked"));
  QTRY_COMPARE(opened, QStringList(QStringLiteral("https://ruffle.rs/")));
  // The player's new-window request went to the desktop, and no engine window remains open.
  QVERIFY2(browser_->OpenWindows().isEmpty(), "no bare engine window");
  QCOMPARE(browser_->url().toString(), QStringLiteral("eapp://book/menu.htm"));
  // The handler and the policy are reset, so later test functions see the defaults.
  browser_->OnOpenExternal = nullptr;
  profile_->SetDocumentPolicy(DocumentPolicy{});
}

void MovieTest::externalInterfaceCallsReachThePage() {
  SwfWriter movie(100, 100);
  movie.SetBackground(kGreen);
  // The movie calls the page's bookGreeting with that string through the external interface. The
  // page's function puts it in the title.
  movie.CallExternal("bookGreeting", "from the movie");
  movie.Stop();
  movie.ShowFrame();
  AddFile("book/external.swf", "application/x-shockwave-flash", movie.Bytes(SwfCompression::kZlib));
  AddFile("book/external.htm", "text/html",
          "<html><body><object id=film width=100 height=100>"
          "<param name=movie value='external.swf'></object>"
          "<script>function bookGreeting(text) { document.title = 'greeted ' + text; }</script>"
          "</body></html>");
  QVERIFY(Load("eapp://book/external.htm"));
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate("document.title").toString(),
                            QStringLiteral("greeted from the movie"), 20000);
}

void MovieTest::moviesReachOnlyTheBookAndItsFolder() {
  // A web server that would hand the movie to any page that asks.
  QTcpServer web;
  QVERIFY(web.listen(QHostAddress::LocalHost));
  int web_requests = 0;
  const std::string web_movie = ColourMovie(kRed, SwfCompression::kNone);
  connect(&web, &QTcpServer::newConnection, &web, [&] {
    QTcpSocket* socket = web.nextPendingConnection();
    ++web_requests;
    connect(socket, &QTcpSocket::readyRead, socket, [socket, &web_movie] {
      socket->readAll();
      socket->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\n"
                               "Access-Control-Allow-Origin: *\r\nContent-Length: ") +
                    QByteArray::number(static_cast<qint64>(web_movie.size())) + "\r\n\r\n" +
                    QByteArray::fromStdString(web_movie));
      socket->disconnectFromHost();
    });
  });
  QTemporaryDir elsewhere;
  const QString inside =
      WriteTemporary(temporary_.path(), "inside.swf", ColourMovie(kGreen, SwfCompression::kNone));
  const QString outside =
      WriteTemporary(elsewhere.path(), "outside.swf", ColourMovie(kRed, SwfCompression::kNone));
  AddFile(
      "book/reach.htm", "text/html",
      QStringLiteral("<html><body style='margin:0'>"
                     "<embed src='%1' width=200 height=100 "
                     "style='position:absolute;left:0;top:0'>"
                     "<embed src='%2' width=200 height=100 "
                     "style='position:absolute;left:0;top:200px'>"
                     "<embed src='%3' width=200 height=100 "
                     "style='position:absolute;left:300px;top:200px'>"
                     "</body></html>")
          .arg(inside, outside, QStringLiteral("http://127.0.0.1:%1/web.swf").arg(web.serverPort()))
          .toStdString());
  QVERIFY(Load("eapp://book/reach.htm"));
  QVERIFY(ShowsColourAt(50, 50, kGreen, 20000));
  // For 2 s no red may appear where the outside movie would draw.
  QVERIFY(!ShowsColourAt(50, 250, kRed, 2000));
  // 100 ms suffice here, because the check before has already waited 2 s.
  QVERIFY(!ShowsColourAt(350, 250, kRed, 100));
  // No connection was made at all: the web movie's request never left, so it was not merely
  // hidden.
  QCOMPARE(web_requests, 0);
}

void MovieTest::pagesWithoutMoviesKeepTheirBehaviour() {
  const std::string page =
      "<html><head><script>var scripts = document.scripts.length;</script></head>"
      "<body><p>Text</p></body></html>";
  AddFile("book/plain.htm", "text/html", page);
  QVERIFY(Load("eapp://book/plain.htm"));
  // No player and no script of ours in the page, but the plug-in's entry
  // for detection scripts.
  QCOMPARE(Evaluate("typeof window.RufflePlayer").toString(), QStringLiteral("undefined"));
  // 1 is the page's own script only, so nothing of the reader's was inserted into a page without
  // movies.
  QCOMPARE(Evaluate("document.scripts.length").toInt(), 1);
  QCOMPARE(Evaluate("navigator.plugins['Shockwave Flash'].description").toString(),
           QStringLiteral("Shockwave Flash 32.0 r0"));
  // fetch() answers for the book's own scheme, as a Response with its
  // status, content type and address.
  Evaluate(
      "window.answer = null; fetch('plain.htm').then(function (r) {"
      "  return r.text().then(function (t) {"
      "    window.answer = [r.status, r.headers.get('Content-Type'), r.url, t.length].join(' ');"
      "  }); }, function (e) { window.answer = 'failed ' + e; });");
  QTRY_VERIFY(Evaluate("window.answer").toString() != QString());
  QCOMPARE(Evaluate("window.answer").toString(),
           QStringLiteral("200 text/html eapp://book/plain.htm %1").arg(page.size()));
  // Sound plays without a click on the book's pages.
  QCOMPARE(Evaluate("new AudioContext().state").toString(), QStringLiteral("running"));
}

void MovieTest::playerFilesAreNeverTheBooks() {
  // A book cannot name a file with ":", but even one that tried gets the
  // player's files under the reserved path, on every host.
  AddFile("book/quire:ruffle/ruffle.js", "text/javascript", "shadow");
  QFile player(QStringLiteral(QUIRE_BINARY_DIR "/app/ruffle/ruffle.js"));
  QVERIFY(player.open(QIODevice::ReadOnly));
  // plain.htm was added by the previous test function, and the functions run in the order they are
  // declared.
  QVERIFY(Load("eapp://book/plain.htm"));
  for (const char* url : {"/quire:ruffle/ruffle.js", "eapp://other/quire:ruffle/ruffle.js",
                          "/quire:ruffle/missing.js", "/quire:ruffle/"}) {
    Evaluate(QStringLiteral("window.answer = null; fetch('%1').then(function (r) {"
                            "  return r.text().then(function (t) {"
                            "    window.answer = r.status + ' ' + t.length; }); },"
                            "  function () { window.answer = 'failed'; });")
                 .arg(QLatin1String(url)));
    QTRY_VERIFY(Evaluate("window.answer").toString() != QString());
    // For a ruffle.js URL the expected length is the player file's size, not the 6 bytes of
    // "shadow".
    const QString expected = QByteArray(url).endsWith("ruffle.js")
                                 ? QStringLiteral("200 %1").arg(player.size())
                                 : QStringLiteral("failed");
    const QString actual = Evaluate("window.answer").toString();
    QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1: %2").arg(url, actual)));
  }
}

void MovieTest::playerModuleIsAskedForOnceAndEarly() {
  // The page's requests for the player's files, in order: "module" for its
  // WebAssembly module, "core" for the script the player loads once its
  // own script runs.
  class PlayerRequests : public QWebEngineUrlRequestInterceptor {
   public:
    // Runs for each request of the page and only records it, letting every request through.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
      const QString path = info.requestUrl().path();
      if (path.endsWith(QLatin1String(".wasm"))) seen << QStringLiteral("module");
      if (path.contains(QLatin1String("/core.ruffle."))) seen << QStringLiteral("core");
    }
    QStringList seen;
  } requests;
  // Installed only on this page, and removed before any check below can end the function. The
  // interceptor is a local object that must not stay installed once it is destroyed.
  browser_->page()->setUrlRequestInterceptor(&requests);
  AddFile("book/once.swf", "application/x-shockwave-flash",
          ColourMovie(kGreen, SwfCompression::kNone));
  AddFile("book/once.htm", "text/html",
          "<html><body><object classid='clsid:D27CDB6E-AE6D-11cf-96B8-444553540000' "
          "width=200 height=100><param name=movie value='once.swf'>"
          "<embed src='once.swf' width=200 height=100></object></body></html>");
  // The result is kept rather than checked at once, so that the interceptor is still removed if
  // the load failed. The wait below also ends on a failed load.
  const bool loaded = Load("eapp://book/once.htm");
  QTRY_VERIFY_WITH_TIMEOUT(
      Evaluate(MovieFramesQuery()).toString() == QLatin1String("drawn") || !loaded, 20000);
  // Asked for once, before the player's script could have asked.
  const QStringList movie_page = std::exchange(requests.seen, {});
  // Other plug-in content needs no Flash player: nothing is asked for
  // ahead of it, and the player asks for nothing.
  AddFile("book/other.htm", "text/html",
          "<html><body><embed src='notes.txt' type='text/plain' width=200 height=100>"
          "</body></html>");
  AddFile("book/notes.txt", "text/plain", "Notes");
  QVERIFY(Load("eapp://book/other.htm"));
  // A page without movies leaves the query's "waiting" state once the player has decided there is
  // nothing to play.
  QTRY_VERIFY_WITH_TIMEOUT(Evaluate(MovieFramesQuery()).toString() != QLatin1String("waiting"),
                           20000);
  browser_->page()->setUrlRequestInterceptor(nullptr);
  QVERIFY(loaded);
  QCOMPARE(movie_page.count(QStringLiteral("module")), 1);
  // indexOf gives -1 when "core" was never asked for. Because "module" is at 0 or later, the check
  // then fails, so both requests must appear in this order.
  QVERIFY2(
      movie_page.indexOf(QStringLiteral("module")) < movie_page.indexOf(QStringLiteral("core")),
      qPrintable(movie_page.join(u' ')));
  QVERIFY2(!requests.seen.contains(QStringLiteral("module")), qPrintable(requests.seen.join(u' ')));
}

void MovieTest::flashIsFoundByDetectionScripts_data() {
  QTest::addColumn<QString>("page");
  AddFile("book/detected.swf", "application/x-shockwave-flash",
          ColourMovie(kGreen, SwfCompression::kNone));
  // The version check of the authoring tools' detection kit, run while the
  // page is parsed: the plug-in's description split into words, the
  // version and the "r" revision read from them, then the movie written.
  AddFile("book/detect-write.htm", "text/html", R"(<html><body style='margin:0'><script>
function GetSwfVer() {
  if (navigator.plugins != null && navigator.plugins.length > 0) {
    if (navigator.plugins["Shockwave Flash 2.0"] || navigator.plugins["Shockwave Flash"]) {
      var swVer2 = navigator.plugins["Shockwave Flash 2.0"] ? " 2.0" : "";
      var descArray = navigator.plugins["Shockwave Flash" + swVer2].description.split(" ");
      var tempArrayMajor = descArray[2].split(".");
      var versionRevision = descArray[3];
      if (versionRevision == "") versionRevision = descArray[4];
      if (versionRevision[0] == "d") versionRevision = versionRevision.substring(1);
      else if (versionRevision[0] == "r") versionRevision = versionRevision.substring(1);
      return tempArrayMajor[0] + "." + tempArrayMajor[1] + "." + versionRevision;
    }
  }
  return -1;
}
var version = GetSwfVer();
if (version != -1 && parseInt(version, 10) >= 8) {
  document.write("<embed src='detected.swf' width=200 height=100 " +
                 "type='application/x-shockwave-flash'>");
} else {
  document.write("<p>This content requires the Adobe Flash Player.</p>");
}
</script></body></html>)");
  // With the description "Shockwave Flash 32.0 r0", split on spaces, descArray[2] is "32.0" and
  // descArray[3] is "r0". The version becomes "32.0.0", parseInt gives 32 ≥ 8, and the <embed> is
  // written.
  QTest::newRow("a movie written while the page is parsed")
      << QStringLiteral("eapp://book/detect-write.htm");
  // A script that looks for the MIME type and its plug-in, and inserts the
  // movie well after the page has loaded: the player loads then.
  AddFile("book/detect-later.htm", "text/html", R"(<html><body style='margin:0'>
<div id=slot>No Flash</div><script>
var type = navigator.mimeTypes["application/x-shockwave-flash"];
if (type && type.enabledPlugin) {
  window.addEventListener('load', function () {
    setTimeout(function () {
      var movie = document.createElement('object');
      movie.setAttribute('type', 'application/x-shockwave-flash');
      movie.setAttribute('data', 'detected.swf');
      movie.setAttribute('width', '200');
      movie.setAttribute('height', '100');
      var slot = document.getElementById('slot');
      slot.parentNode.replaceChild(movie, slot);
    }, 500);
  });
}
</script></body></html>)");
  // The movie appears only if navigator.mimeTypes lists the type with an enabled plug-in. It is
  // inserted 500 ms after load.
  QTest::newRow("a movie inserted after the page's load")
      << QStringLiteral("eapp://book/detect-later.htm");
}

void MovieTest::flashIsFoundByDetectionScripts() {
  QFETCH(QString, page);
  QVERIFY(Load(page.toStdString()));
  // The movie sits at the page's top-left corner, with the same layout as ColourMovie, so green at
  // x = 50 and blue at x = 150.
  QVERIFY(ShowsColourAt(50, 50, kGreen, 20000));
  QVERIFY(ShowsColourAt(150, 50, kBlue, 1000));
}

void MovieTest::bookMoviesFromTheTemporaryFolderMayScriptTheirPage_data() {
  QTest::addColumn<QString>("page");
  SwfWriter movie(100, 100);
  movie.SetBackground(kGreen);
  movie.CallExternal("bookGreeting", "from the folder");
  movie.Stop();
  movie.ShowFrame();
  // Written as the reader writes a book's movie: on another origin than
  // the page, whose tags keep the published default "sameDomain".
  const QString address =
      WriteTemporary(temporary_.path(), "greeting.swf", movie.Bytes(SwfCompression::kZlib));
  const QString script = QStringLiteral(
      "<script>function bookGreeting(text) { document.title = 'greeted ' + text; }</script>");
  AddFile("book/same-domain-object.htm", "text/html",
          QStringLiteral("<html><body><object classid='clsid:D27CDB6E-AE6D-11cf-96B8-444553540000' "
                         "id=film width=100 height=100><param name=movie value='%1'>"
                         "<param name=allowScriptAccess value=sameDomain></object>%2</body></html>")
              .arg(address, script)
              .toStdString());
  QTest::newRow("an <object> with its parameter")
      << QStringLiteral("eapp://book/same-domain-object.htm");
  AddFile("book/same-domain-embed.htm", "text/html",
          QStringLiteral("<html><body><embed src='%1' width=100 height=100 name=film "
                         "allowScriptAccess='sameDomain'>%2</body></html>")
              .arg(address, script)
              .toStdString());
  QTest::newRow("an <embed> with its attribute")
      << QStringLiteral("eapp://book/same-domain-embed.htm");
}

void MovieTest::bookMoviesFromTheTemporaryFolderMayScriptTheirPage() {
  QFETCH(QString, page);
  QVERIFY(Load(page.toStdString()));
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate("document.title").toString(),
                            QStringLiteral("greeted from the folder"), 20000);
}

void MovieTest::libraryMoviesDrawAndCallTheirPages_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<QString>("title");  // what the page's callbacks wrote
  QTest::addColumn<bool>("green");     // whether the movie is ColourMovie's
  const std::string swfobject = LibraryFile(QStringLiteral("swfobject/index.js"));
  const std::string express_install = LibraryFile(QStringLiteral("swfobject/expressInstall.swf"));
  const std::string mediaelement = LibraryFile(QStringLiteral("mediaelement/mediaelement.js"));
  const std::string flash_media = LibraryFile(QStringLiteral("mediaelement/flashmediaelement.swf"));
  // Skipping in the data function skips every row of the test.
  if (swfobject.empty() || express_install.empty() || mediaelement.empty() || flash_media.empty()) {
    QSKIP("The library movies are missing: scripts/install-deps test fetches them");
  }
  AddFile("book/swfobject.js", "text/javascript", swfobject);
  AddFile("book/expressInstall.swf", "application/x-shockwave-flash", express_install);
  AddFile("book/mediaelement.js", "text/javascript", mediaelement);
  AddFile("book/flashmediaelement.swf", "application/x-shockwave-flash", flash_media);
  SwfWriter greeting(200, 100);
  greeting.SetBackground(kGreen);
  greeting.AddRectangle(100, 0, 100, 100, kBlue);
  greeting.CallExternal("bookGreeting", "hello");
  greeting.Stop();
  greeting.ShowFrame();
  AddFile("book/greeting.swf", "application/x-shockwave-flash",
          greeting.Bytes(SwfCompression::kZlib));
  const std::string record =
      "<script>var heard = []; function hear(text) { heard.push(text); heard.sort();"
      " document.title = heard.join(', '); }</script>";

  // swfobject 2.2 checks the plug-in's version when its script loads and
  // writes the movie when the document is ready, the installer movie named
  // for players too old.
  AddFile("book/swfobject.htm", "text/html",
          "<html><head>" + record +
              "<script>var module = {};</script>"  // the package's build ends in module.exports
              "<script src='swfobject.js'></script><script>"
              "function bookGreeting(text) { hear('movie ' + text); }"
              "swfobject.embedSWF('greeting.swf', 'slot', '200', '100', '9.0.0',"
              " 'expressInstall.swf', {}, {allowScriptAccess: 'sameDomain'}, {id: 'film'},"
              " function (event) { hear('embedded ' + event.success); });"
              "</script></head><body style='margin:0'><div id=slot>Flash is needed</div>"
              "</body></html>");
  // greeting.swf draws like ColourMovie (a green background with the blue right half), so its
  // pixel is checked.
  QTest::newRow("swfobject's embedSWF") << QStringLiteral("eapp://book/swfobject.htm")
                                        << QStringLiteral("embedded true, movie hello") << true;

  // mediaelement 2.x in its Flash mode: its plug-in check runs as its
  // script loads; the movie calls the page's <id>_init, and the library
  // then calls the page's success.
  AddFile("book/mediaelement.htm", "text/html",
          "<html><head>" + record +
              "<script src='mediaelement.js'></script></head><body style='margin:0'>"
              "<video id=clip width=320 height=240 preload=none>"
              "<source src='clip.mp4' type='video/mp4'></video><script>"
              "new MediaElement('clip', {mode: 'shim', pluginPath: '',"
              " success: function (media) { hear('success ' + media.pluginType); },"
              " error: function () { hear('failed'); }});"
              "</script></body></html>");
  // The library's own movie draws its own content, so only the callbacks and the drawn state are
  // checked.
  QTest::newRow("mediaelement in its Flash mode")
      << QStringLiteral("eapp://book/mediaelement.htm") << QStringLiteral("success flash") << false;

  // The form mediaelement wrote for Internet Explorer: an <object> with an
  // id and no name, its movie named with a query.
  AddFile("book/activex-object.htm", "text/html",
          "<html><head>" + record +
              "<script>function player1_init() { hear('initialised'); }</script></head>"
              "<body style='margin:0'><object "
              "classid='clsid:D27CDB6E-AE6D-11cf-96B8-444553540000' id='player1' width=320 "
              "height=240><param name='movie' value='flashmediaelement.swf?1234'>"
              "<param name='allowScriptAccess' value='sameDomain'></object></body></html>");
  QTest::newRow("an ActiveX <object> known by its id")
      << QStringLiteral("eapp://book/activex-object.htm") << QStringLiteral("initialised") << false;
}

void MovieTest::libraryMoviesDrawAndCallTheirPages() {
  QFETCH(QString, page);
  QFETCH(QString, title);
  QFETCH(bool, green);
  QVERIFY(Load(page.toStdString()));
  // The title is waited for first, then the drawn state, and the pixel only for a movie that draws
  // like ColourMovie.
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate("document.title").toString(), title, 20000);
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate(MovieFramesQuery()).toString(), QStringLiteral("drawn"),
                            10000);
  if (green) QVERIFY(ShowsColourAt(50, 50, kGreen, 5000));
}

}  // namespace quire

int main(int argc, char** argv) {
  // As in the other browser test, the environment and the schemes are prepared before the
  // QApplication is made.
  quire::PrepareWebEngineEnvironment(quire::DisplayMode::kHeadless);
  quire::RegisterBrowserSchemes();
  QApplication app(argc, argv);
  quire::MovieTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "MovieTest.moc"
