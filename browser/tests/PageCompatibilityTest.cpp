// The old browser interfaces the book's pages were written for, on the real
// engine: each item is a small page that uses it as pages of that era did
// and writes what it got into its title. Every page gives the expected title
// with the compatibility script and another without it; web pages never get
// the script.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <memory>
#include <string>

#include "browser/BookView.h"
#include "browser/BrowserSchemes.h"
#include "browser/PageCompatibility.h"
#include "browser/ReaderProfile.h"
#include "browser/WebEngineEnvironment.h"
#include "browser/tests/LoadPage.h"
#include "site/MimeTypes.h"
#include "site/VirtualSite.h"

namespace quire {

// Declared before the pages: moc reads no further than their raw strings.
class PageCompatibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  // QtTest runs pagesOfThatEraWork once for each row this adds, passing the row's name and title
  // columns through QFETCH.
  void pagesOfThatEraWork_data();
  void pagesOfThatEraWork();
  void withoutTheScriptEachPageFails();
  // Only the page of kVbscriptPage is loaded; it is kept out of kPages, so
  // withoutTheScriptEachPageFails never checks it, and its answer must hold with the script
  // installed.
  void vbscriptPagesTakeTheirJavaScriptBranch();
  void clipboardDataFollowsTheCopyRule_data();
  void clipboardDataFollowsTheCopyRule();
  void modalDialogsAnswerHoweverTheyClose();
  void webPagesNeverGetTheScript();
  void pagesWithoutOldInterfacesLookTheSame_data();
  void pagesWithoutOldInterfacesLookTheSame();

 private:
  // Registers one file of the virtual site. Its bytes are kept in memory and served unchanged with
  // the given MIME type; tests may add more files after initTestCase, as
  // modalDialogsAnswerHoweverTheyClose does.
  void AddFile(const std::string& name, const std::string& type, const std::string& bytes);
  // Runs a script in the page's main world and blocks in a local event loop until the answer
  // arrives or 10 s pass.
  QVariant Evaluate(QWebEnginePage& page, const QString& script);
  // Serves every file below `folder` as "book/" + `prefix` + its path,
  // read when asked for; returns the HTML pages' names in sorted order.
  QStringList AddFolder(const QString& folder, const QString& prefix);
  // Returns a null QImage when the page fails to load, which callers check with isNull.
  QImage Shot(const std::string& url);
  // Reads the title of whatever page the shared view shows now; until a page of kPages writes its
  // answer this is "loading", the title initTestCase wraps around each page.
  QString Title() {
    return Evaluate(*browser_->page(), QStringLiteral("document.title")).toString();
  }

  // Built first and reset last, because the view is built on the QWebEngineProfile it owns; the
  // compatibility script lives in that profile's script collection.
  std::unique_ptr<ReaderProfile> profile_;
  // The view is given a raw pointer to this site in initTestCase, so cleanupTestCase resets the
  // view before the site.
  std::unique_ptr<VirtualSite> site_;
  // The one view every test loads pages into, so tests run one after another and each one replaces
  // the page of the one before.
  std::unique_ptr<BookView> browser_;
};

