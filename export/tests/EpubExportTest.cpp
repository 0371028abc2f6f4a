// Books made by the book writer, exported, and read back: the ZIP layout,
// the package and navigation documents and the pages parsed as XML, and
// epubcheck over every EPUB produced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>

#include "container/BookWriter.h"
#include "export/EpubExport.h"
#include "export/EpubZip.h"
#include "export/tests/EbookMeta.h"
#include "export/tests/EpubReading.h"
#include "export/tests/Epubcheck.h"
#include "picture/Picture.h"
#include "picture/tests/TestPictures.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::XmlDocument;

// A private temporary folder for one test, removed with everything in it when the object is
// destroyed.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "quire-epub-test.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    // Errors are ignored so that a failed cleanup cannot throw from the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Path("") gives the folder with a trailing separator. The ebook-meta runs use it as their
  // scratch folder.
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Builds a book executable from the files and writes it as book.exe in the folder. Each call in
// the same folder replaces the previous book, and a build error becomes an exception.
std::string WriteBook(const ScratchFolder& folder, const std::vector<StoredFile>& files,
                      const BookSettings& settings) {
  auto bytes = BuildBookExecutable(files, settings);
  if (!bytes.ok()) throw std::runtime_error(bytes.status().message());
  std::string path = folder.Path("book.exe");
  // The temporary stream is flushed and closed at the end of the statement, before the path is
  // returned.
  std::ofstream(path, std::ios::binary) << *bytes;
  return path;
}

// An exported EPUB, its entries by name.
struct Epub {
  // Entries in archive order, which ContainerLayout relies on to find the mimetype entry first.
  std::vector<testing::ZipItem> items;
  // The same entries by name; if a name repeats, the later entry's bytes win.
  std::map<std::string, std::string> files;
  std::string path;

  // An absent entry reads as one shared empty string, so callers can parse or compare it without
  // checking first.
  const std::string& File(const std::string& name) const {
    static const std::string kNone;
    const auto found = files.find(name);
    return found == files.end() ? kNone : found->second;
  }
};

Epub Export(const ScratchFolder& folder, const std::string& book, const std::string& name) {
  Epub epub;
  epub.path = folder.Path(name);
  EpubExportOptions options;
  // A fixed modification time makes repeated exports of the same book comparable.
  options.modified = "2024-05-06T07:08:09Z";
  const Status status = ExportEpub(book, epub.path, options);
  // A failed export throws with the exporter's message, so the test fails showing that message.
  if (!status.ok()) throw std::runtime_error(status.message());
  epub.items = testing::ReadZip(epub.path);
  for (const auto& item : epub.items) epub.files[item.name] = item.bytes;
  return epub;
}

// --- A book of old pages, covering the repairs ------------------------------

BookSettings OldBookSettings() {
  BookSettings settings;
  // The identifier test expects the book's UUID to be derived from this id.
  settings.BookId = "0011223344556677";
  // The title and holder name carry a code-page byte. The metadata and cover tests expect them
  // back in UTF-8.
  settings.Title = "Caf\xE9 stories";
  settings.HolderName =
      "Ann \xC9"
      "crivain";
  // Expands the <%author%> placeholder on the home page; PresentationBecomesCss reads the expanded
  // text.
  settings.PageVariables = {"author=Ann"};
  settings.HasSalesPage = true;
  settings.SalesPageText =
      "<html lang=fr><head><title>Buy it</title></head><body><p>Buy "
      "<a href=\"ebook:index.htm\">the book</a></body></html>";
  // Tab-separated bookmarks. The first two become the contents entries, and the web address
  // appears in none of them.
  settings.Bookmarks = {"eapp://book/chapter1.htm\tFirst chapter\t",
                        "ebook:chapter2.htm#part\tSecond, part two\t",
                        "http://example.org/\tThe web site\t*"};
  settings.AboutIcon = testing::Ico32();
  return settings;
}

std::vector<StoredFile> OldBookFiles() {
  // Each page exercises repairs that a later test checks. index.htm has presentational markup, a
  // declared code page and links of every kind: a present and a missing fragment, an absent page,
  // non-page files, ebook: commands, a web address with a space, same-page fragments and a
  // picture. It also has duplicate ids and dangling id references. chapter1.htm has plug-in
  // objects, a block inside an inline element, a stray p in ul and a script. chapter2.htm is a
  // frameset, and left.htm holds SVG.
  return {
      {"book/index.htm",
       "<HTML LANG=fr><HEAD><TITLE>Accueil</TITLE>"
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1252\"></HEAD>"
       "<BODY BGCOLOR=#FFFFCC TEXT=navy LINK=red>"
       "<CENTER><FONT FACE=Arial SIZE=4 COLOR=red>Caf\xE9 <%author%></FONT></CENTER>"
       "<P>First<P>Second <A HREF=\"chapter1.htm#intro\">intro</A> "
       "<A HREF=\"chapter1.htm#missing\">missing</A> <A HREF=gone.htm>gone</A> "
       "<A HREF=\"script.py\">source</A> <A HREF=\"data.bin\">binary</A> "
       "<a href=\"ebook:next\">next</a> <a href=\"ebook:exit\">exit</a> "
       "<a href=\"eapp://book/extra.htm\">extra</a> <a href=\"http://example.org/a b\">web</a> "
       "<a href=\"#dup\">top</a> <a href=\"#nowhere\">here</a> "
       "<a href=\"pics/logo.bmp\">picture</a>"
       "<TABLE BORDER=1 WIDTH=80% CELLPADDING=4><TR><TD ALIGN=center BGCOLOR=silver NOWRAP>cell"
       "</TABLE>"
       "<IMG SRC=\"pics/logo.bmp\" WIDTH=32 HEIGHT=32 BORDER=0 ALT=\"logo\">"
       "<IMG SRC=\"pics/dot.gif\" ALT=\"dot\"><IMG SRC=\"missing.gif\" ALT=\"lost picture\">"
       "<p id=dup>one</p><p id=dup>two</p><label for=nowhere>x</label>"
       "<span aria-labelledby=\"dup nowhere\">y</span><noscript>enable scripts</noscript>"
       "</BODY></HTML>",
       "*", "*", ""},
      {"book/chapter1.htm",
       "<html><head><title>Chapter one</title><link rel=stylesheet href=\"style.css\"></head>"
       "<body><h1 id=intro>Intro</h1>"
       "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\">"
       "<param name=movie value=\"movie.swf\"><embed src=\"movie.swf\"></object>"
       "<object data=\"intro.swf\" type=\"application/x-shockwave-flash\">"
       "<p>The intro movie shows a river.</p></object>"
       "<span class=box><div>block in inline</div></span><ul><p>stray</ul>"
       "<a href=\"ebook:back\">back</a> <a href=\"ebook:home\">home</a>"
       "<script>var x = 1 < 2 && true;</script></body></html>",
       "*", "*", ""},
      {"book/chapter2.htm",
       "<html><head><title>Frames</title></head><frameset cols=\"50%,50%\">"
       "<frame src=\"left.htm\"><frame src=\"right.htm\"><noframes>no frames</noframes>"
       "</frameset></html>",
       "*", "*", ""},
      {"book/left.htm",
       "<p id=part>Left <svg width=10 height=10 viewBox=\"0 0 10 10\"><circle cx=5 cy=5 r=4 />"
       "</svg>",
       "*", "", ""},
      {"book/right.htm", "<p>Right", "*", "", ""},
      {"book/extra.htm", "<title>Extra</title><p>Only linked", "*", "", ""},
      {"book/orphan.htm", "<p>Never linked", "*", "", ""},
      {"book/notes.txt", "Notes \xE9 <tag> & more", "*", "*", ""},
      {"book/style.css",
       "body { background: url(pics/logo.bmp) } h1 { background: url(\"gone.png\") }", "", "", ""},
      {"book/pics/logo.bmp", testing::Bmp24(), "", "", ""},
      {"book/pics/dot.gif", testing::TinyGif(), "", "", ""},
      {"book/script.py", "print('hi') # <b>\n", "", "", ""},
      {"book/data.bin", std::string("\0\1\2", 3), "", "", ""},
      {"book/movie.swf", "FWS\x09", "", "", ""},
      {"book/intro.swf", "FWS\x09", "", "", ""},
  };
}

