/*
 * Tests the "eapp" request object: how it splits and decodes the URL, which site file and content
 * type answer a request, and the order of sink reports along both delivery paths. The fixture
 * makes its own site current and clears LastServedMimeType before each test. Fetch drives one
 * request through Start, Continue when Start switched, a Read loop and Terminate, and returns
 * everything the request produced. ScriptedProtocol reaches delivery outcomes that no site file
 * can produce, and the last test checks the class factory and the interfaces it hands out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "site/EappProtocol.h"
#include "site/VirtualSite.h"
#include "support/Status.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Folder of the mime.types, globs2 and globs fixture files, under the test data folder that the
// build passes in as QUIRE_TEST_DATA_DIR.
const fs::path kFixtures = fs::path(QUIRE_TEST_DATA_DIR) / "site";

// Listed in the order MimeDatabaseFiles takes them: extension file, globs2 file, globs file.
MimeDatabaseFiles FixtureMimeDatabase() {
  return {kFixtures / "mime.types", kFixtures / "globs2", kFixtures / "globs"};
}

// Prints the value as unsigned upper-case hex, so S_OK reads "0x0" and E_FAIL reads "0x80004005".
// Sixteen characters hold the longest form, "0xFFFFFFFF", with its terminator.
std::string Hex(HRESULT value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// A sink that records every call, in order, as text, and that the test owns
// (its count is only watched, never used to free it).
class RecordingSink final : public IInternetProtocolSink {
 public:
  // Refuses every interface, so the protocol can reach the sink only through the pointer it was
  // given.
  HRESULT QueryInterface(const GUID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts only track references; tests compare them with 1 after Start and 0 after Terminate.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }

  // Records e.g. "Switch(4,1,null,0)" and keeps the data, so that Fetch can hand exactly that data
  // back to Continue.
  HRESULT Switch(const PROTOCOLDATA& data) override {
    calls.push_back("Switch(" + std::to_string(data.grfFlags) + "," + std::to_string(data.dwState) +
                    "," + (data.pData ? "data" : "null") + "," + std::to_string(data.cbData) + ")");
    switched = data;
    return S_OK;
  }
  // on_progress lets a test run code, such as a Read, while the protocol is still inside this
  // report.
  HRESULT ReportProgress(ULONG status, const std::string& text) override {
    calls.push_back("ReportProgress(" + std::to_string(status) + "," + text + ")");
    if (on_progress) on_progress();
    return S_OK;
  }
  // The flags are printed in hex, so the not-found answer shows up as "ReportData(0xC,29,29)".
  HRESULT ReportData(DWORD bscf, ULONG progress, ULONG progress_max) override {
    calls.push_back("ReportData(" + Hex(static_cast<HRESULT>(bscf)) + "," +
                    std::to_string(progress) + "," + std::to_string(progress_max) + ")");
    if (on_data) on_data();
    return S_OK;
  }
  // An absent message prints as "null", which tells it apart from an empty message.
  HRESULT ReportResult(HRESULT result, DWORD error,
                       const std::optional<std::string>& text) override {
    calls.push_back("ReportResult(" + Hex(result) + "," + std::to_string(error) + "," +
                    (text ? *text : std::string("null")) + ")");
    return S_OK;
  }

  std::vector<std::string> calls;
  std::optional<PROTOCOLDATA> switched;
  ULONG references = 0;
  std::function<void()> on_progress;
  std::function<void()> on_data;
};

// Records the structure size the protocol fills in before asking, and answers fixed flags and
// extra text so the test can see the protocol kept them.
class RecordingBindInfo final : public IInternetBindInfo {
 public:
  HRESULT QueryInterface(const GUID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  // The values 0x1234 and "extra" have no meaning of their own; they are only recognisable.
  HRESULT GetBindInfo(DWORD& bind_flags, BINDINFO& info) override {
    size_seen = info.cbSize;
    bind_flags = 0x1234;
    info.szExtraInfo = "extra";
    return S_OK;
  }

  ULONG size_seen = 0;
  ULONG references = 0;
};

// The reports of a not-found answer; 29 is the length of "Object could not be found ...".
const std::string kNotFoundCalls[] = {"ReportProgress(22,text/html)", "ReportData(0xC,29,29)",
                                      "ReportResult(0x0,0,null)"};

// Everything a request produced: Start's result, the sink's calls, the bytes
// read and every Read result.
struct Fetched {
  HRESULT start = S_OK;
  std::vector<std::string> calls;
  std::string bytes;
  // One entry per Read call, the result's name and the count read, in call order.
  std::vector<std::string> reads;  // "S_OK:4", "S_FALSE:0", ...
};

class EappProtocolTest : public ::testing::Test {
 protected:
  // Clearing the type keeps a type served in an earlier test from passing a check in this one.
  void SetUp() override {
    SetCurrentVirtualSite(&site_);
    LastServedMimeType().clear();
  }
  // Leaves no current site behind that points at this fixture's site once it is destroyed.
  void TearDown() override { SetCurrentVirtualSite(nullptr); }

  // An empty callback means none, so the file answers with its stored data or the empty-size text.
  SiteFile& AddFile(const std::string& name, ServeFunction serve = {}) {
    SiteFile& file = site_.WebSiteFiles().Add();
    file.SetVirtualName(name);
    file.SetOnServe(std::move(serve));
    return file;
  }

  // A callback that answers `bytes` with `type` and records what it was asked.
  ServeFunction Answer(std::string bytes, std::string type = "text/html") {
    // Records the path exactly as the protocol hands it over, e.g. "BOOK/Index.HTM" for a
    // lower-case file name, and the query, empty when the URL has none.
    return [this, bytes = std::move(bytes), type = std::move(type)](
               const std::string& path, const std::string& query, std::string& mime_type,
               std::unique_ptr<MemoryStream>& content) {
      served_.push_back(path + "|" + query);
      mime_type = type;
      content->Write(bytes);
    };
  }

  // Every request gets a new object that reads the fixture content-type database.
  ComPtr<EappProtocol> NewProtocol() { return MakeCom<EappProtocol>(FixtureMimeDatabase()); }

  // Runs one request through Start (and Continue when it switched), then
  // reads with `buffer_size` until S_FALSE, at most `max_reads` times.
  Fetched Fetch(const std::string& url, DWORD flags = PI_FORCE_ASYNC, ULONG buffer_size = 4096,
                int max_reads = 64) {
    ComPtr<EappProtocol> protocol = NewProtocol();
    RecordingSink sink;
    Fetched result;
    result.start = protocol->Start(url, &sink, nullptr, flags, 0);
    // Continue runs only on the switched path, i.e. when Start answered E_PENDING after calling
    // Switch; with PI_FORCE_ASYNC Start delivers by itself.
    if (result.start == E_PENDING && sink.switched) protocol->Continue(*sink.switched);
    std::string buffer(buffer_size, '\0');
    // max_reads bounds the loop, because a zero-size buffer never reaches S_FALSE.
    for (int i = 0; i < max_reads; ++i) {
      ULONG read = 0;
      const HRESULT status = protocol->Read(buffer.data(), buffer_size, &read);
      // Appended before the status is checked, because the final S_FALSE read can still carry
      // bytes, e.g. "S_FALSE:2".
      result.bytes.append(buffer.data(), read);
      result.reads.push_back(Name(status) + ":" + std::to_string(read));
      if (status != S_OK) break;
    }
    protocol->Terminate(0);
    // Copied after Terminate, so any report Terminate makes would be included.
    result.calls = sink.calls;
    return result;
  }

  // Any other result falls back to its hex form, e.g. "0x80004005".
  static std::string Name(HRESULT value) {
    if (value == S_OK) return "S_OK";
    if (value == S_FALSE) return "S_FALSE";
    if (value == E_PENDING) return "E_PENDING";
    return Hex(value);
  }

  VirtualSite site_;
  std::vector<std::string> served_;  // "path|query" per callback call
};

// ---- Parsing the URL -------------------------------------------------------

struct SplitCase {
  const char* why;
  std::string url;
  std::string path;
  std::string query;
};

// Path and query are split at the first "?" after %-decoding; the first five characters are
// dropped whatever they are, then up to two slashes and one trailing slash before the query.
TEST_F(EappProtocolTest, SplitRequestUrlTakesTheUrlApart) {
  const SplitCase kCases[] = {
      {"plain page", "eapp://book/index.htm", "book/index.htm", ""},
      {"query after the first ?", "eapp://book/index.htm?x=1&y=2", "book/index.htm", "x=1&y=2"},
      {"no slashes after the scheme", "eapp:book/index.htm", "book/index.htm", ""},
      {"one trailing slash goes", "eapp://book/", "book", ""},
      {"only one trailing slash goes", "eapp://book//", "book/", ""},
      {"a third leading slash stays", "eapp:///book/a.htm", "/book/a.htm", ""},
      {"escaped space decoded", "eapp://book/a%20b.htm", "book/a b.htm", ""},
      {"decoded before splitting, so an escaped ? splits", "eapp://book/a%3Fb.htm", "book/a",
       "b.htm"},
      {"escapes in the query decoded", "eapp://p.htm?q=%41%2b", "p.htm", "q=A+"},
      {"fragment stays in the path", "eapp://book/p.htm#top", "book/p.htm#top", ""},
      {"slash before the query stays", "eapp://book/x.htm/?a", "book/x.htm/", "a"},
      {"the first five characters go whatever they are", "EAPP:x/y.htm", "x/y.htm", ""},
      {"bad escapes stay as they are", "eapp://a%zz%4", "a%zz%4", ""},
      {"UTF-8 escapes become UTF-8 bytes", "eapp://caf%C3%A9.htm", "caf\xC3\xA9.htm", ""},
      {"shorter than the scheme", "eap", "", ""},
      {"empty query", "eapp://a.htm?", "a.htm", ""},
  };
  // Each row gets a new protocol, so no earlier split leaks into the next row.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    ComPtr<EappProtocol> protocol = NewProtocol();
    EXPECT_EQ(protocol->SplitRequestUrl(row.url), S_OK);
    EXPECT_EQ(protocol->RequestPath(), row.path);
    EXPECT_EQ(protocol->RequestQuery(), row.query);
  }
}

TEST_F(EappProtocolTest, UrlThatOverflowsTheCanonicalBufferIsUsedUndecoded) {
  // The decoded text and its terminator must fit into 2,048 characters.
  const std::string fits = "eapp://" + std::string(2047 - 7 - 1, 'a') + "%20";
  const std::string overflows = "eapp://" + std::string(2048 - 7 - 1, 'a') + "%20";
  ComPtr<EappProtocol> protocol = NewProtocol();
  protocol->SplitRequestUrl(fits);
  EXPECT_EQ(protocol->RequestPath(), std::string(2039, 'a') + " ");
  protocol->SplitRequestUrl(overflows);
  EXPECT_EQ(protocol->RequestPath(), std::string(2040, 'a') + "%20");
}

// ---- What a request answers ------------------------------------------------

TEST_F(EappProtocolTest, UnknownNameAnswersNotFoundInOrder) {
  AddFile("book/index.htm", Answer("page"));
  const Fetched fetched = Fetch("eapp://book/missing.htm");
  EXPECT_EQ(fetched.start, S_OK);
  // 29 bytes; the site has a file, but not under this name.
  EXPECT_EQ(fetched.bytes, "Object could not be found ...");
  EXPECT_EQ(fetched.bytes.size(), 29u);
  EXPECT_THAT(fetched.calls, ::testing::ElementsAreArray(kNotFoundCalls));
  // A not-found answer sets text/html as the served type, and no callback was called.
  EXPECT_EQ(LastServedMimeType(), "text/html");
  EXPECT_THAT(served_, IsEmpty());
}

// The lookup ignores ASCII case, but the callback gets the path with the URL's own case and the
// query after the first "?".
TEST_F(EappProtocolTest, CallbackGetsTheUrlsLetterCaseAndQuery) {
  AddFile("book/index.htm", Answer("<p>index</p>"));
  AddFile("book/a b.htm", Answer("spaced", "text/plain"));
  const Fetched page = Fetch("eapp://BOOK/Index.HTM?x=1&y=2");
  EXPECT_EQ(page.bytes, "<p>index</p>");
  EXPECT_THAT(page.calls, ElementsAre("ReportProgress(22,text/html)", "ReportData(0xC,12,12)",
                                      "ReportResult(0x0,0,null)"));
  const Fetched spaced = Fetch("eapp://book/a%20b.htm");
  EXPECT_EQ(spaced.bytes, "spaced");
  EXPECT_EQ(LastServedMimeType(), "text/plain");
  // The second request has no query, so its record ends at "|".
  EXPECT_THAT(served_, ElementsAre("BOOK/Index.HTM|x=1&y=2", "book/a b.htm|"));
}

// Each row builds a site of its own and makes it current, then restores site_ so that TearDown and
// later rows see the fixture's site.
TEST_F(EappProtocolTest, CallbackOutcomesDecideTheAnswer) {
  struct Case {
    const char* why;
    ServeFunction serve;
    std::string bytes;
    std::string type;
  };
  const Case kCases[] = {
      {"writes nothing: not found, replacing its type",
       [](const std::string&, const std::string&, std::string& type,
          std::unique_ptr<MemoryStream>&) { type = "image/gif"; },
       "Object could not be found ...", "text/html"},
      {"puts a stream of its own in place",
       [](const std::string&, const std::string&, std::string& type,
          std::unique_ptr<MemoryStream>& content) {
         type = "text/css";
         content = std::make_unique<MemoryStream>(std::string("b{}"));
         content->Seek(3);  // the answer is taken from the start regardless
       },
       "b{}", "text/css"},
      {"leaves no stream at all: not found",
       [](const std::string&, const std::string&, std::string& type,
          std::unique_ptr<MemoryStream>& content) {
         type = "text/css";
         content.reset();
       },
       "Object could not be found ...", "text/html"},
      {"bytes without a type: the empty type is announced",
       [](const std::string&, const std::string&, std::string&,
          std::unique_ptr<MemoryStream>& content) { content->Write("x"); },
       "x", ""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    VirtualSite site;
    SetCurrentVirtualSite(&site);
    SiteFile& file = site.WebSiteFiles().Add();
    file.SetVirtualName("book/page.htm");
    file.SetOnServe(row.serve);
    const Fetched fetched = Fetch("eapp://book/page.htm");
    EXPECT_EQ(fetched.bytes, row.bytes);
    // Every outcome, even not found, makes the same three reports; only the first one's type is
    // compared.
    ASSERT_EQ(fetched.calls.size(), 3u);
    EXPECT_EQ(fetched.calls[0], "ReportProgress(22," + row.type + ")");
    SetCurrentVirtualSite(&site_);
  }
}

// Files without a callback answer with their stored data; with none, with the 25-byte empty-size
// text.
TEST_F(EappProtocolTest, SiteFileWithoutCallbackServesItsStoredDataOrTheEmptyText) {
  AddFile("book/nothing.htm");
  AddFile("book/page.HTM").ReadData("<p>stored</p>");
  AddFile("book/clip.dbonly").ReadData("clip");
  AddFile("book/file.unknown").ReadData("?");

  const Fetched empty = Fetch("eapp://book/nothing.htm");
  EXPECT_EQ(empty.bytes, "Object has empty size ...");
  EXPECT_THAT(empty.calls, ElementsAre("ReportProgress(22,text/html)", "ReportData(0xC,25,25)",
                                       "ReportResult(0x0,0,null)"));

  struct Case {
    const char* why;
    std::string url;
    std::string type;
  };
  const Case kCases[] = {
      {"type from the extension file, by VirtualName", "eapp://book/page.htm", "text/html"},
      {"type from the glob database", "eapp://book/clip.dbonly", "video/x-database-only"},
      {"neither knows the extension", "eapp://book/file.unknown", "application/octet-stream"},
  };
  // The type comes from the fixture database: the extension file first, then the globs, then the
  // neutral type.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    const Fetched fetched = Fetch(row.url);
    ASSERT_FALSE(fetched.calls.empty());
    EXPECT_EQ(fetched.calls[0], "ReportProgress(22," + row.type + ")");
  }
  EXPECT_EQ(Fetch("eapp://book/page.htm").bytes, "<p>stored</p>");
}

// The platform's database is read once per run, not at every request
// (and again at every miss): a change to its files in between goes unseen.
TEST_F(EappProtocolTest, RequestsReadTheContentTypeDatabaseOnce) {
  std::string pattern = (fs::temp_directory_path() / "quire-eapp-test.XXXXXX").string();
  // mkdtemp replaces the X's in the pattern string itself, which then names the created folder.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  for (const char* name : {"mime.types", "globs2", "globs"}) {
    fs::copy_file(kFixtures / name, folder / name);
  }
  const MimeDatabaseFiles files{folder / "mime.types", folder / "globs2", folder / "globs"};
  AddFile("book/clip.dbonly").ReadData("clip");
  AddFile("book/file.unknown").ReadData("?");
  AddFile("book/picture.svg", Answer("<svg/>", std::string(kDefaultMimeType)));
  const auto type_of = [&](const std::string& url) {
    ComPtr<EappProtocol> protocol = MakeCom<EappProtocol>(files);
    RecordingSink sink;
    protocol->Start(url, &sink, nullptr, PI_FORCE_ASYNC, 0);
    protocol->Terminate(0);
    return sink.calls.empty() ? std::string() : sink.calls[0];
  };
  const std::vector<std::string> urls = {"eapp://book/clip.dbonly", "eapp://book/file.unknown",
                                         "eapp://book/picture.svg"};
  std::vector<std::string> first;
  for (const std::string& url : urls) first.push_back(type_of(url));
  EXPECT_THAT(first, ElementsAre("ReportProgress(22,video/x-database-only)",
                                 "ReportProgress(22,application/octet-stream)",
                                 "ReportProgress(22,application/octet-stream)"));

  // The rewritten files would give text/x-changed for all three names if they were read again;
  // equal answers show they were not.
  std::ofstream(folder / "mime.types", std::ios::trunc) << "text/x-changed dbonly unknown svg\n";
  std::ofstream(folder / "globs2", std::ios::trunc) << "50:text/x-changed:*.svg\n";
  for (std::size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(urls[i]);
    EXPECT_EQ(type_of(urls[i]), first[i]);
  }
  // Cleanup uses the error_code overload, so a failed removal does not throw out of the test.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// A callback that answers the neutral type gets the database's type only when the built-in list
// lacks the extension. "bin" stays neutral because the list itself gives it that type.
TEST_F(EappProtocolTest, NeutralTypeOfTheCallbackIsLookedUpOnlyForExtensionsTheListLacks) {
  struct Case {
    const char* why;
    std::string name;
    std::string answered;
    std::string announced;
  };
  const Case kCases[] = {
      {"the list lacks it, the database knows it", "book/clip.dbonly", "application/octet-stream",
       "video/x-database-only"},
      {"the list's own neutral row stays", "book/data.bin", "application/octet-stream",
       "application/octet-stream"},
      {"nobody knows it", "book/file.unknown", "application/octet-stream",
       "application/octet-stream"},
      {"a type the callback chose stays", "book/clip.dbonly", "text/plain", "text/plain"},
  };
  // As in the earlier table, each row uses its own current site and restores site_ afterwards.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    VirtualSite site;
    SetCurrentVirtualSite(&site);
    SiteFile& file = site.WebSiteFiles().Add();
    file.SetVirtualName(row.name);
    file.SetOnServe(Answer("x", row.answered));
    const Fetched fetched = Fetch("eapp://" + row.name);
    ASSERT_FALSE(fetched.calls.empty());
    EXPECT_EQ(fetched.calls[0], "ReportProgress(22," + row.announced + ")");
    SetCurrentVirtualSite(&site_);
  }
}

TEST_F(EappProtocolTest, UnicodeLinkFindsTheBooksWindows1252Name) {
  AddFile("book/caf\xE9.htm", Answer("1252"));
  AddFile("book/na\xC3\xAFve.htm", Answer("utf8"));
  AddFile("book/\xE2\x82\xAC.htm", Answer("utf8 euro"));
  // The literal is split in two because a hex escape takes every hex digit after it, so "\x802"
  // would be read as one escape.
  AddFile(
      "book/\x80"
      "2.htm",
      Answer("1252 euro"));

  struct Case {
    const char* why;
    std::string url;
    std::string bytes;
    std::string served;
  };
  // The decoded UTF-8 name is tried first; only when no file has it is the name converted to
  // Windows-1252 and looked up again.
  const Case kCases[] = {
      {"UTF-8 link to a Windows-1252 name", "eapp://book/caf%C3%A9.htm", "1252",
       "book/caf\xE9.htm|"},
      {"a UTF-8 name matches as it is", "eapp://book/na%C3%AFve.htm", "utf8",
       "book/na\xC3\xAFve.htm|"},
      {"the name as sent wins over the converted one", "eapp://book/%E2%82%AC.htm", "utf8 euro",
       "book/\xE2\x82\xAC.htm|"},
      {"euro sign maps to byte 0x80", "eapp://book/%E2%82%AC2.htm", "1252 euro",
       "book/\x80"
       "2.htm|"},
      {"a character the code page lacks", "eapp://book/%E4%B8%AD.htm",
       "Object could not be found ...", ""},
      {"not UTF-8 at all", "eapp://book/caf%E9%FF.htm", "Object could not be found ...", ""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    // Cleared per row; rows without a served entry skip the check, since no callback runs for
    // them.
    served_.clear();
    EXPECT_EQ(Fetch(row.url).bytes, row.bytes);
    if (!row.served.empty()) {
      EXPECT_THAT(served_, ElementsAre(row.served));
    }
  }
}

TEST_F(EappProtocolTest, NoCurrentSiteAnswersNotFound) {
  SetCurrentVirtualSite(nullptr);
  const Fetched fetched = Fetch("eapp://book/index.htm");
  EXPECT_EQ(fetched.bytes, "Object could not be found ...");
  EXPECT_THAT(fetched.calls, ::testing::ElementsAreArray(kNotFoundCalls));
}

// 41 characters is the longest type that can be announced; 42 is announced as the neutral type.
TEST_F(EappProtocolTest, TypeTooLongToAnnounceBecomesTheNeutralType) {
  const std::string longest(41, 't');
  const std::string too_long(42, 't');
  AddFile("fits.htm", Answer("a", longest));
  AddFile("long.htm", Answer("a", too_long));
  EXPECT_EQ(Fetch("eapp://fits.htm").calls[0], "ReportProgress(22," + longest + ")");
  EXPECT_EQ(Fetch("eapp://long.htm").calls[0], "ReportProgress(22,application/octet-stream)");
  // The announced type is replaced, but the last served type is still the callback's own one.
  EXPECT_EQ(LastServedMimeType(), too_long) << "the produced type itself is kept";
}

TEST_F(EappProtocolTest, FailingCallbackFailsTheRequestWithItsMessage) {
  AddFile("book/bad.htm", [](const std::string&, const std::string&, std::string& type,
                             std::unique_ptr<MemoryStream>& content) {
    type = "text/html";
    content->Write("half");
    throw QuireError("Book is damaged: record \"book/bad.htm\" at offset 12");
  });
  // Preset so that the test can show a failed request leaves the last served type as it was.
  LastServedMimeType() = "text/css";
  // flags 0 takes the switched path, so the Switch report comes before the result; with
  // PI_FORCE_ASYNC only the result is reported.
  for (const DWORD flags : {PI_FORCE_ASYNC, DWORD{0}}) {
    SCOPED_TRACE(flags);
    ComPtr<EappProtocol> protocol = NewProtocol();
    RecordingSink sink;
    HRESULT result = protocol->Start("eapp://book/bad.htm", &sink, nullptr, flags, 0);
    // The switch data is only dereferenced on the path where Start asked for Continue.
    if (result == E_PENDING) result = protocol->Continue(*sink.switched);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(sink.calls.back(),
              "ReportResult(0x80004005,0,Book is damaged: record \"book/bad.htm\" at offset 12)");
    EXPECT_EQ(sink.calls.size(), flags == 0 ? 2u : 1u) << "nothing but the result is reported";
    char buffer[8];
    ULONG read = 99;
    // E_PENDING with a zero count, not the "half" the callback wrote before throwing.
    EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &read), E_PENDING);
    EXPECT_EQ(read, 0u) << "nothing of the half-made answer is readable";
    EXPECT_EQ(LastServedMimeType(), "text/css");
    protocol->Terminate(0);
  }
}

// ---- The protocol calls ----------------------------------------------------

TEST_F(EappProtocolTest, WithoutForceAsyncStartSwitchesAndContinueDelivers) {
  AddFile("book/index.htm", Answer("0123456789"));
  ComPtr<EappProtocol> protocol = NewProtocol();
  RecordingSink sink;
  // Without PI_FORCE_ASYNC, Start only switches; production waits for Continue.
  EXPECT_EQ(protocol->Start("eapp://book/index.htm", &sink, nullptr, 0, 0), E_PENDING);
  EXPECT_THAT(sink.calls, ElementsAre("Switch(4,1,null,0)"));
  EXPECT_THAT(served_, IsEmpty()) << "nothing is produced before Continue";

  char buffer[4];
  ULONG read = 0;
  EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &read), E_PENDING) << "no data yet";

  // A copy with a different state is refused and reports nothing; only the data Switch gave is
  // accepted.
  PROTOCOLDATA other = *sink.switched;
  other.dwState = 2;
  EXPECT_EQ(protocol->Continue(other), E_FAIL);
  EXPECT_EQ(sink.calls.size(), 1u) << "another state changes nothing";

  EXPECT_EQ(protocol->Continue(*sink.switched), S_OK);
  EXPECT_THAT(sink.calls, ElementsAre("Switch(4,1,null,0)", "ReportProgress(22,text/html)",
                                      "ReportData(0xC,10,10)", "ReportResult(0x0,0,null)"));
  EXPECT_TRUE(protocol->DataReady());
  EXPECT_EQ(protocol->TotalSize(), 10u);
  protocol->Terminate(0);
}

// The last bytes come with S_FALSE: for 10 bytes read 5 at a time, the second read is "S_FALSE:5",
// not S_OK followed by an empty S_FALSE.
TEST_F(EappProtocolTest, ReadHandsOutTheResponseInPiecesThenEnds) {
  AddFile("book/index.htm", Answer("0123456789"));
  struct Case {
    ULONG buffer_size;
    std::vector<std::string> reads;
  };
  const Case kCases[] = {
      {4, {"S_OK:4", "S_OK:4", "S_FALSE:2"}},
      {5, {"S_OK:5", "S_FALSE:5"}},
      {10, {"S_FALSE:10"}},
      {64, {"S_FALSE:10"}},
      {0, {"S_OK:0", "S_OK:0"}},  // an empty buffer makes no progress and never ends
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.buffer_size);
    // A zero-size buffer is limited to two reads because it never ends.
    const Fetched fetched =
        Fetch("eapp://book/index.htm", PI_FORCE_ASYNC, row.buffer_size, row.buffer_size ? 64 : 2);
    EXPECT_EQ(fetched.reads, row.reads);
  }

  // With PI_FORCE_ASYNC, Start has already delivered, so the first Read can end the response.
  ComPtr<EappProtocol> protocol = NewProtocol();
  RecordingSink sink;
  protocol->Start("eapp://book/index.htm", &sink, nullptr, PI_FORCE_ASYNC, 0);
  char buffer[16];
  ULONG read = 0;
  EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &read), S_FALSE);
  EXPECT_TRUE(protocol->EndDelivered());
  // Preset to 99 to show that Read after the end resets the count to 0.
  read = 99;
  EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &read), S_FALSE);
  EXPECT_EQ(read, 0u) << "after the end every Read reads nothing";
  EXPECT_EQ(protocol->DeliveredCount(), 10u);
  protocol->Terminate(0);
}

// During ReportProgress the bytes are readable but not yet reported, so the read gets 3 bytes with
// E_PENDING; during ReportData the end is reported, so the read is S_FALSE with 0.
TEST_F(EappProtocolTest, ReadFromInsideTheReportsSeesWhetherDataWasReported) {
  AddFile("book/index.htm", Answer("abc"));
  ComPtr<EappProtocol> protocol = NewProtocol();
  RecordingSink sink;
  std::vector<std::string> reads;
  auto read_all = [&] {
    char buffer[8];
    ULONG read = 0;
    const HRESULT status = protocol->Read(buffer, sizeof buffer, &read);
    reads.push_back(EappProtocolTest::Name(status) + ":" + std::to_string(read));
  };
  sink.on_progress = read_all;  // all bytes are out, but not yet reported
  sink.on_data = read_all;      // reported now: the end
  protocol->Start("eapp://book/index.htm", &sink, nullptr, PI_FORCE_ASYNC, 0);
  EXPECT_THAT(reads, ElementsAre("E_PENDING:3", "S_FALSE:0"));
  protocol->Terminate(0);
}

TEST_F(EappProtocolTest, StartRefusesAMissingSinkAndReportsNothingWhenStreamFails) {
  ComPtr<EappProtocol> protocol = NewProtocol();
  // No sink: refused before anything is split or produced.
  EXPECT_EQ(protocol->Start("eapp://a.htm", nullptr, nullptr, PI_FORCE_ASYNC, 0), E_INVALIDARG);

  AddFile("a.htm", Answer("a"));
  for (const DWORD flags : {PI_FORCE_ASYNC, DWORD{0}}) {
    SCOPED_TRACE(flags);
    ComPtr<EappProtocol> failing = NewProtocol();
    // The factory stands in for creating the response stream; its failure is returned as it is.
    failing->SetResponseStreamFactory([](ComPtr<IStream>&) { return E_OUTOFMEMORY; });
    RecordingSink sink;
    HRESULT result = failing->Start("eapp://a.htm", &sink, nullptr, flags, 0);
    // On the switched path the Switch report is dropped, so that only what Continue reported is
    // checked.
    if (result == E_PENDING) {
      sink.calls.clear();
      result = failing->Continue(*sink.switched);
    }
    EXPECT_EQ(result, E_OUTOFMEMORY);
    EXPECT_THAT(sink.calls, IsEmpty());
    EXPECT_THAT(served_, IsEmpty()) << "nothing was produced";
    failing->Terminate(0);
  }
}

// Abort reports its reason as the result, except that the success values S_OK and S_FALSE are
// reported as E_ABORT (0x80004004).
TEST_F(EappProtocolTest, AbortReportsItsReasonAndSuccessBecomesEAbort) {
  struct Case {
    HRESULT reason;
    std::string reported;
  };
  const Case kCases[] = {
      {S_OK, "ReportResult(0x80004004,0,null)"},
      {S_FALSE, "ReportResult(0x80004004,0,null)"},
      {E_FAIL, "ReportResult(0x80004005,0,null)"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.reported);
    ComPtr<EappProtocol> protocol = NewProtocol();
    RecordingSink sink;
    // Before Start there is no sink to tell, and Abort still answers S_OK.
    EXPECT_EQ(protocol->Abort(row.reason, 0), S_OK) << "no sink yet: nothing to report";
    // flags 0, so Start only switches and Abort's report follows the Switch.
    protocol->Start("eapp://a.htm", &sink, nullptr, 0, 0);
    EXPECT_EQ(protocol->Abort(row.reason, 0), S_OK);
    EXPECT_THAT(sink.calls, ElementsAre("Switch(4,1,null,0)", row.reported));
    protocol->Terminate(0);
  }
}

TEST_F(EappProtocolTest, TerminateDropsEveryReferenceAndTheBindRecord) {
  AddFile("a.htm", Answer("abc"));
  ComPtr<EappProtocol> protocol = NewProtocol();
  RecordingSink sink;
  RecordingBindInfo bind_info;
  // The extra 0x100 flag shows the protocol flags are kept as given.
  protocol->Start("eapp://a.htm", &sink, &bind_info, PI_FORCE_ASYNC | 0x100, 0);
  // The size is whatever the protocol sets in the record before asking for bind info.
  EXPECT_EQ(bind_info.size_seen, 84u);
  EXPECT_EQ(protocol->BindFlags(), 0x1234u);
  EXPECT_EQ(protocol->BindInfoRecord().szExtraInfo, "extra");
  EXPECT_EQ(protocol->ProtocolFlags(), PI_FORCE_ASYNC | 0x100);
  EXPECT_EQ(sink.references, 1u);
  EXPECT_EQ(bind_info.references, 1u);

  // Terminate releases the sink and the bind info and clears the bind record, but keeps the
  // counters.
  EXPECT_EQ(protocol->Terminate(0), S_OK);
  EXPECT_EQ(sink.references, 0u);
  EXPECT_EQ(bind_info.references, 0u);
  EXPECT_EQ(protocol->BindInfoRecord().szExtraInfo, "");
  EXPECT_EQ(protocol->TotalSize(), 3u) << "counters stay";
  EXPECT_TRUE(protocol->DataReady());
  char buffer[4];
  ULONG read = 0;
  EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &read), S_FALSE) << "the response is gone";
  // After Terminate, Continue has nothing to deliver to and fails; no further report is made, so
  // the call count stays 3.
  EXPECT_EQ(protocol->Continue(PROTOCOLDATA{PI_FORCE_ASYNC, 1, nullptr, 0}), E_FAIL)
      << "nothing to deliver to once terminated";
  EXPECT_EQ(sink.calls.size(), 3u);
}

TEST_F(EappProtocolTest, UnsupportedCallsAnswerNotImplementedAndLocksSucceed) {
  ComPtr<EappProtocol> protocol = NewProtocol();
  std::uint64_t position = 0;
  EXPECT_EQ(protocol->Suspend(), E_NOTIMPL);
  EXPECT_EQ(protocol->Resume(), E_NOTIMPL);
  EXPECT_EQ(protocol->Seek(0, StreamOrigin::kSet, &position), E_NOTIMPL);
  EXPECT_EQ(protocol->LockRequest(0), S_OK);
  EXPECT_EQ(protocol->UnlockRequest(), S_OK);
}

// A protocol whose production the test decides, for the delivery paths that
// the file protocol never takes.
class ScriptedProtocol final : public EappProtocolBase {
 public:
  explicit ScriptedProtocol(std::function<HRESULT(std::uint32_t&)> produce)
      : produce_(std::move(produce)) {}
  HRESULT SplitRequestUrl(const std::string& url) override {
    return url.empty() ? E_INVALIDARG : S_OK;
  }
  HRESULT ProduceContent(std::uint32_t& size) override { return produce_(size); }

 private:
  std::function<HRESULT(std::uint32_t&)> produce_;
};

// Three outcomes: a zero size is reported as E_ABORT while Start answers S_OK; an empty URL makes
// Start answer S_FALSE and report nothing; a failed production is reported and returned with its
// own code.
TEST_F(EappProtocolTest, DeliveryOfNothingAbortsAndUnsplittableUrlReportsNothing) {
  auto produce_nothing = [](std::uint32_t& size) {
    size = 0;
    return S_OK;
  };
  {
    ComPtr<ScriptedProtocol> protocol = MakeCom<ScriptedProtocol>(produce_nothing);
    RecordingSink sink;
    EXPECT_EQ(protocol->Start("eapp://x", &sink, nullptr, PI_FORCE_ASYNC, 0), S_OK);
    EXPECT_THAT(sink.calls, ElementsAre("ReportResult(0x80004004,0,null)"));
    protocol->Terminate(0);
  }
  {
    ComPtr<ScriptedProtocol> protocol = MakeCom<ScriptedProtocol>(produce_nothing);
    RecordingSink sink;
    EXPECT_EQ(protocol->Start("", &sink, nullptr, PI_FORCE_ASYNC, 0), S_FALSE);
    EXPECT_THAT(sink.calls, IsEmpty());
    protocol->Terminate(0);
  }
  {
    ComPtr<ScriptedProtocol> protocol =
        MakeCom<ScriptedProtocol>([](std::uint32_t&) { return E_OUTOFMEMORY; });
    RecordingSink sink;
    EXPECT_EQ(protocol->Start("eapp://x", &sink, nullptr, PI_FORCE_ASYNC, 0), E_OUTOFMEMORY);
    // 0x8007000E is the code this block's producer returned, E_OUTOFMEMORY.
    EXPECT_THAT(sink.calls, ElementsAre("ReportResult(0x8007000E,0,null)"));
    protocol->Terminate(0);
  }
}

// The sink terminates the request and drops its last reference from inside ReportData; Start must
// keep the object alive until it returns.
TEST_F(EappProtocolTest, SinkMayTerminateAndReleaseTheRequestWhileBeingTold) {
  AddFile("a.htm", Answer("abc"));
  RecordingSink sink;
  EappProtocol* raw = nullptr;
  {
    ComPtr<EappProtocol> protocol = NewProtocol();
    raw = protocol.Get();
    // The extra reference keeps the object alive after the ComPtr goes out of scope; the sink's
    // Release drops it.
    raw->AddRef();  // the reference the sink drops below
  }
  sink.on_data = [&] {
    raw->Terminate(0);
    raw->Release();  // the last reference: the object lives on until Start returns
  };
  EXPECT_EQ(raw->Start("eapp://a.htm", &sink, nullptr, PI_FORCE_ASYNC, 0), S_OK);
  EXPECT_THAT(sink.calls, ElementsAre("ReportProgress(22,text/html)", "ReportData(0xC,3,3)",
                                      "ReportResult(0x0,0,null)"));
  // Terminate released the sink's reference even though it was called from inside the sink.
  EXPECT_EQ(sink.references, 0u);
}

// ---- Identity and creation -------------------------------------------------

TEST(EappProtocolFactoryTest, FactoryMakesNewRequestObjectsUnderTheProtocolsInterface) {
  EXPECT_EQ(GuidToString(CLSID_EAPProtocol), "{5902C4EB-8397-4FF6-B5D8-741A51D26543}");
  EXPECT_EQ(kEapProtocolClassName, "EAPProtocol");
  EXPECT_EQ(kEapProtocolDescription, "Embedded Async Pluggable Protocol");

  ComPtr<EappProtocolFactory> factory = MakeCom<EappProtocolFactory>();
  void* object = nullptr;
  // A new object starts with exactly one reference, the one handed to the caller.
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInternetProtocol, &object), S_OK);
  auto* protocol = static_cast<IInternetProtocol*>(object);
  auto* concrete = dynamic_cast<EappProtocol*>(protocol);
  ASSERT_NE(concrete, nullptr);
  EXPECT_EQ(concrete->ReferenceCount(), 1u);

  void* other = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &other), S_OK);
  EXPECT_NE(other, object) << "every request gets its own object";
  static_cast<IUnknown*>(other)->Release();

  // The out pointer starts non-null, so that the test can show a refusal sets it to null.
  void* root = &root;
  EXPECT_EQ(protocol->QueryInterface(IID_IInternetProtocolRoot, &root), E_NOINTERFACE);
  EXPECT_EQ(root, nullptr);
  void* error_info = nullptr;
  // ISupportErrorInfo is served by the same object and adds a reference, so the count becomes 2.
  ASSERT_EQ(protocol->QueryInterface(IID_ISupportErrorInfo, &error_info), S_OK);
  EXPECT_EQ(concrete->ReferenceCount(), 2u);
  EXPECT_EQ(static_cast<ISupportErrorInfo*>(error_info)
                ->InterfaceSupportsErrorInfo(IID_IInternetProtocol),
            S_OK);
  static_cast<ISupportErrorInfo*>(error_info)->Release();
  // Both references are gone after this release: the error-info one above and the one
  // CreateInstance gave.
  EXPECT_EQ(protocol->Release(), 0u);

  void* refused = &refused;
  // Any outer object is refused with CLASS_E_NOAGGREGATION, and the out pointer is nulled; asking
  // for the factory's own interface is refused too.
  EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IUnknown, &refused), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &refused), E_NOINTERFACE);
}

}  // namespace
}  // namespace quire