namespace {

// One row of pagesOfThatEraWork and one check of withoutTheScriptEachPageFails; `why` is both the
// row name and the failure message.
struct PageCase {
  const char* why;
  const char* name;  // below "book/"
  const char* html;
  const char* title;  // what the page writes into its title
};

// Each page writes its title once it has its answer (some only after a
// while: an asynchronous load, a sound played to its end, a style sheet
// read when the engine is idle).
const PageCase kPages[] = {
    {"Microsoft.XMLHTTP, tried after Msxml2.XMLHTTP as request helpers did", "xmlhttp.htm",
     R"html(<script>
function createRequest() {
  try { return new ActiveXObject("Msxml2.XMLHTTP"); } catch (e) {
    try { return new ActiveXObject("Microsoft.XMLHTTP"); } catch (e2) { return null; } }
}
var request = createRequest();
if (!request) { document.title = "no request"; } else {
  request.onreadystatechange = function () {
    if (request.readyState == 4) document.title = request.status + " " + request.responseText;
  };
  request.open("GET", "data.txt", true);
  request.send(null);
}
</script>)html",
     "200 from the book"},
    {"Microsoft.XMLDOM: loadXML, selectNodes, selectSingleNode, text and xml", "xmldom.htm",
     R"html(<script>
var doc = new ActiveXObject("Microsoft.XMLDOM");
doc.async = false;
var parsed = doc.loadXML("<book><chapter n='1'>One</chapter><chapter n='2'>Two</chapter></book>");
var chapters = doc.selectNodes("//chapter");
var second = doc.documentElement.selectSingleNode("chapter[@n='2']");
document.title = parsed + " " + chapters.length + " " + chapters.item(0).text + " " +
    second.text + " " + doc.documentElement.firstChild.xml + " " + doc.parseError.errorCode;
</script>)html",
     "true 2 One Two <chapter n=\"1\">One</chapter> 0"},
    {"Msxml2.DOMDocument: load from the book, then transformNode", "transform.htm",
     R"html(<div id=out></div><script>
var xml = new ActiveXObject("Msxml2.DOMDocument");
xml.async = false;
xml.load("books.xml");
var xsl = new ActiveXObject("Msxml2.DOMDocument");
xsl.async = false;
xsl.load("books.xsl");
var out = document.getElementById("out");
out.innerHTML = xml.transformNode(xsl);
var items = out.getElementsByTagName("li");
document.title = items.length + " " + items[0].textContent + "+" + items[1].textContent;
</script>)html",
     "2 Alpha+Beta"},
    {"an asynchronous load, told by onreadystatechange", "xmlasync.htm",
     R"html(<script>
var xml = new ActiveXObject("Microsoft.XMLDOM");
xml.onreadystatechange = function () {
  if (xml.readyState == 4) document.title = "loaded " + xml.documentElement.nodeName;
};
xml.load("books.xml");
</script>)html",
     "loaded books"},
    {"other controls fail as without them; the Flash control answers", "controls.htm",
     R"html(<script>
var answers = [];
try { new ActiveXObject("Scripting.FileSystemObject"); answers.push("created"); }
catch (e) { answers.push("refused"); }
var expected = navigator.plugins["Shockwave Flash"] ? "WIN 32,0,0,0" : "none";
try { answers.push(new ActiveXObject("ShockwaveFlash.ShockwaveFlash").GetVariable("$version") ==
                   expected ? "flash" : "wrong flash"); }
catch (e) { answers.push(expected == "none" ? "flash" : "no flash"); }
try { new ActiveXObject("ShockwaveFlash.ShockwaveFlash.99"); answers.push("too new"); }
catch (e) { answers.push("not 99"); }
document.title = answers.join(" ");
</script>)html",
     "refused flash not 99"},
    {"attachEvent, window.event, srcElement, returnValue, cancelBubble, detachEvent, fireEvent",
     "events.htm",
     R"html(<a id=link href="elsewhere.htm">go</a><div id=outer><span id=inner>x</span></div><script>
var log = [];
var link = document.getElementById("link");
link.attachEvent("onclick", function () {
  log.push(window.event.srcElement.id);
  window.event.returnValue = false;
});
document.getElementById("inner").attachEvent("onclick", function () {
  log.push("inner");
  window.event.cancelBubble = true;
});
document.getElementById("outer").attachEvent("onclick", function () { log.push("outer"); });
link.click();
document.getElementById("inner").click();
var count = function () { log.push("counted"); };
link.attachEvent("onmouseover", count);
link.detachEvent("onmouseover", count);
link.fireEvent("onmouseover");
var followed = link.fireEvent("onclick");
setTimeout(function () { document.title = log.join(" ") + " " + followed + " " + location.pathname; }, 100);
</script>)html",
     "link inner link false /events.htm"},
    {"document.selection.createRange().text", "selection.htm",
     R"html(<p id=p>Selected words</p><script>
var range = document.createRange();
range.selectNodeContents(document.getElementById("p"));
getSelection().removeAllRanges();
getSelection().addRange(range);
document.title = document.selection.createRange().text + " " + document.selection.type;
</script>)html",
     "Selected words Text"},
    {"currentStyle", "current-style.htm",
     R"html(<style>#box { width: 120px; color: rgb(0, 128, 0) }</style><div id=box></div><script>
var style = document.getElementById("box").currentStyle;
document.title = style.width + " " + style.color;
</script>)html",
     "120px rgb(0, 128, 0)"},
    {"window.clipboardData", "clipboard.htm",
     R"html(<script>
var written = window.clipboardData.setData("Text", "From the page");
document.title = window.clipboardData.getData("Text");
</script>)html",
     "From the page"},
    {"window.external.AddFavorite", "favorite.htm",
     R"html(<script>
try { window.external.AddFavorite(location.href, "The book"); document.title = "added"; }
catch (e) { document.title = "failed"; }
</script>)html",
     "added"},
    {"createPopup, shown next to its anchor", "popup.htm",
     R"html(<body style="margin:0"><button id=anchor style="position:absolute;left:50px;top:40px">menu</button>
<script>
var popup = window.createPopup();
popup.document.body.innerHTML = "<b>Pop-up text</b>";
popup.show(10, 20, 100, 30, document.getElementById("anchor"));
var place = popup.document.body.getBoundingClientRect();
document.title = popup.isOpen + " " + place.left + " " + place.top + " " + place.width + " " +
    popup.document.body.innerText;
</script></body>)html",
     "true 60 60 100 Pop-up text"},
    {"navigate()", "navigate.htm", R"html(<script>window.onload = function () {
  setTimeout(function () { navigate("arrived.htm"); }, 200);
};</script>)html",
     "arrived"},
    {"filter: alpha(opacity=N) in a style sheet, a style attribute and a script", "alpha.htm",
     R"html(<style>.faded { filter: alpha(opacity=50); }</style>
<div id=a class=faded>a</div><div id=b style="filter:alpha(opacity=25)">b</div><div id=c>c</div>
<script>
document.getElementById("c").style.filter = "alpha(opacity=75)";
window.onload = function () {
  document.title = ["a", "b", "c"].map(function (id) {
    return getComputedStyle(document.getElementById(id)).opacity; }).join(" ");
};
</script>)html",
     "0.5 0.25 0.75"},
    {"filter: alpha(opacity=N) in a linked style sheet", "alpha-linked.htm",
     R"html(<link rel="stylesheet" href="faded.css"><div id=a class=faded>a</div><script>
setInterval(function () {
  document.title = getComputedStyle(document.getElementById("a")).opacity;
}, 100);
</script>)html",
     "0.4"},
    {"<bgsound> plays as often as its loop asks", "bgsound.htm",
     R"html(<bgsound id=sound src="tone.wav" loop=2><script>
setInterval(function () { document.title = "played " + sound.quireTimesPlayed; }, 50);
</script>)html",
     "played 2"},
    {"an <xml> data island, by its id, hidden", "island.htm",
     R"html(<xml id=catalog><catalog><Book Title="Alpha"/><Book Title="Beta"/></catalog></xml>
<script>
var books = catalog.XMLDocument.selectNodes("//Book");
var answer = books.length + " " + books[1].getAttribute("Title") + " " +
    document.getElementById("catalog").documentElement.nodeName;
window.onload = function () {
  document.title = answer + " " + getComputedStyle(catalog).display;
};
</script>)html",
     "2 Beta catalog none"},
    {"showModalDialog: the script waits for the dialog page's returnValue", "modal.htm",
     R"html(<script>
var answer = window.showModalDialog("dialog.htm", {question: "six times seven"},
                                    "dialogWidth:300px; dialogHeight:200px");
document.title = "answered " + answer;
</script>)html",
     "answered 42"},
};