// The old book is built and exported once for all its tests. Every test reads the same shared
// Epub.
class OldBookExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Raw pointers because the shared state must outlive each test. TearDownTestSuite deletes the
    // Epub first and then the folder, which also removes the files.
    folder_ = new ScratchFolder();
    epub_ = new Epub(
        Export(*folder_, WriteBook(*folder_, OldBookFiles(), OldBookSettings()), "old.epub"));
  }
  static void TearDownTestSuite() {
    delete epub_;
    delete folder_;
  }
  // Parses one archive entry as XML. An absent entry parses from the empty string.
  static XmlDocument Document(const std::string& name) { return XmlDocument(epub_->File(name)); }

  static ScratchFolder* folder_;
  static Epub* epub_;
};
ScratchFolder* OldBookExportTest::folder_ = nullptr;
Epub* OldBookExportTest::epub_ = nullptr;

TEST_F(OldBookExportTest, ContainerLayout) {
  ASSERT_FALSE(epub_->items.empty());
  const testing::ZipItem& first = epub_->items.front();
  EXPECT_EQ(first.name, "mimetype");
  EXPECT_EQ(first.bytes, "application/epub+zip");
  // The mimetype entry must come first, stored uncompressed and without an extra field, so that
  // its bytes sit at a known place in the file.
  EXPECT_EQ(first.method, 0u) << "the mimetype entry must be stored";
  EXPECT_EQ(first.extra_size, 0u);
  const XmlDocument container = Document("META-INF/container.xml");
  // The package's path is read from the container rather than assumed.
  const std::string package = container.Value("//ocf:rootfile/@full-path");
  EXPECT_EQ(container.Value("//ocf:rootfile/@media-type"), "application/oebps-package+xml");
  ASSERT_FALSE(epub_->File(package).empty());
  // Every stored file is in the package, the pictures converted to PNG.
  for (const char* name : {"book/index.xhtml", "book/___sales___.xhtml", "book/orphan.xhtml",
                           "book/notes.xhtml", "book/pics/logo.png", "book/pics/dot.gif",
                           "book/script.py", "book/data.bin", "book/movie.swf"}) {
    // Pages become .xhtml (text files too), the sales page gets a name of its own and the unlinked
    // page is still packaged. BMP pictures become PNG while the GIF is copied unchanged.
    EXPECT_TRUE(epub_->files.count(name)) << name;
  }
  EXPECT_FALSE(epub_->files.count("book/pics/logo.bmp"));
  // Bytes 1 to 3 of a PNG file spell its signature.
  EXPECT_EQ(epub_->File("book/pics/logo.png").substr(1, 3), "PNG");
  EXPECT_EQ(epub_->File("book/pics/dot.gif"), testing::TinyGif());
}