// A page that tried VBScript first, as the Flash detection kits wrote it:
// the engine ignores the VBScript, and the JavaScript branch must work.
constexpr char kVbscriptPage[] = R"html(<script language="VBScript">
Function VBGetSwfVer(i)
  on error resume next
  Dim swControl, swVersion
  swVersion = 0
  set swControl = CreateObject("ShockwaveFlash.ShockwaveFlash." + CStr(i))
  if (IsObject(swControl)) then
    swVersion = swControl.GetVariable("$version")
  end if
  VBGetSwfVer = swVersion
End Function
</script>
<script language="JavaScript">
var isIE = (navigator.appVersion.indexOf("MSIE") != -1) ? true : false;
var isWin = (navigator.appVersion.toLowerCase().indexOf("win") != -1) ? true : false;
var version = (isIE && isWin) ? VBGetSwfVer(9) : "javascript";
document.title = "took the " + version + " branch";
</script>)html";

// A short WAV file: 8-bit mono silence at 8000 Hz, `milliseconds` long.
std::string ShortSound(int milliseconds) {
  // At 8000 Hz with one byte per 8-bit mono sample there are 8 bytes per millisecond, so the 150
  // ms tone of initTestCase has 1200 data bytes.
  const std::uint32_t samples = 8 * static_cast<std::uint32_t>(milliseconds);
  // Writes `value` little-endian in `bytes` bytes, as RIFF requires; le(1200, 4) gives the bytes
  // B0 04 00 00.
  auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  // The RIFF size is 36 plus the data size, the 44-byte header less the 8 bytes before it. Then
  // come a 16-byte fmt chunk, format 1 (PCM), 1 channel, 8000 Hz, 8000 bytes a second, 1-byte
  // blocks and 8 bits. 0x80 is the midpoint of unsigned 8-bit samples, so the data is silent. 150
  // ms makes 1244 bytes in all.
  return "RIFF" + le(36 + samples, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
         le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(samples, 4) + std::string(samples, '\x80');
}

}  // namespace

// Ignores the request strings the serve callback gets, so every request for `name` receives the
// same bytes.
void PageCompatibilityTest::AddFile(const std::string& name, const std::string& type,
                                    const std::string& bytes) {
  // The lambda captures `type` and `bytes` by value, so the file stays servable after the caller's
  // strings are gone.
  SiteFile& file = site_->WebSiteFiles().Add();
  file.SetVirtualName(name);
  file.SetOnServe([type, bytes](const std::string&, const std::string&, std::string& mime,
                                std::unique_ptr<MemoryStream>& content) {
    mime = type;
    content->Write(bytes);
  });
}

QVariant PageCompatibilityTest::Evaluate(QWebEnginePage& page, const QString& script) {
  // Preset so that a timeout yields a readable "<no answer>" in a failed comparison instead of an
  // empty value.
  QVariant result = QStringLiteral("<no answer>");
  QEventLoop loop;
  // The timer is tied to `loop`, so it quits that loop after 10 s even if the callback never
  // comes.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  // MainWorld sees the page's own globals. clipboardDataFollowsTheCopyRule relies on this when it
  // finds that a value kept by the hooks in their own world is absent here.
  page.runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& value) {
    result = value;
    loop.quit();
  });
  loop.exec();
  return result;
}

QStringList PageCompatibilityTest::AddFolder(const QString& folder, const QString& prefix) {
  QStringList pages;
  // Walks every regular file of the folder and its subfolders, in an order the iterator does not
  // fix.
  QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    // For a folder ".../book" and a file ".../book/ch1/intro.html" with prefix "sample/", the
    // served name is "book/sample/ch1/intro.html".
    const std::string name = ("book/" + prefix + QDir(folder).relativeFilePath(path)).toStdString();
    SiteFile& file = site_->WebSiteFiles().Add();
    file.SetVirtualName(name);
    // Only the disk path is captured: the file is read at each request, not at registration. If it
    // cannot be opened, the response has its MIME type but no content.
    file.SetOnServe([path, name](const std::string&, const std::string&, std::string& mime,
                                 std::unique_ptr<MemoryStream>& content) {
      mime = MimeTypeForName(name);
      QFile stored(path);
      if (stored.open(QIODevice::ReadOnly)) content->Write(stored.readAll().toStdString());
    });
    // Every file is served, but only those whose name maps to text/html become test rows; the
    // others are the pictures, styles and scripts those pages load.
    if (MimeTypeForName(name) == "text/html") pages << QString::fromStdString(name);
  }
  // Sorting fixes the row order, and with it which pages the every-40th choice in
  // pagesWithoutOldInterfacesLookTheSame_data picks.
  pages.sort();
  return pages;
}

QImage PageCompatibilityTest::Shot(const std::string& url) {
  if (!LoadPage(*browser_, url)) return {};
  // Pictures, fonts and a page's own scripts settle: two grabs 300 ms
  // apart alike, within 10 s.
  QImage shot = browser_->grab().toImage();
  // 33 turns of 300 ms is 9.9 s, inside the 10 s limit. A page that never settles yields its last
  // grab, which then rarely matches the other shot.
  for (int turn = 0; turn < 33; ++turn) {
    QTest::qWait(300);
    QImage next = browser_->grab().toImage();
    if (next == shot) break;
    shot = std::move(next);
  }
  return shot;
}