TEST_F(OldBookExportTest, PackageMetadataManifestAndSpine) {
  const XmlDocument opf = Document("package.opf");
  const std::string identifier = opf.Value("//dc:identifier");
  // The identifier is fixed by the BookId, so the same book always exports with the same
  // identifier.
  EXPECT_EQ(identifier, "urn:uuid:" + BookUuid("0011223344556677"));
  // The pattern requires version nibble 8 and the RFC variant bits.
  EXPECT_TRUE(
      std::regex_match(identifier, std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-"
                                              "[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(opf.Value("//opf:package/@unique-identifier"), opf.Value("//dc:identifier/@id"));
  EXPECT_EQ(opf.Value("//dc:title"), "Caf\xC3\xA9 stories");
  EXPECT_EQ(opf.Value("//dc:creator"),
            "Ann \xC3\x89"
            "crivain");
  EXPECT_EQ(opf.Value("//dc:rights"),
            "Ann \xC3\x89"
            "crivain");
  // The sales page opens the reading order, so its lang attribute decides the book's language.
  EXPECT_EQ(opf.Value("//dc:language"), "fr");  // the home page (the sales page) says so
  EXPECT_EQ(opf.Value("//opf:meta[@property='dcterms:modified']"), "2024-05-06T07:08:09Z");

  auto media_type = [&](const std::string& href) {
    return opf.Value("//opf:item[@href='" + href + "']/@media-type");
  };
  auto properties = [&](const std::string& href) {
    return opf.Value("//opf:item[@href='" + href + "']/@properties");
  };
  EXPECT_EQ(media_type("book/index.xhtml"), "application/xhtml+xml");
  EXPECT_EQ(media_type("book/notes.xhtml"), "application/xhtml+xml");
  EXPECT_EQ(media_type("book/pics/logo.png"), "image/png");
  EXPECT_EQ(media_type("book/style.css"), "text/css");
  EXPECT_EQ(media_type("book/movie.swf"), "application/x-shockwave-flash");
  // chapter1 holds a script and left holds SVG, so the writer's flags reach the manifest as
  // properties.
  EXPECT_EQ(properties("book/chapter1.xhtml"), "scripted");
  EXPECT_EQ(properties("book/left.xhtml"), "svg");
  EXPECT_EQ(properties("nav.xhtml"), "nav");
  // The About icon is too small to be the cover image: the cover page
  // shows it.
  EXPECT_EQ(media_type("cover.png"), "image/png");
  EXPECT_EQ(properties("cover.png"), "");
  // With no cover image the package has no cover meta element, so readers find nothing to stretch.
  EXPECT_EQ(opf.Value("count(//opf:meta[@name='cover'])"), "0");
  EXPECT_EQ(media_type("book/orphan.xhtml"), "application/xhtml+xml");

  // The spine: the cover page, the contents outside the reading order, the
  // sales page, the sequence (frames after their frameset), then what is
  // only linked; the unlinked page is left out.
  std::vector<std::string> spine;
  // Each spine entry is written as its href, with a marker when linear="no", so the whole order is
  // compared in one assertion.
  for (const std::string& idref : opf.All("//opf:itemref/@idref")) {
    const std::string href = opf.Value("//opf:item[@id='" + idref + "']/@href");
    const std::string linear = opf.Value("//opf:itemref[@idref='" + idref + "']/@linear");
    spine.push_back(href + (linear == "no" ? " (not linear)" : ""));
  }
  EXPECT_THAT(spine,
              ElementsAre("cover.xhtml", "nav.xhtml (not linear)", "book/___sales___.xhtml",
                          "book/index.xhtml", "book/chapter1.xhtml", "book/chapter2.xhtml",
                          "book/left.xhtml", "book/right.xhtml", "book/notes.xhtml",
                          "book/extra.xhtml (not linear)", "book/pics/logo.bmp.xhtml (not linear)",
                          "book/script.py.xhtml (not linear)"));
}

TEST_F(OldBookExportTest, TableOfContentsFromBookmarks) {
  const XmlDocument nav = Document("nav.xhtml");
  // Only bookmarks that lead into the book are listed; the web site's bookmark is not.
  EXPECT_THAT(nav.All("//h:nav[@epub:type='toc']//h:a"),
              ElementsAre("First chapter", "Second, part two"));
  // The fragment goes: the frameset page has no element "part".
  EXPECT_THAT(nav.All("//h:nav[@epub:type='toc']//h:a/@href"),
              ElementsAre("book/chapter1.xhtml", "book/chapter2.xhtml"));
}

// The cover page shows the title, the holder's name and the icon at its
// own size; the landmarks lead to it, to the contents and to the start of
// the reading order; the guide names it for older reading systems.
TEST_F(OldBookExportTest, CoverPageAndLandmarks) {
  // The cover page is a generated document, so it carries the book's language.
  const XmlDocument cover = Document("cover.xhtml");
  EXPECT_EQ(cover.Value("/h:html/@xml:lang"), "fr");
  EXPECT_EQ(cover.Value("//h:title"), "Caf\xC3\xA9 stories");
  EXPECT_EQ(cover.Value("//h:section[@epub:type='cover']/h:h1"), "Caf\xC3\xA9 stories");
  EXPECT_EQ(cover.Value("//h:section/h:p"),
            "Ann \xC3\x89"
            "crivain");
  EXPECT_EQ(cover.Value("//h:img/@src"), "cover.png");
  // The cover picture is written at the icon's own size, matching the size expected in the
  // cover-image case table.
  EXPECT_EQ(cover.Value("//h:img/@width"), "2");
  EXPECT_EQ(cover.Value("//h:img/@height"), "2");
  EXPECT_EQ(epub_->File("cover.png").substr(1, 3), "PNG");

  const XmlDocument nav = Document("nav.xhtml");
  const std::string landmarks = "//h:nav[@epub:type='landmarks']//h:a";
  // bodymatter points to the sales page, which starts the linear reading order in this book.
  EXPECT_THAT(nav.All(landmarks + "/@epub:type"), ElementsAre("cover", "toc", "bodymatter"));
  EXPECT_THAT(nav.All(landmarks + "/@href"),
              ElementsAre("cover.xhtml", "#toc", "book/___sales___.xhtml"));
  // The landmarks are hidden from the reading view.
  EXPECT_EQ(nav.Value("//h:nav[@epub:type='landmarks']/@hidden"), "hidden");
  const XmlDocument opf = Document("package.opf");
  EXPECT_EQ(opf.Value("//opf:guide/opf:reference[@type='cover']/@href"), "cover.xhtml");
}

TEST_F(OldBookExportTest, PresentationBecomesCss) {
  const XmlDocument page = Document("book/index.xhtml");
  EXPECT_EQ(page.Value("/h:html/@lang"), "fr");
  EXPECT_EQ(page.Value("//h:title"), "Accueil");
  // BGCOLOR and TEXT become body style, and LINK becomes an a:link rule in a head style element.
  EXPECT_THAT(page.Value("//h:body/@style"), HasSubstr("background-color:#FFFFCC"));
  EXPECT_THAT(page.Value("//h:body/@style"), HasSubstr("color:navy"));
  EXPECT_THAT(page.Value("//h:head/h:style"), HasSubstr("a:link{color:red}"));
  // font and center are replaced: center becomes a centred div, and font a span holding its face,
  // colour and size.
  EXPECT_EQ(page.Value("count(//h:font)"), "0");
  EXPECT_EQ(page.Value("count(//h:center)"), "0");
  EXPECT_THAT(page.Value("//h:div[h:span]/@style"), HasSubstr("text-align:center"));
  const std::string font = page.Value("//h:div/h:span/@style");
  EXPECT_THAT(font, HasSubstr("font-family:Arial"));
  EXPECT_THAT(font, HasSubstr("color:red"));
  // SIZE=4 maps to the CSS keyword large.
  EXPECT_THAT(font, HasSubstr("font-size:large"));
  // The declared code page is read and the page variable expanded.
  EXPECT_EQ(page.Value("//h:div/h:span"), "Caf\xC3\xA9 Ann");
  // Table and cell attributes become declarations. BORDER=1 gives a solid 1px border and
  // CELLPADDING goes on each cell as padding.
  const std::string table = page.Value("//h:table/@style");
  EXPECT_THAT(table, HasSubstr("width:80%"));
  EXPECT_THAT(table, HasSubstr("border:1px solid"));
  const std::string cell = page.Value("//h:td/@style");
  for (const char* part :
       {"text-align:center", "background-color:silver", "white-space:nowrap", "padding:4px"}) {
    EXPECT_THAT(cell, HasSubstr(part));
  }
  // The row stays a direct child of table, so no tbody is inserted.
  EXPECT_EQ(page.Value("count(//h:table/h:tr)"), "1");
  EXPECT_EQ(page.Value("//h:img[@alt='logo']/@width"), "32");
  // The image keeps its width attribute while BORDER=0 becomes style.
  EXPECT_THAT(page.Value("//h:img[@alt='logo']/@style"), HasSubstr("border:0"));
}

TEST_F(OldBookExportTest, LinksAreRewritten) {
  const XmlDocument page = Document("book/index.xhtml");
  auto href = [&](const std::string& text) { return page.Value("//h:a[.='" + text + "']/@href"); };
  EXPECT_EQ(href("intro"), "chapter1.xhtml#intro");
  EXPECT_EQ(href("missing"), "chapter1.xhtml") << "a fragment the target lacks goes";
  EXPECT_EQ(href("source"), "script.py.xhtml");
  EXPECT_EQ(href("next"), "chapter1.xhtml");
  EXPECT_EQ(href("extra"), "extra.xhtml");
  EXPECT_EQ(href("web"), "http://example.org/a%20b");
  EXPECT_EQ(href("top"), "#dup");
  EXPECT_EQ(href("here"), "index.xhtml");
  EXPECT_EQ(href("picture"), "pics/logo.bmp.xhtml");
  EXPECT_EQ(XmlDocument(epub_->File("book/pics/logo.bmp.xhtml")).Value("//h:img/@src"), "logo.png");
  // Links without a target keep their text only.
  for (const char* text : {"gone", "binary", "exit"}) {
    // These links have no target, so StartHtml writes a span holding their text.
    SCOPED_TRACE(text);
    EXPECT_EQ(page.Value("count(//h:a[.='" + std::string(text) + "'])"), "0");
    EXPECT_EQ(page.Value("count(//h:span[.='" + std::string(text) + "'])"), "1");
  }
  EXPECT_EQ(page.Value("//h:img[@alt='logo']/@src"), "pics/logo.png");
  EXPECT_EQ(page.Value("//h:img[@alt='dot']/@src"), "pics/dot.gif");
  // The missing picture leaves only its alt text, as StartHtml writes it.
  EXPECT_EQ(page.Value("count(//h:img[@alt='lost picture'])"), "0");
  EXPECT_THAT(page.Value("//h:body"), HasSubstr("lost picture"));

  const XmlDocument chapter = Document("book/chapter1.xhtml");
  // ebook:back leads to the page before, and ebook:home to the sales page.
  EXPECT_EQ(chapter.Value("//h:a[.='back']/@href"), "index.xhtml");
  EXPECT_EQ(chapter.Value("//h:a[.='home']/@href"), "___sales___.xhtml");
  EXPECT_EQ(chapter.Value("//h:link/@href"), "style.css");
  const XmlDocument sales = Document("book/___sales___.xhtml");
  EXPECT_EQ(sales.Value("//h:a/@href"), "index.xhtml");

  const std::string css = epub_->File("book/style.css");
  // url() in style sheets is rewritten in quoted form, and a reference to an absent file is
  // removed.
  EXPECT_THAT(css, HasSubstr("url(\"pics/logo.png\")"));
  EXPECT_THAT(css, Not(HasSubstr("gone.png")));

  const XmlDocument view = Document("book/script.py.xhtml");
  // A source file's view holds its text verbatim in a pre element, markup characters included.
  EXPECT_EQ(view.Value("//h:pre"), "print('hi') # <b>\n");
}

TEST_F(OldBookExportTest, ValidityRepairs) {
  const XmlDocument page = Document("book/index.xhtml");
  // The second duplicate id is renamed with a -2 suffix.
  EXPECT_EQ(page.Value("count(//*[@id='dup'])"), "1");
  EXPECT_EQ(page.Value("//*[@id='dup-2']"), "two");
  // Id references are filtered against the page's ids, as WriteAttributes does. for loses its only
  // token, and aria-labelledby keeps dup.
  EXPECT_EQ(page.Value("count(//h:label/@for)"), "0");
  EXPECT_EQ(page.Value("//h:span[.='y']/@aria-labelledby"), "dup");
  // What the page shows without scripts stays, as plain content.
  EXPECT_EQ(page.Value("count(//h:noscript)"), "0");
  // noscript is unwrapped and its content kept.
  EXPECT_THAT(page.Value("//h:body"), HasSubstr("enable scripts"));

  const XmlDocument chapter = Document("book/chapter1.xhtml");
  // The plug-in elements are gone. An embedded movie becomes a note span naming the file, and an
  // object's fallback paragraph is kept.
  EXPECT_EQ(chapter.Value("count(//h:object|//h:embed|//h:param)"), "0");
  EXPECT_EQ(chapter.Value("//h:span[@class='quire-movie']"), "[Flash movie: movie.swf]");
  EXPECT_EQ(chapter.Value("//h:p[contains(., 'river')]"), "The intro movie shows a river.");
  // The span that held a block is turned into a div, and the stray p is wrapped in an li.
  EXPECT_EQ(chapter.Value("//h:div[@class='box']"), "block in inline");
  EXPECT_EQ(chapter.Value("//h:ul/h:li/h:p"), "stray");
  // The script's < and & are escaped in the XHTML and read back unchanged.
  EXPECT_EQ(chapter.Value("//h:script"), "var x = 1 < 2 && true;");

  const XmlDocument frameset = Document("book/chapter2.xhtml");
  // The frameset becomes the generated frame list, without the noframes text.
  EXPECT_THAT(frameset.All("//h:body//h:a/@href"), ElementsAre("left.xhtml", "right.xhtml"));
  EXPECT_THAT(frameset.Value("//h:body"), Not(HasSubstr("no frames")));

  const XmlDocument left = Document("book/left.xhtml");
  // SVG attribute case is restored and the element is written in SVG's namespace.
  EXPECT_EQ(left.Value("//svg:svg/@viewBox"), "0 0 10 10");
  EXPECT_EQ(left.Value("count(//svg:svg/svg:circle)"), "1");

  const XmlDocument notes = Document("book/notes.xhtml");
  // A text file becomes a pre page, its code-page byte decoded and its markup characters escaped.
  EXPECT_EQ(notes.Value("//h:pre"), "Notes \xC3\xA9 <tag> & more");
}

TEST_F(OldBookExportTest, EpubcheckAcceptsIt) {
  const testing::EpubcheckResult check = testing::RunEpubcheck(epub_->path);
  // A missing epubcheck fails the test rather than skipping it.
  ASSERT_TRUE(check.ran) << "epubcheck did not run (scripts/install-deps test):\n" << check.output;
  EXPECT_TRUE(check.Clean()) << check.output;
}

// --- A plain book: contents from the sequence, and the edges --------------

TEST(EpubExportTest, BookWithoutBookmarksListsItsSequence) {
  // No page declares a language, and the system has none either.
  setenv("LANG", "C", 1);
  // With LC_ALL and LC_MESSAGES removed, LANG=C alone decides the system language, which yields
  // "und".
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  ScratchFolder folder;
  BookSettings settings;
  settings.BookId = "PLAIN";
  // a and b form the contents sequence and c is only linked from b. d is neither, so it is left
  // out of the spine.
  const std::string book =
      WriteBook(folder,
                {{"book/a.html", "<title>Alpha</title><p>a", "", "*", ""},
                 {"book/b.html", "<title>Beta</title><p>b <a href='c.html'>c</a>", "", "*", ""},
                 {"book/c.html", "<title>Gamma</title><p>c", "", "", ""},
                 {"book/d.html", "<title>Delta</title><p>d", "", "", ""}},
                settings);
  const Epub first = Export(folder, book, "first.epub");
  // The book is exported twice to check that the identifier does not change between runs.
  const Epub second = Export(folder, book, "second.epub");
  const XmlDocument nav(first.File("nav.xhtml"));
  EXPECT_THAT(nav.All("//h:nav[@epub:type='toc']//h:a"), ElementsAre("Alpha", "Beta"));
  const XmlDocument opf(first.File("package.opf"));
  EXPECT_EQ(opf.Value("//dc:language"), "und");
  EXPECT_EQ(opf.Value("//dc:title"), "Alpha") << "no Title: the home page's title";
  EXPECT_EQ(opf.Value("//dc:identifier"),
            XmlDocument(second.File("package.opf")).Value("//dc:identifier"));
  // A different BookId must give a different identifier.
  EXPECT_NE(opf.Value("//dc:identifier"), "urn:uuid:" + BookUuid("OTHER"));
  // The cover page, the contents (not linear), a, b, and c (not linear).
  EXPECT_EQ(opf.Value("count(//opf:itemref)"), "5");
  EXPECT_THAT(opf.All("//opf:itemref[@linear='no']/@idref"),
              ElementsAre("nav", opf.Value("//opf:item[@href='book/c.xhtml']/@id")));

  const testing::EpubcheckResult check = testing::RunEpubcheck(first.path);
  ASSERT_TRUE(check.ran) << check.output;
  EXPECT_TRUE(check.Clean()) << check.output;
}

// The book's language is the one its pages declare most (on <html> or in
// a content-language meta element), and every generated document carries
// it; a book that declares none takes the system's, with a note.
TEST(EpubExportTest, LanguageComesFromThePagesAndReachesEveryDocument) {
  ScratchFolder folder;
  BookSettings settings;
  settings.BookId = "LANGUAGE";
  // en is declared twice (by lang and by xml:lang) and de once, by the first entry of a
  // content-language meta element. The book therefore takes en, and no note is given.
  const std::string book = WriteBook(
      folder,
      {{"book/index.htm", "<p>home <a href='notes.txt'>notes</a> <a href='tool.py'>tool</a>", "",
        "*", ""},
       {"book/a.htm", "<html lang=en><p>a", "", "*", ""},
       {"book/b.htm", "<html xml:lang=en><p>b", "", "*", ""},
       {"book/c.htm", "<meta http-equiv=Content-Language content='de, en'><p>c", "", "*", ""},
       {"book/notes.txt", "notes", "", "*", ""},
       {"book/tool.py", "print()", "", "", ""}},
      settings);
  std::vector<std::string> notes;
  EpubExportOptions options;
  options.modified = "2024-05-06T07:08:09Z";
  options.note = [&](const std::string& note) { notes.push_back(note); };
  const std::string out = folder.Path("language.epub");
  ASSERT_TRUE(ExportEpub(book, out, options).ok());
  std::map<std::string, std::string> files;
  for (const auto& item : testing::ReadZip(out)) files[item.name] = item.bytes;
  EXPECT_EQ(XmlDocument(files["package.opf"]).Value("//dc:language"), "en");
  EXPECT_TRUE(notes.empty());
  // Generated documents (the contents, a text file's page and a source file's view) all carry the
  // book's language.
  for (const char* name : {"nav.xhtml", "book/notes.xhtml", "book/tool.py.xhtml"}) {
    SCOPED_TRACE(name);
    const XmlDocument document(files[name]);
    EXPECT_EQ(document.Value("/h:html/@lang"), "en");
    EXPECT_EQ(document.Value("/h:html/@xml:lang"), "en");
  }
  // A page that declares a language keeps its own, the first listed.
  EXPECT_EQ(XmlDocument(files["book/c.xhtml"]).Value("/h:html/@lang"), "de");
  const testing::EpubcheckResult check = testing::RunEpubcheck(out);
  ASSERT_TRUE(check.ran) << check.output;
  EXPECT_TRUE(check.Clean()) << check.output;

  // A second book without any language replaces book.exe, and its export overwrites the same
  // output.
  const std::string plain =
      WriteBook(folder, {{"book/index.htm", "<p>no language", "", "*", ""}}, settings);
  // With only LANG set, de_DE.UTF-8 becomes de-DE, and exactly one note reports the fallback.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "de_DE.UTF-8", 1);
  notes.clear();
  ASSERT_TRUE(ExportEpub(plain, out, options).ok());
  files.clear();
  for (const auto& item : testing::ReadZip(out)) files[item.name] = item.bytes;
  EXPECT_EQ(XmlDocument(files["package.opf"]).Value("//dc:language"), "de-DE");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_THAT(notes[0], HasSubstr("de-DE"));
}

// A width x height BMP file of one colour, 24 bits a pixel.
std::string PlainBmp(int width, int height) {
  // Each BMP row is padded to a multiple of four bytes. Example: width 2 gives 6 bytes, rounded up
  // to 8, while width 300 gives 900 bytes, already a multiple.
  const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  return testing::BmpFile(testing::InfoHeader(width, height, 24),
                          std::string(row * static_cast<std::size_t>(height), '\x60'));
}

// A picture becomes the EPUB's cover image only when it is tall enough to
// fill a page (400 pixels): the tallest of the splash and header pictures.
// Otherwise the cover page draws the About icon at its own size, and the
// package names no cover image that readers would stretch.
TEST(EpubExportTest, CoverImageOnlyWhenTallEnough) {
  // One row of the cover-image table. A zero height means that picture is not set.
  struct Case {
    const char* why;
    int splash_width, splash_height;  // 0: none
    int header_width, header_height;
    int cover_width, cover_height;  // the picture on the cover page
    bool cover_image;
    // Only two rows run epubcheck: one with a cover image and one without.
    bool epubcheck;  // epubcheck takes seconds: once for each form of cover
  };
  // 450 meets the 400-pixel threshold and 399 misses it. In the last row the 500-high header
  // outweighs the 420-high splash.
  const Case kCases[] = {
      {"only the About icon", 0, 0, 0, 0, 2, 2, false, true},
      {"a splash picture 450 high", 300, 450, 96, 40, 300, 450, true, true},
      {"a splash picture 399 high", 600, 399, 0, 0, 2, 2, false, false},
      {"a header picture taller than the splash", 300, 420, 200, 500, 200, 500, true, false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    ScratchFolder folder;
    BookSettings settings;
    settings.BookId = "COVER";
    settings.Title = "Tall";
    settings.AboutIcon = testing::Ico32();
    // A splash picture counts only with both ShowIntro and IntroIsPicture set.
    if (row.splash_height > 0) {
      settings.ShowIntro = settings.IntroIsPicture = true;
      settings.SplashPicture = PlainBmp(row.splash_width, row.splash_height);
    }
    if (row.header_height > 0) {
      settings.ShowHeaderPicture = true;
      settings.HeaderPicture = PlainBmp(row.header_width, row.header_height);
    }
    const Epub epub = Export(
        folder, WriteBook(folder, {{"index.htm", "<p>home", "", "*", ""}}, settings), "c.epub");
    // The cover.png size shows which picture was chosen: the icon, the splash or the header.
    const Result<picture::RgbaImage> png = picture::DecodePng(epub.File("cover.png"));
    ASSERT_TRUE(png.ok()) << png.status().message();
    EXPECT_EQ(png->width, row.cover_width);
    EXPECT_EQ(png->height, row.cover_height);
    const XmlDocument opf(epub.File("package.opf"));
    const XmlDocument cover(epub.File("cover.xhtml"));
    EXPECT_EQ(cover.Value("//h:h1"), "Tall");
    // With a cover image, the manifest property, the older cover meta element and the page's image
    // class all point at it, and no fixed size is written.
    if (row.cover_image) {
      EXPECT_EQ(opf.Value("//opf:item[@href='cover.png']/@properties"), "cover-image");
      EXPECT_EQ(opf.Value("//opf:meta[@name='cover']/@content"),
                opf.Value("//opf:item[@href='cover.png']/@id"));
      EXPECT_EQ(cover.Value("//h:img/@class"), "cover-image");
      EXPECT_EQ(cover.Value("count(//h:img/@width)"), "0");
    } else {
      EXPECT_EQ(opf.Value("count(//opf:item[@properties='cover-image'])"), "0");
      EXPECT_EQ(opf.Value("count(//opf:meta[@name='cover'])"), "0");
      // Without a cover image, the page draws the picture at its own size.
      EXPECT_EQ(cover.Value("//h:img/@width"), std::to_string(row.cover_width));
      EXPECT_EQ(cover.Value("//h:img/@height"), std::to_string(row.cover_height));
    }
    if (!row.epubcheck) continue;
    const testing::EpubcheckResult check = testing::RunEpubcheck(epub.path);
    ASSERT_TRUE(check.ran) << check.output;
    EXPECT_TRUE(check.Clean()) << check.output;
  }
}

// The accessibility metadata says what the book holds: pictures make it
// visual, text alone suffices only when every picture has alt text, and
// sound, video or a picture that may move make its hazards unknown. (The
// old book's and the sample's tests have epubcheck read the metadata.)
TEST(EpubExportTest, AccessibilityMetadataSaysWhatTheBookHolds) {
  // The looping extension goes after the header and the colour table.
  const std::string moving_gif = testing::TinyGif().substr(0, 19) +
                                 std::string("!\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19) +
                                 testing::TinyGif().substr(19);
  // One row of expectations. The vectors are compared in the order the meta elements appear in the
  // package.
  struct Case {
    const char* why;
    std::vector<StoredFile> files;
    std::vector<std::string> access_modes;
    std::vector<std::string> sufficient;
    std::vector<std::string> features;
    std::string hazard;
    std::string summary;  // a part of it
  };
  // The cases cover text alone, alt text on every picture (an empty alt counts), one picture
  // without alt, and a picture reached only by a link. That last picture's generated page has no
  // alt text, so it counts as 1 of 1. Hazards become unknown for a picture that may move and for a
  // sound file stored in the book, even an unreferenced one. Scripts and a movie note leave the
  // hazard at none.
  const Case kCases[] = {
      {"text only",
       {{"index.htm", "<p>text", "", "*", ""}},
       {"textual"},
       {"textual"},
       {"tableOfContents"},
       "none",
       "The pages show no pictures."},
      {"every picture with alt text",
       {{"index.htm", "<p><img src=dot.gif alt=Dot><img src=dot.gif alt=''>", "", "*", ""},
        {"dot.gif", testing::TinyGif(), "", "", ""}},
       {"textual", "visual"},
       {"textual", "textual,visual"},
       {"tableOfContents", "alternativeText"},
       "none",
       "Every picture has a text alternative."},
      {"a picture without alt text",
       {{"index.htm", "<p><img src=dot.gif alt=Dot><img src=dot.gif>", "", "*", ""},
        {"dot.gif", testing::TinyGif(), "", "", ""}},
       {"textual", "visual"},
       {"textual,visual"},
       {"tableOfContents"},
       "none",
       "1 of 2 pictures have no text alternative."},
      {"a picture shown on a page of its own",
       {{"index.htm", "<p><a href=dot.gif>the dot</a>", "", "*", ""},
        {"dot.gif", testing::TinyGif(), "", "", ""}},
       {"textual", "visual"},
       {"textual,visual"},
       {"tableOfContents"},
       "none",
       "1 of 1 pictures have no text alternative."},
      {"a picture that may move",
       {{"index.htm", "<p><img src=moving.gif alt=Wheel>", "", "*", ""},
        {"moving.gif", moving_gif, "", "", ""}},
       {"textual", "visual"},
       {"textual", "textual,visual"},
       {"tableOfContents", "alternativeText"},
       "unknown",
       "hazards are not known"},
      {"a sound",
       {{"index.htm", "<p>text", "", "*", ""}, {"song.mp3", "ID3", "", "", ""}},
       {"textual"},
       {"textual"},
       {"tableOfContents"},
       "unknown",
       "sound, video or moving pictures"},
      {"scripts and a Flash movie",
       {{"index.htm", "<p onclick='f()'>text <embed src=m.swf>", "", "*", ""},
        {"m.swf", "FWS\x09", "", "", ""}},
       {"textual"},
       {"textual"},
       {"tableOfContents"},
       "none",
       "Flash movies are replaced by a note naming them. Some pages use scripts"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    ScratchFolder folder;
    BookSettings settings;
    settings.BookId = "ACCESS";
    // Each row exports into a fresh folder, so no book or EPUB carries over between rows.
    const Epub epub = Export(folder, WriteBook(folder, row.files, settings), "a.epub");
    const XmlDocument opf(epub.File("package.opf"));
    const auto values = [&](const std::string& property) {
      return opf.All("//opf:meta[@property='schema:" + property + "']");
    };
    EXPECT_EQ(values("accessMode"), row.access_modes);
    EXPECT_EQ(values("accessModeSufficient"), row.sufficient);
    EXPECT_EQ(values("accessibilityFeature"), row.features);
    // Exactly one hazard value is expected in each case.
    EXPECT_THAT(values("accessibilityHazard"), ElementsAre(row.hazard));
    ASSERT_EQ(values("accessibilitySummary").size(), 1u);
    EXPECT_THAT(values("accessibilitySummary")[0], HasSubstr(row.summary));
  }
}

// calibre's ebook-meta, as a reading program would, finds the title, the
// author, the language and the cover image (the same picture) of an EPUB.
TEST(EpubExportTest, CalibreReadsTitleAuthorLanguageAndCover) {
  // Without ebook-meta installed the test is skipped rather than failed.
  if (!testing::EbookMetaInstalled()) GTEST_SKIP() << "calibre's ebook-meta is not installed";
  ScratchFolder folder;
  BookSettings settings;
  settings.BookId = "CALIBRE";
  settings.Title = "Caf\xE9 stories";
  settings.HolderName = "Ann Writer";
  settings.ShowIntro = settings.IntroIsPicture = true;
  // A 450-high splash picture is tall enough to be the cover image.
  settings.SplashPicture = PlainBmp(300, 450);
  const Epub epub = Export(
      folder, WriteBook(folder, {{"index.htm", "<html lang=fr><p>Bonjour", "", "*", ""}}, settings),
      "calibre.epub");
  const std::string cover = folder.Path("cover-out.png");
  // The scratch path ends with a separator, and ebook-meta's settings and temporary files go below
  // it.
  const testing::EbookMetaResult meta = testing::RunEbookMeta(epub.path, cover, folder.Path(""));
  ASSERT_TRUE(meta.ran) << meta.output;
  EXPECT_EQ(meta.fields.at("Title"), "Caf\xC3\xA9 stories");
  EXPECT_EQ(meta.fields.at("Author(s)"), "Ann Writer");
  ASSERT_TRUE(meta.fields.count("Languages")) << meta.output;
  // The page's two-letter fr is reported in its three-letter form.
  EXPECT_EQ(meta.fields.at("Languages"), "fra");
  std::ifstream in(cover, std::ios::binary);
  // The cover ebook-meta extracts must be the very bytes of cover.png.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), epub.File("cover.png"))
      << meta.output;
}

// The sample book (samples/): epubcheck finds nothing at all, the cover
// page shows its title, holder and 32-pixel icon, and calibre draws that
// page as the cover and reads the title, author and language.
TEST(EpubExportTest, SampleBookExportsWithoutWarnings) {
  const std::string sample = std::string(QUIRE_BINARY_DIR) + "/samples/sample-book.exe";
  // The sample book is built as part of the tests, so its absence fails instead of skipping.
  ASSERT_TRUE(fs::exists(sample)) << sample << " is built with the tests";
  // The sample declares no language: the system's is taken.
  unsetenv("LC_ALL");
  // With LC_ALL and LC_MESSAGES removed, LANG alone gives the sample's language, en-GB.
  unsetenv("LC_MESSAGES");
  setenv("LANG", "en_GB.UTF-8", 1);
  ScratchFolder folder;
  const Epub epub = Export(folder, sample, "sample.epub");
  const testing::EpubcheckResult check = testing::RunEpubcheck(epub.path);
  ASSERT_TRUE(check.ran) << check.output;
  EXPECT_TRUE(check.Clean()) << check.output;
  const XmlDocument cover(epub.File("cover.xhtml"));
  EXPECT_EQ(cover.Value("//h:h1"), "Rivers and Mountains");
  EXPECT_EQ(cover.Value("//h:section/h:p"), "The Quire team");
  EXPECT_EQ(cover.Value("//h:img/@width"), "32");
  EXPECT_EQ(cover.Value("/h:html/@lang"), "en-GB");
  // The sample has no sales page, so bodymatter leads to its home page.
  EXPECT_THAT(XmlDocument(epub.File("nav.xhtml")).All("//h:nav[@epub:type='landmarks']//h:a/@href"),
              ElementsAre("cover.xhtml", "#toc", "book/index.xhtml"));

  // The second half needs ebook-meta, which draws the cover page itself.
  if (!testing::EbookMetaInstalled()) GTEST_SKIP() << "calibre's ebook-meta is not installed";
  const std::string drawn = folder.Path("cover-out.jpg");
  const testing::EbookMetaResult meta = testing::RunEbookMeta(epub.path, drawn, folder.Path(""));
  ASSERT_TRUE(meta.ran) << meta.output;
  EXPECT_EQ(meta.fields.at("Title"), "Rivers and Mountains");
  EXPECT_EQ(meta.fields.at("Author(s)"), "The Quire team");
  EXPECT_EQ(meta.fields.count("Languages") ? meta.fields.at("Languages") : "", "eng");
  std::ifstream in(drawn, std::ios::binary);
  const std::string jpeg(std::istreambuf_iterator<char>(in), {});
  // A drawn cover is a JPEG, recognised by its first three bytes.
  EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF") << "no cover drawn:\n" << meta.output;
}

// Stored names try to escape the package with .., a drive letter, an absolute path, the
// container's own name, a colon, or a name that differs only in letter case.
TEST(EpubExportTest, NamesStayInsideThePackage) {
  ScratchFolder folder;
  BookSettings settings;
  settings.BookId = "NAMES";
  const std::string book =
      WriteBook(folder,
                {{"book/index.htm",
                  "<p><a href='../../evil.htm'>evil</a> <a href='a:b.htm'>colon</a>", "", "*", ""},
                 {"../../evil.htm", "<p>evil", "", "", ""},
                 {"C:\\win\\x.htm", "<p>drive", "", "", ""},
                 {"/abs/y.htm", "<p>absolute", "", "", ""},
                 {"META-INF/container.xml", "<bogus/>", "", "", ""},
                 {"book/a:b.htm", "<p>colon", "", "", ""},
                 {"book/A:B.htm", "<p>same name, other case", "", "", ""}},
                settings);
  const Epub epub = Export(folder, book, "names.epub");
  std::vector<std::string> names;
  // Every entry is checked for a leading slash, .., a colon and a backslash.
  for (const auto& item : epub.items) {
    SCOPED_TRACE(item.name);
    EXPECT_NE(item.name.front(), '/');
    EXPECT_EQ(item.name.find(".."), std::string::npos);
    EXPECT_EQ(item.name.find(':'), std::string::npos);
    EXPECT_EQ(item.name.find('\\'), std::string::npos);
    names.push_back(item.name);
  }
  // Each unsafe part is neutralised: .. parts are dropped, ":" and "\" become "_" and "/", and the
  // leading slash goes. META-INF gets a "_" prefix.
  EXPECT_THAT(names, ::testing::IsSupersetOf({"evil.xhtml", "C_/win/x.xhtml", "abs/y.xhtml",
                                              "_META-INF/container.xml", "book/a_b.xhtml"}));
  // The real container.xml is the exporter's own, naming the package.
  EXPECT_THAT(epub.File("META-INF/container.xml"), HasSubstr("package.opf"));
  // The browser resolves "../../evil.htm" to "book/evil.htm", which the book lacks.
  const XmlDocument page(epub.File("book/index.xhtml"));
  // a:b.htm reads as a URL with the scheme "a:", and "../../evil.htm" resolves to a page the book
  // lacks, so neither link survives.
  EXPECT_EQ(page.Value("count(//h:a)"), "0");
  const testing::EpubcheckResult check = testing::RunEpubcheck(epub.path);
  ASSERT_TRUE(check.ran) << check.output;
  EXPECT_TRUE(check.Clean()) << check.output;
}

// Names that once made archives unzip could not unpack, names with the
// code page's undefined bytes (C1 controls once decoded), and names longer
// than a ZIP entry's name may be: every EPUB unpacks and passes epubcheck.
TEST(EpubExportTest, EveryNameUnpacks) {
  struct Case {
    const char* why;
    std::string book_name;
    std::string package_name;  // empty: only checked to be short
  };
  // 70,000 bytes exceed what a ZIP entry name's 16-bit length can hold.
  const std::string long_part(70000, 'x');
  std::string deep_path;
  // 400 parts of 201 bytes make a path of 80,400 bytes.
  for (int i = 0; i < 400; ++i) deep_path += std::string(200, 'd') + "/";
  // A file named like a folder that holds other files is renamed with -2. A folder in other letter
  // case stays as it is. The five undefined bytes each become "_".
  const Case kCases[] = {
      {"a file named as the container's folder", "META-INF", "_META-INF"},
      {"a file named as a folder of other files", "dir", "dir-2"},
      {"a page in that folder", "dir/page.htm", "dir/page.xhtml"},
      {"a file named as a folder in other letter case", "DIR/other.htm", "DIR/other.xhtml"},
      {"undefined code-page bytes",
       "a\x81\x8D\x8F\x90\x9D"
       "b.htm",
       "a_____b.xhtml"},
      {"a name of 70,000 bytes", long_part + ".htm", ""},
      {"a path of 80,000 bytes", deep_path + "p.htm", ""},
  };
  ScratchFolder folder;
  BookSettings settings;
  settings.BookId = "NAMES2";
  std::vector<StoredFile> files = {{"index.htm", "<p>home", "", "*", ""}};
  for (const Case& row : kCases) files.push_back({row.book_name, "<p>x", "", "*", ""});
  const Epub epub = Export(folder, WriteBook(folder, files, settings), "names.epub");
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    // Names too long to store are only checked below for their length.
    if (!row.package_name.empty()) {
      EXPECT_TRUE(epub.files.count(row.package_name));
    }
  }
  for (const auto& item : epub.items) {
    SCOPED_TRACE(item.name.substr(0, 80));
    // Every packaged name is at most 1024 bytes long.
    EXPECT_LE(item.name.size(), 1024u);
    // No entry holds the UTF-8 sequence that one of the undefined bytes would become if kept as a
    // control character.
    EXPECT_EQ(item.name.find("\xC2\x81"), std::string::npos);
  }
  const std::string unpacked = folder.Path("unpacked");
  const std::string command =
      "unzip -q -o '" + epub.path + "' -d '" + unpacked + "' >/dev/null 2>&1";
  // unzip returns 0 only when every entry unpacks.
  EXPECT_EQ(std::system(command.c_str()), 0) << "unzip could not unpack every entry";
  const testing::EpubcheckResult check = testing::RunEpubcheck(epub.path);
  ASSERT_TRUE(check.ran) << check.output;
  EXPECT_TRUE(check.Clean()) << check.output;
}

TEST(EpubExportTest, DamagedBookFailsAndLeavesTheOutputAlone) {
  ScratchFolder folder;
  BookSettings settings;
  settings.BookId = "DAMAGED";
  const std::string book = WriteBook(folder, {{"book/index.htm", "<p>x", "", "*", ""}}, settings);
  std::string bytes;
  {
    std::ifstream in(book, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Cutting the book to half its size damages it enough that opening it fails.
  std::ofstream(book, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  const std::string out = folder.Path("out.epub");
  std::ofstream(out) << "old";
  const Status status = ExportEpub(book, out);
  ASSERT_FALSE(status.ok());
  auto opened = ReaderCore::Open(book);
  ASSERT_FALSE(opened.ok());
  // The export fails with the same message that opening the book directly gives.
  EXPECT_EQ(status.message(), opened.status().message());
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  // The folder still holds only book.exe and out.epub, so no partial output was left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);

  // An output folder that does not exist fails with a message naming it.
  const Status missing =
      ExportEpub(WriteBook(folder, {{"book/index.htm", "<p>x", "", "*", ""}}, settings),
                 folder.Path("no/such/folder/out.epub"));
  // The failure message names the output path that could not be written.
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.message(), HasSubstr("no/such/folder/out.epub"));
}

TEST(EpubExportTest, ProgressReachesTheEndAndCancelWritesNothing) {
  ScratchFolder folder;
  BookSettings settings;
  settings.BookId = "PROGRESS";
  const std::string book = WriteBook(
      folder, {{"book/a.htm", "<p>a", "", "*", ""}, {"book/b.htm", "<p>b", "", "*", ""}}, settings);
  std::size_t last_done = 0, last_total = 0;
  EpubExportOptions options;
  // done must never decrease, and the last report must have done equal to total.
  options.progress = [&](std::size_t done, std::size_t total) {
    EXPECT_GE(done, last_done);
    last_done = done;
    last_total = total;
    return true;
  };
  ASSERT_TRUE(ExportEpub(book, folder.Path("a.epub"), options).ok());
  EXPECT_GT(last_total, 0u);
  EXPECT_EQ(last_done, last_total);
  const testing::EpubcheckResult check = testing::RunEpubcheck(folder.Path("a.epub"));
  ASSERT_TRUE(check.ran) << check.output;
  EXPECT_TRUE(check.Clean()) << check.output;

  // A progress callback that returns false cancels the export. No EPUB is left, and the message
  // says the export was cancelled.
  options.progress = [](std::size_t, std::size_t) { return false; };
  const Status cancelled = ExportEpub(book, folder.Path("b.epub"), options);
  EXPECT_EQ(cancelled.message(), "Export cancelled");
  EXPECT_FALSE(fs::exists(folder.Path("b.epub")));
}

// Pages that declare UTF-8 but hold the code page's bytes are read in the
// code page; style sheets that import a remote sheet lose the rule, and a
// form button's script address goes: the EPUB still passes epubcheck.
TEST(EpubExportTest, MislabelledPagesAndOutsideAddresses) {
  ScratchFolder folder;
  BookSettings settings;
  settings.BookId = "MISLABELLED";
  // The page declares UTF-8, but its bytes are code-page text, so the exporter reads it in the
  // code page. It also imports a remote and a local sheet, has a javascript: form address and a
  // ping on a link.
  const std::string book =
      WriteBook(folder,
                {{"book/index.htm",
                  "<html><head><meta charset=utf-8><title>Caf\xE9</title>"
                  "<style>@import \"http://example.org/a.css\"; @import url('local.css') screen; "
                  "p{color:red}</style></head><body><p>na\xEFve \x93quoted\x94</p>"
                  "<form><button formaction=\"javascript:alert(1)\">go</button></form>"
                  "<a href=a.htm ping=\"http://example.org/track\">a</a></body></html>",
                  "", "*", ""},
                 {"book/a.htm", "<title>A</title><p>a", "", "*", ""},
                 {"book/local.css",
                  "@import url(http://example.org/b.css) print;\n@import 'other.css';", "", "", ""},
                 {"book/other.css", "p { margin: 0 }", "", "", ""}},
                settings);
  const Epub epub = Export(folder, book, "mislabelled.epub");
  const XmlDocument page(epub.File("book/index.xhtml"));
  // The page's text, title and contents entry all come out in UTF-8.
  EXPECT_EQ(page.Value("//h:title"), "Caf\xC3\xA9");
  EXPECT_EQ(page.Value("//h:p"), "na\xC3\xAFve \xE2\x80\x9Cquoted\xE2\x80\x9D");
  EXPECT_THAT(XmlDocument(epub.File("nav.xhtml")).All("//h:nav//h:a"),
              ::testing::Contains("Caf\xC3\xA9"));
  const std::string style = page.Value("//h:style");
  // A remote @import is removed. A local one is written as url("...") and keeps its media list.
  EXPECT_THAT(style, Not(HasSubstr("example.org")));
  EXPECT_THAT(style, HasSubstr("@import url(\"local.css\") screen;"));
  EXPECT_THAT(style, HasSubstr("p{color:red}"));
  // WriteAttributes drops both attributes: the formaction because it does not rewrite, the ping
  // always.
  EXPECT_EQ(page.Value("count(//h:button/@formaction)"), "0");
  EXPECT_EQ(page.Value("count(//h:a/@ping)"), "0");
  const std::string css = epub.File("book/local.css");
  // Imported sheets get the same @import handling as the page's style element.
  EXPECT_THAT(css, Not(HasSubstr("example.org")));
  EXPECT_THAT(css, HasSubstr("@import url(\"other.css\");"));
  const testing::EpubcheckResult check = testing::RunEpubcheck(epub.path);
  ASSERT_TRUE(check.ran) << check.output;
  EXPECT_TRUE(check.Clean()) << check.output;
}

// A book whose file names share one stored record (each name written in
// full): a few aliases export, while an EPUB that would pass its limit
// (four times the book and 64 MiB) stops with a message saying so.
TEST(EpubExportTest, NamesSharingOneRecordAreCapped) {
  // A fixed seed gives the same 1 MiB record on every run.
  std::mt19937 random(7);
  std::string record(1 << 20, '\0');
  for (char& c : record) c = static_cast<char>(random());
  // 20 aliases, about 20 MiB of output, are expected to export. 200, about 200 MiB, must stop.
  for (const int aliases : {20, 200}) {
    SCOPED_TRACE(aliases);
    ScratchFolder folder;
    BookSettings settings;
    settings.BookId = "ALIASES";
    // The filler puts the record and every small file at 7-digit offsets,
    // so that each small file's offset can be made the record's in place.
    std::vector<StoredFile> files = {{"book/index.htm", "<p>home", "", "*", ""},
                                     {"book/filler.bin", std::string(1000000, 'f'), "", "", ""},
                                     {"book/record.bin", record, "", "", ""}};
    // Names alias1000 upwards all have the same length, so every line in the book's index keeps
    // one shape.
    for (int i = 0; i < aliases; ++i) {
      files.push_back({"book/alias" + std::to_string(1000 + i) + ".bin", "small", "", "", ""});
    }
    const std::string book = WriteBook(folder, files, settings);
    std::string bytes;
    {
      std::ifstream in(book, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Finds the line "name=", then the last tab before that line's end, and returns the position
    // and length of the text after the tab, the record's offset. The name must be present in the
    // book.
    auto offset_field = [&](const std::string& name) {
      const std::size_t line = bytes.find(name + "=");
      const std::size_t end = bytes.find_first_of("\r\n", line);
      const std::size_t tab = bytes.rfind('\t', end);
      return std::make_pair(tab + 1, end - tab - 1);
    };
    const auto [record_at, record_size] = offset_field("book/record.bin");
    const std::string record_offset = bytes.substr(record_at, record_size);
    // A 7-digit offset can replace each alias's 7-digit offset in place without moving any byte
    // after it.
    ASSERT_EQ(record_offset.size(), 7u);
    for (int i = 0; i < aliases; ++i) {
      const auto [at, size] = offset_field("book/alias" + std::to_string(1000 + i) + ".bin");
      ASSERT_EQ(size, 7u);
      bytes.replace(at, size, record_offset);
    }
    // The rewritten book's aliases all point at the record's offset.
    std::ofstream(book, std::ios::binary | std::ios::trunc) << bytes;

    const std::string out = folder.Path("aliases.epub");
    const Status status = ExportEpub(book, out);
    if (aliases == 20) {
      ASSERT_TRUE(status.ok()) << status.message();
      std::map<std::string, std::string> entries;
      for (const auto& item : testing::ReadZip(out)) entries[item.name] = item.bytes;
      // The first and last aliases both export the record's full bytes.
      EXPECT_EQ(entries["book/alias1000.bin"], record);
      EXPECT_EQ(entries["book/alias1019.bin"], record);
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_THAT(status.message(), HasSubstr("4 times the book"));
      // The stop message must stay short, whatever the number of aliases.
      EXPECT_LT(status.message().size(), 300u);
      // An export that stops leaves no output file.
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// A file whose stored record is damaged is left out and said so, not
// exported as an empty page; the rest of the book exports.
TEST(EpubExportTest, DamagedRecordIsLeftOutWithANote) {
  ScratchFolder folder;
  BookSettings settings;
  settings.BookId = "DAMAGEDRECORD";
  const std::string book =
      WriteBook(folder,
                {{"book/index.htm", "<html lang=en><p><a href='bad.htm'>bad</a>", "", "*", ""},
                 {"book/bad.htm", "<p>DAMAGED RECORD", "", "*", ""}},
                settings);
  std::string bytes;
  {
    std::ifstream in(book, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The record's stored length sits in the four bytes before its content, and those four bytes are
  // replaced.
  const std::size_t content = bytes.find("<p>DAMAGED RECORD");
  ASSERT_NE(content, std::string::npos);
  ASSERT_GE(content, 4u);
  bytes.replace(content - 4, 4, "\xF0\xFF\xFF\x7F");  // a length far past the end
  std::ofstream(book, std::ios::binary | std::ios::trunc) << bytes;

  std::vector<std::string> notes;
  EpubExportOptions options;
  options.note = [&](const std::string& note) { notes.push_back(note); };
  const std::string out = folder.Path("out.epub");
  ASSERT_TRUE(ExportEpub(book, out, options).ok());
  // Exactly one note names the damaged file and says it was left out.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_THAT(notes[0], HasSubstr("book/bad.htm"));
  EXPECT_THAT(notes[0], HasSubstr("left out"));
  std::map<std::string, std::string> files;
  for (const auto& item : testing::ReadZip(out)) files[item.name] = item.bytes;
  EXPECT_EQ(files.count("book/bad.xhtml"), 0u);
  const XmlDocument page(files["book/index.xhtml"]);
  // The link to the left-out page has no target, so only its text remains, in a span.
  EXPECT_EQ(page.Value("count(//h:a)"), "0");
  EXPECT_EQ(page.Value("//h:span"), "bad");
}

// A run killed while it writes (SIGTERM, SIGKILL, a crash) leaves no
// partial archive behind: nothing but the old output is ever in the folder.
TEST(EpubExportTest, KilledWhileWritingLeavesNoPartialFile) {
  // Each signal runs in a child process that starts an archive at out.epub and then waits. The
  // test checks the folder while the archive is being written and again after the child is killed.
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    ScratchFolder folder;
    const std::string out = folder.Path("out.epub");
    std::ofstream(out) << "old";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      auto zip = EpubZip::Create(out);
      // _exit ends the child without running the test framework's exit handling, with a distinct
      // code for each failure.
      if (!zip.ok() || !(*zip)->Add("mimetype", StoreEntry("application/epub+zip")).ok()) _exit(2);
      // One byte on the pipe tells the parent that the mimetype entry has been added.
      if (write(ready[1], "w", 1) != 1) _exit(3);
      // The child waits in pause until the signal ends it.
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    // Blocks until the child has written something.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    const auto names = [&] {
      std::vector<std::string> found;
      for (const auto& entry : fs::directory_iterator(folder.path())) {
        found.push_back(entry.path().filename().string());
      }
      return found;
    };
    // While the archive is being written, the folder holds only the old output.
    EXPECT_THAT(names(), ElementsAre("out.epub")) << "while writing";
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    // The child must have been ended by the signal, not by any of its own exits.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_THAT(names(), ElementsAre("out.epub")) << "after the signal";
    std::ifstream in(out);
    // The old output's content is untouched after the kill.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  }
}

}  // namespace
}  // namespace quire