void PageCompatibilityTest::initTestCase() {
  // The second argument is a folder under the build directory; the view and its pages all run on
  // this profile.
  profile_ =
      std::make_unique<ReaderProfile>(nullptr, QStringLiteral(QUIRE_BINARY_DIR "/app/ruffle"));
  // The first field allows copying, as clipboardDataFollowsTheCopyRule shows by varying it; tests
  // that change the policy put {true, true} back.
  profile_->SetDocumentPolicy(DocumentPolicy{true, true});
  site_ = std::make_unique<VirtualSite>();
  browser_ = std::make_unique<BookView>(profile_->Profile(), nullptr);
  // A fixed size keeps the screenshots of both loads in Shot the same size and gives the popup
  // page its layout.
  browser_->resize(640, 480);
  browser_->show();
  browser_->SetVirtualSite(site_.get());
  // Each page gets the title "loading" first, so Title() reports something other than the expected
  // answer until the page writes one.
  for (const PageCase& page : kPages) {
    AddFile(std::string("book/") + page.name, "text/html",
            std::string("<html><head><title>loading</title></head><body>") + page.html +
                "</body></html>");
  }
  AddFile("book/vbscript.htm", "text/html",
          std::string("<html><body>") + kVbscriptPage + "</body></html>");
  // xmlhttp.htm expects the status 200 and exactly this text.
  AddFile("book/data.txt", "text/plain", "from the book");
  // The title "Asks" is how modalDialogsAnswerHoweverTheyClose finds its dialog. The returnValue
  // is set at once, so closing the dialog by hand still returns [dialogArguments, 'kept'].
  AddFile("book/asks.htm", "text/html",
          "<title>Asks</title><script>window.returnValue = [dialogArguments, 'kept'];</script>");
  // Closes itself after answering; the answer is 42 only when modal.htm passes the question it
  // asks.
  AddFile("book/dialog.htm", "text/html",
          "<script>window.returnValue = dialogArguments.question == 'six times seven' ? 42 : 0;"
          " window.close();</script>");
  // Serves two pages: xmlasync.htm reports the root name "books", and transform.htm turns the two
  // book elements into two list items.
  AddFile("book/books.xml", "text/xml",
          "<?xml version='1.0'?><books><book>Alpha</book><book>Beta</book></books>");
  // Writes one li for each book, giving transform.htm its "2 Alpha+Beta".
  AddFile("book/books.xsl", "text/xml",
          "<?xml version='1.0'?><xsl:stylesheet version='1.0' "
          "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><xsl:output method='html'/>"
          "<xsl:template match='/'><html><body><ul><xsl:for-each select='books/book'>"
          "<li><xsl:value-of select='.'/></li></xsl:for-each></ul></body></html>"
          "</xsl:template></xsl:stylesheet>");
  // The page navigate.htm goes to; its title "arrived" is that row's answer.
  AddFile("book/arrived.htm", "text/html", "<html><head><title>arrived</title></head></html>");
  // opacity=40 in a linked sheet should read back as 0.4 in alpha-linked.htm.
  AddFile("book/faded.css", "text/css", ".faded { color: black; filter: alpha(opacity=40) }");
  // A short tone, so that bgsound.htm's loop=2 finishes twice within the 10 s wait.
  AddFile("book/tone.wav", "audio/wav", ShortSound(150));
}

// Resets in reverse order of dependency: the view uses the site and the profile, so it goes first.
void PageCompatibilityTest::cleanupTestCase() {
  browser_.reset();
  site_.reset();
  profile_.reset();
}

void PageCompatibilityTest::pagesOfThatEraWork_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("title");
  for (const PageCase& page : kPages) {
    // The page's title is read as UTF-8 and its name as Latin-1, matching how the literals are
    // written.
    QTest::newRow(page.why) << QString::fromLatin1(page.name) << QString::fromUtf8(page.title);
  }
}

void PageCompatibilityTest::pagesOfThatEraWork() {
  QFETCH(QString, name);
  QFETCH(QString, title);
  QVERIFY(LoadPage(*browser_, "eapp://book/" + name.toStdString()));
  // Polls for up to 10 s, since several pages write their title only after a timer, a load or a
  // sound.
  QTRY_COMPARE_WITH_TIMEOUT(Title(), title, 10000);
}

void PageCompatibilityTest::withoutTheScriptEachPageFails() {
  // Scripts are removed from the profile's shared collection, so every page loaded afterwards, in
  // any test, runs without them until they are installed again.
  QWebEngineScriptCollection* scripts = profile_->Profile()->scripts();
  const QList<QWebEngineScript> installed =
      scripts->find(QString::fromLatin1(kPageCompatibilityScriptName));
  // Exactly one installed copy is expected; a second copy would still run after the removal.
  QCOMPARE(installed.size(), 1);
  scripts->remove(installed.front());
  for (const PageCase& page : kPages) {
    // The load result is not checked: only the title matters, and a page whose old calls throw may
    // still load.
    LoadPage(*browser_, std::string("eapp://book/") + page.name);
    // Long enough for every page's slow answer above.
    QTest::qWait(1500);
    // Any title other than the expected one passes, including the unchanged "loading".
    QVERIFY2(Title() != QString::fromUtf8(page.title), page.why);
  }
  // Puts the script back so later tests see the normal profile.
  InstallPageCompatibility(*profile_->Profile());
}

void PageCompatibilityTest::vbscriptPagesTakeTheirJavaScriptBranch() {
  QVERIFY(LoadPage(*browser_, "eapp://book/vbscript.htm"));
  // With the script the engine's appVersion holds no "MSIE", so isIE is false and the JavaScript
  // branch names itself "javascript".
  QTRY_COMPARE(Title(), QStringLiteral("took the javascript branch"));
}

void PageCompatibilityTest::clipboardDataFollowsTheCopyRule_data() {
  QTest::addColumn<bool>("allowCopy");
  QTest::addColumn<QString>("expected");
  QTest::newRow("forbidden: the clipboard keeps what it had") << false << "before";
  QTest::newRow("allowed: the page's text") << true << "From the page";
}

void PageCompatibilityTest::clipboardDataFollowsTheCopyRule() {
  QFETCH(bool, allowCopy);
  QFETCH(QString, expected);
  profile_->SetDocumentPolicy(DocumentPolicy{allowCopy, true});
  // Seeds the clipboard so that the forbidden row can tell a blocked write from one that happened.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  // Created after the seeding, so only changes the page causes are counted.
  QSignalSpy changed(QApplication::clipboard(), &QClipboard::dataChanged);
  QVERIFY(LoadPage(*browser_, "eapp://book/clipboard.htm"));
  // Both rows expect the page's own text, so getData answers from the page's value whether or not
  // the system clipboard took it.
  QTRY_COMPARE(Title(), QStringLiteral("From the page"));
  // An undefined value in the main world comes back as an invalid QVariant, whose string is empty.
  QTRY_COMPARE(Evaluate(*browser_->page(), QStringLiteral("window.quireCopiesSeen")).toString(),
               QString());  // the hooks' count lives in their own world only
  // Only the allowed row waits for the clipboard to change; the forbidden row must see no change
  // at all.
  if (allowCopy) QTRY_VERIFY(!changed.isEmpty());
  // A round trip to the page gives a late write from the page time to reach the clipboard before
  // the comparison.
  Evaluate(*browser_->page(), QStringLiteral("1"));  // a stray write would show by now
  QCOMPARE(QApplication::clipboard()->text(), expected);
  profile_->SetDocumentPolicy(DocumentPolicy{true, true});
}

// A dialog the user closes still answers with its returnValue; one that
// names no book page never opens.
void PageCompatibilityTest::modalDialogsAnswerHoweverTheyClose() {
  // ask runs from a zero timeout after onload, so the load finishes before the first dialog blocks
  // the script. The second call names a web address and should return undefined without opening
  // anything.
  AddFile("book/modal-user.htm", "text/html",
          "<script>function ask() { var answer = showModalDialog('asks.htm', 'given');"
          " var web = showModalDialog('http://example.com/');"
          " document.title = answer.join(' ') + ' ' + web; }</script>"
          "<body onload='setTimeout(ask, 0)'>");
  QVERIFY(LoadPage(*browser_, "eapp://book/modal-user.htm"));
  QDialog* shown = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        // Looks for a visible QDialog whose window title is "Asks", the dialog page's own title.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto* dialog = qobject_cast<QDialog*>(widget);
          if (dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == "Asks") {
            shown = dialog;
          }
        }
        return shown != nullptr;
      }(),
      10000);
  // The dialog must block the whole application, as a modal dialog did for the page that opened
  // it.
  QCOMPARE(shown->windowModality(), Qt::ApplicationModal);
  // Closed as a user would close it, not by the page calling window.close().
  shown->close();
  // "given kept" is the joined returnValue array, and "undefined" is the answer of the web address
  // that opened no dialog.
  QTRY_COMPARE_WITH_TIMEOUT(Title(), QStringLiteral("given kept undefined"), 10000);
}

void PageCompatibilityTest::webPagesNeverGetTheScript() {
  // A separate page on the same profile, so the profile's scripts would apply to it if they
  // matched its origin.
  QWebEnginePage page(profile_->Profile());
  QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
  // The http base URL gives the page a web origin instead of eapp.
  page.setHtml(QStringLiteral("<html><body>web</body></html>"),
               QUrl(QStringLiteral("http://web.invalid/")));
  QTRY_VERIFY(!loaded.isEmpty());
  // Confirms that the origin really is http before the absence of the old interfaces is taken as
  // meaningful.
  QCOMPARE(Evaluate(page, QStringLiteral("location.protocol")).toString(), QStringLiteral("http:"));
  QCOMPARE(Evaluate(page, QStringLiteral("typeof ActiveXObject + ' ' + typeof attachEvent + ' ' + "
                                         "typeof document.selection"))
               .toString(),
           QStringLiteral("undefined undefined undefined"));
}

void PageCompatibilityTest::pagesWithoutOldInterfacesLookTheSame_data() {
  QTest::addColumn<QString>("page");
  // Every page of the sample book, and every 40th page of the Python
  // documentation (python3-doc, a test package) when it is installed.
  for (const QString& page : AddFolder(QStringLiteral(QUIRE_SOURCE_DIR "/samples/site/book"),
                                       QStringLiteral("sample/"))) {
    // The row name is the served name, e.g. "book/sample/index.html".
    QTest::newRow(qPrintable(page)) << page;
  }
  const QString python = QStringLiteral("/usr/share/doc/python3-doc/html");
  // Without the documentation, only the sample book's rows remain.
  if (!QDir(python).exists()) return;
  const QStringList pages = AddFolder(python, QStringLiteral("python/"));
  // Takes indexes 0, 40, 80 and so on; 95 pages give three rows.
  for (qsizetype i = 0; i < pages.size(); i += 40) QTest::newRow(qPrintable(pages[i])) << pages[i];
}

void PageCompatibilityTest::pagesWithoutOldInterfacesLookTheSame() {
  QFETCH(QString, page);
  const std::string url = "eapp://" + page.toStdString();
  QWebEngineScriptCollection* scripts = profile_->Profile()->scripts();
  // A few of these pages draw a line of highlighted code a little
  // differently from one load to the next, script or not (seen three times
  // running on a loaded machine); a page the script changed would never
  // match, so five tries are allowed.
  bool alike = false;
  for (int attempt = 0; attempt < 5 && !alike; ++attempt) {
    const QImage with_script = Shot(url);
    QVERIFY(!with_script.isNull());
    // Removes every installed copy, so the second shot runs with no compatibility script at all.
    for (const QWebEngineScript& script :
         scripts->find(QString::fromLatin1(kPageCompatibilityScriptName))) {
      scripts->remove(script);
    }
    const QImage without_script = Shot(url);
    // Reinstalled before the comparison, so a failing attempt still leaves the profile as the
    // other tests expect.
    InstallPageCompatibility(*profile_->Profile());
    // Compares pixel by pixel; a page the script changes differs on every attempt, while a page
    // that is merely unsteady soon matches.
    alike = with_script == without_script;
  }
  QVERIFY(alike);
}

}  // namespace quire

int main(int argc, char** argv) {
  // Runs before QApplication is built, and so do the scheme registrations on the next line; main
  // keeps this order.
  quire::PrepareWebEngineEnvironment(quire::DisplayMode::kHeadless);
  quire::RegisterBrowserSchemes();
  QApplication app(argc, argv);
  quire::PageCompatibilityTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "PageCompatibilityTest.moc"
