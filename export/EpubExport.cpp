#include "export/EpubExport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

#include "container/ExecutableIcon.h"
#include "export/EpubZip.h"
#include "export/XhtmlPage.h"
#include "navigation/PageSequence.h"
#include "navigation/ReaderCommands.h"
#include "picture/Picture.h"
#include "support/Ascii.h"
#include "support/CaselessFind.h"
#include "support/Sha256.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

constexpr std::string_view kPackagePath = "package.opf";
constexpr std::string_view kNavPath = "nav.xhtml";
constexpr std::string_view kCoverPath = "cover.png";
constexpr std::string_view kCoverPagePath = "cover.xhtml";
// A picture this high is the EPUB's cover image; a smaller one would be
// stretched to a blurred page, and is only drawn on the cover page.
constexpr int kMinCoverImageHeight = 400;

struct MediaTypeRow {
  std::string_view extension;
  std::string_view type;
};
constexpr std::array kMediaTypes = {
    MediaTypeRow{".htm", "application/xhtml+xml"},
    MediaTypeRow{".html", "application/xhtml+xml"},
    MediaTypeRow{".xhtml", "application/xhtml+xml"},
    MediaTypeRow{".css", "text/css"},
    MediaTypeRow{".js", "application/javascript"},
    MediaTypeRow{".gif", "image/gif"},
    MediaTypeRow{".jpg", "image/jpeg"},
    MediaTypeRow{".jpeg", "image/jpeg"},
    MediaTypeRow{".jpe", "image/jpeg"},
    MediaTypeRow{".png", "image/png"},
    MediaTypeRow{".svg", "image/svg+xml"},
    MediaTypeRow{".webp", "image/webp"},
    MediaTypeRow{".bmp", "image/bmp"},
    MediaTypeRow{".ico", "image/vnd.microsoft.icon"},
    MediaTypeRow{".ttf", "font/ttf"},
    MediaTypeRow{".otf", "font/otf"},
    MediaTypeRow{".woff", "font/woff"},
    MediaTypeRow{".woff2", "font/woff2"},
    MediaTypeRow{".mp3", "audio/mpeg"},
    MediaTypeRow{".mp4", "video/mp4"},
    MediaTypeRow{".m4a", "audio/mp4"},
    MediaTypeRow{".ogg", "audio/ogg"},
    MediaTypeRow{".webm", "video/webm"},
    MediaTypeRow{".smil", "application/smil+xml"},
    MediaTypeRow{".pls", "application/pls+xml"},
    MediaTypeRow{".swf", "application/x-shockwave-flash"},
    MediaTypeRow{".txt", "text/plain"},
    MediaTypeRow{".xml", "application/xml"},
    MediaTypeRow{".pdf", "application/pdf"},
    MediaTypeRow{".zip", "application/zip"},
};

enum class Kind {
  kPage,              // HTML: parsed and written as XHTML
  kTextPage,          // ".txt": the text in a <pre>
  kPicture,           // shown as it is
  kConvertedPicture,  // BMP or ICO, written as PNG
  kStyleSheet,        // url() references rewritten
  kOther,             // stored as it is
};

// Files whose bytes deflate would not shrink.
bool IsCompressed(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kExtensions = {
      ".gif", ".jpg", ".jpeg", ".png",   ".webp", ".zip",
      ".mp3", ".mp4", ".woff", ".woff2", ".ogg",  ".webm"};
  const std::string extension = AsciiLower(ExtensionOfName(name));
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

struct Entry {
  int line = -1;          // file-table line; -1 for the sales page
  std::string book_name;  // as the book spells it (Windows-1252)
  std::string path;       // in the package
  std::string original_path;
  std::string view_path;  // kOther: the generated text page, when asked for
  Kind kind = Kind::kOther;

  std::unique_ptr<HtmlPage> page;  // while it is being written
  std::unordered_set<std::string> ids;
  std::string language;
  // A page that links to other pages' fragments: written, the fragments
  // still marked, and kept deflated (at the fastest level: it is inflated
  // again) until every page's ids are known.
  ZipEntryData marked;
  // The marked fragments, in order: the page and the id each names.
  std::vector<std::pair<std::size_t, std::string>> fragments;
  std::string title;
  ZipEntryData converted;  // kConvertedPicture: the PNG (or the file kept)
  std::string media_type;
  bool scripted = false;
  bool svg = false;
  bool mathml = false;
  std::size_t pictures = 0;  // <img> elements, and those without alt text
  std::size_t pictures_without_text = 0;
  std::vector<std::size_t> linked;  // pages this one links to
  std::vector<std::size_t> frames;  // a frameset's pages, in order
  std::vector<std::size_t> views;   // text views this one links to
};

std::string LowerUtf8Ascii(std::string_view text) {
  return AsciiLower(text);
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// A path segment of an href: everything but the unreserved characters and
// a few safe delimiters percent-encoded (UTF-8 bytes included).
std::string EncodeSegment(std::string_view segment) {
  std::string out;
  for (char c : segment) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte) || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' ||
        c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == '@') {
      out += c;
    } else {
      out += '%';
      AppendHexByte(out, byte);
    }
  }
  return out;
}

// A URL kept as it is, with what a URL may not hold percent-encoded.
std::string EncodeUrl(std::string_view url) {
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(url[i]);
    const bool valid_escape = PercentEscapeValue(url, i) >= 0;
    if (byte <= 0x20 || byte >= 0x7F || byte == '"' || byte == '<' || byte == '>' || byte == '\\' ||
        byte == '^' || byte == '`' || byte == '{' || byte == '|' || byte == '}' ||
        (byte == '%' && !valid_escape)) {
      out += '%';
      AppendHexByte(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The longest path part written: what file systems (and unzip) allow, less
// room for the "-N" that UniquePath may add.
constexpr std::size_t kMaxPartBytes = 240;
constexpr std::size_t kMaxPathBytes = 1024;

// Whether the UTF-8 character at `c` (its first two bytes) is one a
// package name may not hold: C1 controls (U+0080 to U+009F, which the code
// page's undefined bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D become).
bool IsC1Control(unsigned char first, unsigned char second) {
  return first == 0xC2 && second >= 0x80 && second <= 0x9F;
}

// `part` cut to kMaxPartBytes at a character boundary, its extension kept.
std::string ShortenedPart(std::string part) {
  if (part.size() <= kMaxPartBytes) return part;
  std::string extension;
  const std::size_t dot = part.rfind('.');
  if (dot != std::string::npos && part.size() - dot <= 16) extension = part.substr(dot);
  std::size_t cut = kMaxPartBytes - extension.size();
  while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
  return part.substr(0, cut) + extension;
}

// A package path for a UTF-8 file name: "/"-separated, no empty, "." or
// ".." parts, none of the characters the container format forbids, parts
// no longer than kMaxPartBytes, and never the container's own names.
std::string ConfinedPath(std::string_view name) {
  std::string path;
  for (const std::string& part : SplitPath(name)) {
    if (part.empty() || part == "." || part == "..") continue;
    std::string clean;
    for (std::size_t i = 0; i < part.size(); ++i) {
      const char c = part[i];
      const unsigned char byte = static_cast<unsigned char>(c);
      if (i + 1 < part.size() && IsC1Control(byte, static_cast<unsigned char>(part[i + 1]))) {
        clean += '_';
        ++i;
        continue;
      }
      const bool forbidden = byte < 0x20 || byte == 0x7F || c == '"' || c == '*' || c == ':' ||
                             c == '<' || c == '>' || c == '?' || c == '|';
      clean += forbidden ? '_' : c;
    }
    if (clean.back() == '.') clean.back() = '_';
    if (!path.empty()) path += '/';
    path += ShortenedPart(std::move(clean));
  }
  // A path too long for a ZIP name (or for any file system) keeps its
  // last parts.
  while (path.size() > kMaxPathBytes && path.find('/') != std::string::npos) {
    path.erase(0, path.find('/') + 1);
  }
  if (path.empty()) path = "file";
  const std::string lower = AsciiLower(path);
  if (lower == "mimetype" || lower == "meta-inf" || lower.rfind("meta-inf/", 0) == 0) {
    path = "_" + path;
  }
  return path;
}

std::string LastPart(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The href from the document at `from` to the file at `to` (both package
// paths).
std::string RelativeHref(std::string_view from, std::string_view to) {
  std::vector<std::string> from_parts = SplitPath(from);
  std::vector<std::string> to_parts = SplitPath(to);
  from_parts.pop_back();  // the document's own name
  std::size_t common = 0;
  while (common < from_parts.size() && common + 1 < to_parts.size() &&
         from_parts[common] == to_parts[common]) {
    ++common;
  }
  std::string href;
  for (std::size_t i = common; i < from_parts.size(); ++i) href += "../";
  for (std::size_t i = common; i < to_parts.size(); ++i) {
    href += EncodeSegment(to_parts[i]);
    if (i + 1 < to_parts.size()) href += '/';
  }
  return href;
}

std::string TextToUtf8(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

bool LooksBinary(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', std::min<std::size_t>(bytes.size(), 65536)) != nullptr;
}

std::string CurrentTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool IsCssSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Runs work(i) for every i below `count` on `threads` threads, the caller's
// one of them; the caller reports progress after each item it finishes and
// once more at the end.
// Returns false when the progress callback cancelled.
template <typename Work>
bool ParallelFor(std::size_t count, unsigned threads, Work work,
                 const std::function<bool(std::size_t)>& report, std::string& failure) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex failure_mutex;
  auto run = [&](bool caller) {
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t index = next.fetch_add(1);
      if (index >= count) break;
      try {
        work(index);
      } catch (const std::exception& error) {
        std::lock_guard lock(failure_mutex);
        if (failure.empty()) failure = error.what();
        stop = true;
      }
      const std::size_t finished = done.fetch_add(1) + 1;
      if (caller && report && !report(finished)) stop = true;
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < threads && i < count; ++i) workers.emplace_back(run, false);
  run(true);
  for (std::thread& worker : workers) worker.join();
  // The workers may have done every item before the caller took one, so
  // the caller reports the end too: a cancel is heard whichever thread
  // worked.
  if (!stop.load() && report && !report(done.load())) stop = true;
  return !stop.load() || !failure.empty();
}

// Hands entries to the archive in their order as the worker threads
// produce them, so that only the entries in flight are held, never the
// book: a worker waits before producing an entry more than kWindow places
// ahead of the last one written. Stops the export (by throwing from Put)
// when the archive fails or grows past its limit.
class EntrySink {
 public:
  EntrySink(EpubZip& zip, std::uint64_t& written, std::uint64_t limit, std::string limit_message)
      : zip_(zip), written_(written), limit_(limit), limit_message_(std::move(limit_message)) {}

  // Waits until entry `index` may be produced.
  void WaitForTurn(std::size_t index) {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return index < next_ + kWindow || !status_.ok(); });
    if (!status_.ok()) throw std::runtime_error(status_.message());
  }
  // Entry `index` is produced: `data` to write under `path`, or nothing.
  void Put(std::size_t index, const std::string& path, ZipEntryData data) {
    std::lock_guard lock(mutex_);
    parked_.emplace(index, std::make_pair(path, std::move(data)));
    while (status_.ok() && !parked_.empty() && parked_.begin()->first == next_) {
      auto& [name, entry] = parked_.begin()->second;
      if (!name.empty()) {
        written_ += entry.data.size() + name.size();
        status_ = written_ > limit_ ? Status::Error(limit_message_) : zip_.Add(name, entry);
      }
      parked_.erase(parked_.begin());
      ++next_;
    }
    turn_.notify_all();
    if (!status_.ok()) throw std::runtime_error(status_.message());
  }
  // A worker failed: the waiting ones stop too.
  void Abort(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (status_.ok()) status_ = Status::Error(why);
    turn_.notify_all();
  }

 private:
  static constexpr std::size_t kWindow = 64;
  EpubZip& zip_;
  std::uint64_t& written_;
  const std::uint64_t limit_;
  const std::string limit_message_;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t next_ = 0;
  std::map<std::size_t, std::pair<std::string, ZipEntryData>> parked_;
  Status status_;
};

// Runs `work`; when it fails, the sink stops the workers waiting for it.
template <typename Work>
void GuardSink(EntrySink& sink, Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    sink.Abort(error.what());
    throw;
  }
}

// The EPUB may be at most this many times the book's size, and
// kGrowthAllowance more: pages grow when written as XHTML (inline styles,
// escapes), but an archive past this is a book whose names share records.
constexpr std::uint64_t kMaxGrowth = 4;
constexpr std::uint64_t kGrowthAllowance = 64ull << 20;

class Exporter;

// What the cover page shows: a picture large enough to be the EPUB's cover
// image, else the book's largest icon at its own size; no picture at all
// when the book has neither.
struct Cover {
  std::string png;
  int width = 0;
  int height = 0;
  bool cover_image = false;  // the EPUB's cover image, not just the page's
};

// How one document's URLs are written: resolved in the book as the reader
// resolves them, then made relative to the document's place in the package.
class DocumentLinks : public PageLinks {
 public:
  DocumentLinks(Exporter& exporter, std::size_t entry) : exporter_(exporter), entry_(entry) {}
  std::optional<std::string> Rewrite(std::string_view url, Use use) override;
  std::string RewriteCss(std::string_view css) override;

 private:
  Exporter& exporter_;
  std::size_t entry_;
};

class Exporter {
 public:
  Exporter(ReaderCore& core, const EpubExportOptions& options) : core_(core), options_(options) {}
  // Exports the book to `out_path`: the whole conversion, step by step.
  Status Run(const std::string& out_path);

  // What a URL in entry `from` points at.
  struct Target {
    enum class Form { kNone, kWeb, kEntry } form = Form::kNone;
    std::size_t entry = 0;
    std::string fragment;  // percent-decoded
    std::string url;       // kWeb
  };
  Target Resolve(std::string_view url, std::size_t from) const;
  std::optional<std::string> RewriteFor(std::size_t from, const std::string& from_path,
                                        std::string_view url, PageLinks::Use use);
  std::string RewriteCssFor(std::size_t from, const std::string& from_path, std::string_view css);

 private:
  void Plan();
  std::string UniquePath(std::string path);
  std::string_view StoredBytes(const Entry& entry) const;
  // The page's bytes with its page variables expanded (in `scratch` when
  // that changes them).
  std::string_view PageBytes(const Entry& entry, std::string& scratch) const;
  std::optional<std::size_t> EntryForName(std::string_view name) const;
  void ConvertPicture(std::size_t index);
  void WriteEntry(std::size_t index, EntrySink& sink);
  void SettleFragments(std::size_t index, std::size_t place, EntrySink& sink);
  bool IsPicture(const Entry& entry) const {
    return entry.kind == Kind::kPicture || entry.kind == Kind::kConvertedPicture;
  }
  bool IsDocument(const Entry& entry) const {
    return entry.kind == Kind::kPage || entry.kind == Kind::kTextPage;
  }
  bool Report(std::size_t done);
  std::string BookLanguage() const;
  void Note(const std::string& note) const;
  std::string BookTitle() const;
  std::string NavDocument(std::vector<std::size_t>& nav_targets,
                          std::optional<std::size_t> reading_start);
  std::string CoverPage(const Cover& cover) const;
  std::string AccessibilityMetadata(const std::vector<std::size_t>& views) const;
  Status WriteContainer(EpubZip& zip);
  Status ProduceEntries(EpubZip& zip);
  std::vector<std::size_t> ReadingOrder(std::vector<bool>& in_spine) const;
  std::vector<std::size_t> LinkedPagesOutsideSpine(
      const std::vector<bool>& in_spine, const std::vector<std::size_t>& nav_targets) const;
  std::vector<std::size_t> LinkedViews() const;
  Cover CoverPicture() const;
  Status WriteGeneratedDocuments(EpubZip& zip, const std::string& package, const std::string& nav,
                                 const Cover& cover, const std::vector<std::size_t>& views);
  std::string PackageDocument(const std::vector<std::size_t>& spine,
                              const std::vector<std::size_t>& non_linear, bool nav_in_spine,
                              const std::vector<std::size_t>& views, const Cover& cover);

  ReaderCore& core_;
  const EpubExportOptions& options_;
  std::vector<Entry> entries_;
  std::vector<int> entry_of_line_;
  std::optional<std::size_t> sales_entry_;
  std::unordered_set<std::string> used_paths_;    // lower-cased
  std::unordered_set<std::string> used_folders_;  // lower-cased, without the last "/"
  std::string language_;                          // the book's, once its pages are read
  std::size_t progress_done_ = 0;
  std::size_t progress_total_ = 0;
};

std::optional<std::string> DocumentLinks::Rewrite(std::string_view url, Use use) {
  return exporter_.RewriteFor(entry_, {}, url, use);
}
std::string DocumentLinks::RewriteCss(std::string_view css) {
  return exporter_.RewriteCssFor(entry_, {}, css);
}

std::string Exporter::UniquePath(std::string path) {
  // A file may not take a folder's name either: an archive holding "dir"
  // and "dir/page.htm" cannot be unpacked.
  const auto take = [this](const std::string& candidate) {
    const std::string lower = LowerUtf8Ascii(candidate);
    return used_folders_.count(lower) == 0 && used_paths_.insert(lower).second;
  };
  if (take(path)) return path;
  const std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
  for (int n = 2;; ++n) {
    std::string candidate = path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
    if (take(candidate)) return candidate;
  }
}

void Exporter::Plan() {
  for (std::string_view reserved : {kPackagePath, kNavPath, kCoverPath, kCoverPagePath}) {
    used_paths_.insert(std::string(reserved));
  }
  used_paths_.insert("mimetype");
  used_paths_.insert("meta-inf/container.xml");
  const BookSettings& settings = core_.Settings();
  const std::vector<std::string_view>& table = core_.Container().FileTableViews();
  entry_of_line_.assign(table.size(), -1);
  if (!settings.SalesPageText.empty()) {
    Entry entry;
    entry.book_name = std::string(kSalesPageName);
    entry.kind = Kind::kPage;
    sales_entry_ = entries_.size();
    entries_.push_back(std::move(entry));
  }
  for (std::size_t line = 0; line < table.size(); ++line) {
    const std::string_view name = NameOfLine(table[line]);
    // A later line of a name the table already has is never served.
    if (core_.Container().FindFileTableLine(name) != line) continue;
    if (sales_entry_ && EqualsIgnoringCase1252(name, kSalesPageName)) continue;
    // A damaged record is left out (links to it then lead nowhere), and
    // said so: exporting it as an empty file would hide the damage.
    if (const auto stored = core_.Container().StoredFileBytes(line); !stored.ok()) {
      Note(stored.status().message() + "; " + Windows1252ToUtf8(name) + " is left out of the EPUB");
      continue;
    }
    Entry entry;
    entry.line = static_cast<int>(line);
    entry.book_name = std::string(name);
    const std::string extension = AsciiLower(ExtensionOfName(name));
    if (extension == ".htm" || extension == ".html" || extension == ".xhtml") {
      entry.kind = Kind::kPage;
    } else if (extension == ".txt") {
      entry.kind = Kind::kTextPage;
    } else if (extension == ".bmp" || extension == ".ico") {
      entry.kind = Kind::kConvertedPicture;
    } else if (extension == ".css") {
      entry.kind = Kind::kStyleSheet;
    } else if (extension == ".gif" || extension == ".jpg" || extension == ".jpeg" ||
               extension == ".png" || extension == ".svg" || extension == ".webp") {
      entry.kind = Kind::kPicture;
    }
    entry_of_line_[line] = static_cast<int>(entries_.size());
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> confined;
  confined.reserve(entries_.size());
  used_folders_.insert("meta-inf");
  for (const Entry& entry : entries_) {
    confined.push_back(ConfinedPath(Windows1252ToUtf8(entry.book_name)));
    const std::string lower = LowerUtf8Ascii(confined.back());
    for (std::size_t slash = lower.find('/'); slash != std::string::npos;
         slash = lower.find('/', slash + 1)) {
      used_folders_.insert(lower.substr(0, slash));
    }
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (IsDocument(entry)) {
      // Content documents are XHTML under XHTML's own extension, whatever
      // the book called them: reading systems and browsers go by the name.
      std::string& name = confined[i];
      const std::size_t slash = name.rfind('/');
      const std::size_t dot = name.rfind('.');
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
      name += ".xhtml";
    }
    entry.original_path = UniquePath(std::move(confined[i]));
    entry.path = entry.original_path;
    if (entry.kind == Kind::kConvertedPicture) {
      const std::size_t dot = entry.path.rfind('.');
      entry.path = UniquePath(entry.path.substr(0, dot) + ".png");
    }
    if (!IsDocument(entry)) entry.view_path = UniquePath(entry.original_path + ".xhtml");
  }
}

std::string_view Exporter::StoredBytes(const Entry& entry) const {
  if (entry.line < 0) return core_.Settings().SalesPageText;
  const Result<std::string_view> bytes =
      core_.Container().StoredFileBytes(static_cast<std::size_t>(entry.line));
  return bytes.ok() ? *bytes : std::string_view();
}

std::string_view Exporter::PageBytes(const Entry& entry, std::string& scratch) const {
  const std::string_view stored = StoredBytes(entry);
  if (core_.Settings().PageVariables.empty() || stored.find("<%") == std::string_view::npos) {
    return stored;
  }
  scratch = core_.ExpandPlaceholders(std::string(stored));
  return scratch;
}

std::optional<std::size_t> Exporter::EntryForName(std::string_view name) const {
  if (sales_entry_ && EqualsIgnoringCase1252(name, kSalesPageName)) return sales_entry_;
  const std::optional<std::size_t> line = core_.Container().FindFileTableLine(name);
  if (!line || entry_of_line_[*line] < 0) return std::nullopt;
  return static_cast<std::size_t>(entry_of_line_[*line]);
}

Exporter::Target Exporter::Resolve(std::string_view url, std::size_t from) const {
  Target target;
  const Entry& source = entries_[from];
  std::string_view text = url;
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  std::string absolute;  // a book name, when the URL gives one outright
  bool relative = true;
  // The scheme, if any.
  std::size_t colon = 0;
  while (colon < text.size() && (std::isalnum(static_cast<unsigned char>(text[colon])) ||
                                 text[colon] == '+' || text[colon] == '-' || text[colon] == '.')) {
    ++colon;
  }
  if (colon >= 1 && colon < text.size() && text[colon] == ':' &&
      std::isalpha(static_cast<unsigned char>(text[0]))) {
    const std::string scheme = AsciiLower(text.substr(0, colon));
    if (text.rfind("ebook:", 0) == 0) {
      const CommandUrl command = ClassifyCommandUrl(text);
      if (command.kind == CommandUrlKind::kCommand) {
        const auto& table = core_.Container().FileTableViews();
        std::optional<int> line;
        if (command.command == ReaderCommand::kNext) line = NextSequencePage(table, source.line);
        if (command.command == ReaderCommand::kBack)
          line = PreviousSequencePage(table, source.line);
        if (command.command == ReaderCommand::kHome) {
          if (auto home = EntryForName(core_.HomePage())) {
            target.form = Target::Form::kEntry;
            target.entry = *home;
          }
          return target;
        }
        if (line && entry_of_line_[static_cast<std::size_t>(*line)] >= 0) {
          target.form = Target::Form::kEntry;
          target.entry = static_cast<std::size_t>(entry_of_line_[static_cast<std::size_t>(*line)]);
        }
        return target;
      }
      absolute = command.url.substr(std::strlen("eapp://"));
      relative = false;
    } else if (scheme == "eapp") {
      std::string_view rest = text.substr(colon + 1);
      if (rest.substr(0, 2) == "//") rest.remove_prefix(2);
      absolute = std::string(rest);
      relative = false;
    } else if (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto" ||
               scheme == "news" || scheme == "tel" || scheme == "data") {
      target.form = Target::Form::kWeb;
      target.url = EncodeUrl(text);
      return target;
    } else {
      return target;  // "javascript:", "file:", drive letters, ...
    }
  }
  std::string_view path = relative ? text : std::string_view(absolute);
  const std::size_t hash = path.find('#');
  if (hash != std::string_view::npos) {
    target.fragment = PercentDecoded(path.substr(hash + 1));
    path = path.substr(0, hash);
  }
  path = path.substr(0, path.find('?'));
  if (relative && path.empty()) {
    target.form = Target::Form::kEntry;
    target.entry = from;
    return target;
  }
  std::vector<std::string> parts;
  if (relative) {
    parts = SplitPath(source.book_name);
    parts.pop_back();
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) parts.resize(1);
  }
  const std::size_t host_parts = relative ? 1 : 0;
  for (std::string& part : SplitPath(PercentDecoded(path))) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.size() > host_parts) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string name;
  for (const std::string& part : parts) name += (name.empty() ? "" : "/") + part;
  // Pages were read into UTF-8; the book spells its names in its code page.
  std::optional<std::size_t> found;
  if (IsValidUtf8(name)) {
    if (auto converted = Utf8ToWindows1252(name)) found = EntryForName(*converted);
  }
  if (!found) found = EntryForName(name);
  if (found) {
    target.form = Target::Form::kEntry;
    target.entry = *found;
  }
  return target;
}

std::optional<std::string> Exporter::RewriteFor(std::size_t from, const std::string& from_path,
                                                std::string_view url, PageLinks::Use use) {
  Entry& source = entries_[from];
  const std::string& base = from_path.empty() ? source.path : from_path;
  const Target target = Resolve(url, from);
  if (target.form == Target::Form::kWeb) {
    if (use == PageLinks::Use::kHyperlink) return target.url;
    // Data URLs are part of the page; remote files may not be.
    if (target.url.rfind("data:", 0) == 0) return target.url;
    return std::nullopt;
  }
  if (target.form != Target::Form::kEntry) return std::nullopt;
  const Entry& found = entries_[target.entry];
  if (use == PageLinks::Use::kResource) {
    if (IsDocument(found)) return std::nullopt;
    return RelativeHref(base, found.path);
  }
  if (IsDocument(found)) {
    if (from_path.empty() && target.entry != from) source.linked.push_back(target.entry);
    std::string href = RelativeHref(base, found.path);
    if (target.fragment.empty()) return href;
    if (target.entry == from && from_path.empty() && source.page) {
      // The page's own ids are known: it is being written.
      if (source.page->Ids().count(target.fragment) == 0) return href;
      return "#" + EncodeUrl(target.fragment);
    }
    if (found.kind != Kind::kPage) return href;
    // Settled once every page is read (SettleFragments).
    source.fragments.emplace_back(target.entry, target.fragment);
    return href + PageLinks::kMarkStart + "#" + EncodeUrl(target.fragment) + PageLinks::kMarkEnd;
  }
  if (use == PageLinks::Use::kFrame) return std::nullopt;
  // A link may lead only to a content document: a picture is shown on a
  // page of its own, anything else as text (binary files not at all).
  if (found.view_path.empty()) return std::nullopt;
  if (!IsPicture(found) && LooksBinary(StoredBytes(found))) return std::nullopt;
  if (from_path.empty()) source.views.push_back(target.entry);
  return RelativeHref(base, found.view_path);
}

namespace {

// Where a url() or an @import's URL lies in style-sheet text.
struct CssUrl {
  std::size_t start = 0;  // of the URL itself
  std::size_t end = 0;    // past the URL
  std::size_t close = 0;  // past the closing ")" or quote
};

// The URL of `url(` at `at` (the position of "url("), or nothing when the
// text ends first.
std::optional<CssUrl> ParseCssUrl(std::string_view css, std::size_t at) {
  std::size_t start = at + 4;
  while (start < css.size() && (css[start] == ' ' || css[start] == '\t')) ++start;
  char quote = 0;
  if (start < css.size() && (css[start] == '"' || css[start] == '\'')) quote = css[start++];
  const std::size_t end = quote != 0 ? css.find(quote, start) : css.find(')', start);
  if (end == std::string_view::npos) return std::nullopt;
  const std::size_t close = css.find(')', end);
  if (close == std::string_view::npos) return std::nullopt;
  std::size_t trimmed = end;
  while (trimmed > start && (css[trimmed - 1] == ' ' || css[trimmed - 1] == '\t')) --trimmed;
  return CssUrl{start, trimmed, close + 1};
}

// The URL of the @import rule at `at` (url() or a quoted string), or
// nothing for a rule of another form.
std::optional<CssUrl> ParseImportUrl(std::string_view css, std::size_t at) {
  std::size_t start = at + 7;
  while (start < css.size() && IsCssSpace(css[start])) ++start;
  if (FindIgnoringAsciiCase(css.substr(start, 4), "url(") == 0) return ParseCssUrl(css, start);
  if (start >= css.size() || (css[start] != '"' && css[start] != '\'')) return std::nullopt;
  const std::size_t end = css.find(css[start], start + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return CssUrl{start + 1, end, end + 1};
}

}  // namespace

std::string Exporter::RewriteCssFor(std::size_t from, const std::string& from_path,
                                    std::string_view css) {
  std::string out;
  std::size_t copied = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t url_at = FindIgnoringAsciiCase(css, "url(", at);
    const std::size_t import_at = FindIgnoringAsciiCase(css, "@import", at);
    if (url_at == std::string_view::npos && import_at == std::string_view::npos) break;
    if (import_at < url_at) {
      // An @import of a style sheet the package lacks (a remote one above
      // all: reading systems must not fetch it) goes as a whole rule.
      const std::optional<CssUrl> url = ParseImportUrl(css, import_at);
      if (!url) {
        at = import_at + 7;
        continue;
      }
      std::size_t rule_end = css.find(';', url->close);
      rule_end = rule_end == std::string_view::npos ? css.size() : rule_end + 1;
      out.append(css, copied, import_at - copied);
      const std::string_view target = css.substr(url->start, url->end - url->start);
      if (const auto href = RewriteFor(from, from_path, target, PageLinks::Use::kResource)) {
        out += "@import url(\"" + *href + "\")";
        out.append(css, url->close, rule_end - url->close);
      }
      copied = at = rule_end;
      continue;
    }
    const std::optional<CssUrl> url = ParseCssUrl(css, url_at);
    if (!url) break;
    const std::string_view target = css.substr(url->start, url->end - url->start);
    std::string replacement;
    if (target.rfind("data:", 0) == 0) {
      replacement = std::string(css.substr(url_at, url->close - url_at));
    } else if (const auto href = RewriteFor(from, from_path, target, PageLinks::Use::kResource)) {
      replacement = "url(\"" + *href + "\")";
    } else {
      replacement = "none";
    }
    out.append(css, copied, url_at - copied);
    out += replacement;
    copied = at = url->close;
  }
  if (copied == 0) return std::string(css);
  out.append(css, copied);
  return out;
}

void Exporter::ConvertPicture(std::size_t index) {
  Entry& entry = entries_[index];
  const std::string_view bytes = StoredBytes(entry);
  const bool icon = AsciiLower(ExtensionOfName(entry.book_name)) == ".ico";
  Result<std::string> png = icon ? picture::IcoToPng(bytes) : picture::BmpToPng(bytes);
  if (png.ok()) {
    entry.converted = StoreEntry(*png);
    entry.media_type = "image/png";
  } else {
    // Kept as it was; pages then show its alternative text instead.
    entry.kind = Kind::kOther;
    entry.path = entry.original_path;
    entry.media_type = std::string(EpubMediaType(entry.path));
    entry.converted = DeflateEntry(bytes);
  }
}

void Exporter::WriteEntry(std::size_t index, EntrySink& sink) {
  sink.WaitForTurn(index);
  Entry& entry = entries_[index];
  const std::string fallback_title = Windows1252ToUtf8(LastPart(entry.book_name));
  ZipEntryData data;
  switch (entry.kind) {
    case Kind::kPage: {
      std::string scratch;
      entry.page = HtmlPage::Parse(PageBytes(entry, scratch));
      DocumentLinks links(*this, index);
      XhtmlOutput output = entry.page->WriteXhtml(links, fallback_title);
      entry.title = entry.page->Title().empty() ? fallback_title : entry.page->Title();
      for (const std::string& frame : entry.page->Frames()) {
        const Target target = Resolve(frame, index);
        if (target.form == Target::Form::kEntry && IsDocument(entries_[target.entry])) {
          entry.frames.push_back(target.entry);
        }
      }
      entry.language = entry.page->Language();
      entry.ids = std::move(entry.page->Ids());
      entry.page.reset();
      entry.scripted = output.scripted;
      entry.svg = output.svg;
      entry.mathml = output.mathml;
      entry.pictures = output.pictures;
      entry.pictures_without_text = output.pictures_without_text;
      entry.media_type = "application/xhtml+xml";
      if (!entry.fragments.empty()) {
        // Settled once every page is read; written then.
        entry.marked = DeflateEntry(output.xhtml, DeflateLevel::kHeld);
        sink.Put(index, {}, {});
        return;
      }
      data = DeflateEntry(output.xhtml);
      break;
    }
    case Kind::kTextPage:
      // Written once the book's language is known (SettleFragments).
      entry.title = fallback_title;
      entry.media_type = "application/xhtml+xml";
      sink.Put(index, {}, {});
      return;
    case Kind::kConvertedPicture:
      data = std::move(entry.converted);  // converted first
      break;
    case Kind::kStyleSheet:
      entry.media_type = "text/css";
      data = DeflateEntry(RewriteCssFor(index, {}, TextToUtf8(StoredBytes(entry))));
      break;
    case Kind::kPicture:
    case Kind::kOther: {
      if (!entry.media_type.empty()) {  // a picture that did not convert
        data = std::move(entry.converted);
        break;
      }
      entry.media_type = std::string(EpubMediaType(entry.path));
      const std::string_view bytes = StoredBytes(entry);
      if (AsciiLower(ExtensionOfName(entry.path)) == ".svg") {
        data = DeflateEntry(RepairSvg(bytes));
        break;
      }
      data = IsCompressed(entry.path) ? StoreEntry(bytes) : DeflateEntry(bytes);
      break;
    }
  }
  entry.converted = {};
  sink.Put(index, entry.path, std::move(data));
}

void Exporter::SettleFragments(std::size_t index, std::size_t place, EntrySink& sink) {
  sink.WaitForTurn(place);
  Entry& entry = entries_[index];
  if (entry.kind == Kind::kTextPage) {
    sink.Put(place, entry.path,
             DeflateEntry(TextAsXhtml(TextToUtf8(StoredBytes(entry)), entry.title, language_)));
    return;
  }
  // Each marked fragment stays when its page has the id, and goes
  // otherwise (the link then leads to the page's start).
  const std::string text = InflateEntry(entry.marked);
  entry.marked = {};
  std::string settled;
  settled.reserve(text.size());
  std::size_t copied = 0;
  std::size_t next = 0;
  for (std::size_t at = text.find(PageLinks::kMarkStart); at != std::string::npos;
       at = text.find(PageLinks::kMarkStart, at + 1)) {
    const std::size_t end = text.find(PageLinks::kMarkEnd, at);
    if (end == std::string::npos || next >= entry.fragments.size()) break;
    const auto& [page, id] = entry.fragments[next++];
    settled.append(text, copied, at - copied);
    if (entries_[page].ids.count(id) != 0) settled.append(text, at + 1, end - at - 1);
    copied = end + 1;
    at = end;
  }
  settled.append(text, copied);
  sink.Put(place, entry.path, DeflateEntry(settled));
}

// The language the book's pages declare most (the home page's among
// equals); else the system's, with a note, or "und" when it has none.
std::string Exporter::BookLanguage() const {
  std::map<std::string, std::size_t> counts;
  for (const Entry& entry : entries_) {
    if (!entry.language.empty()) ++counts[entry.language];
  }
  std::string home_language;
  if (auto home = EntryForName(core_.HomePage())) home_language = entries_[*home].language;
  std::string best;
  std::size_t best_count = 0;
  for (const auto& [language, count] : counts) {
    if (count > best_count || (count == best_count && language == home_language)) {
      best = language;
      best_count = count;
    }
  }
  if (!best.empty()) return best;
  std::string system;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      system = value;
      break;
    }
  }
  system = system.substr(0, system.find_first_of(".@"));
  std::replace(system.begin(), system.end(), '_', '-');
  const bool known = !system.empty() && system != "C" && system != "POSIX" &&
                     std::all_of(system.begin(), system.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
                     });
  std::string language = known ? system : "und";
  Note("No page of the book declares its language; the EPUB says \"" + language + "\"" +
       (known ? " (the system's)" : " (undetermined)"));
  return language;
}

void Exporter::Note(const std::string& note) const {
  if (options_.note) {
    options_.note(note);
  } else {
    std::cerr << note << '\n';
  }
}

bool Exporter::Report(std::size_t done) {
  if (!options_.progress) return true;
  return options_.progress(progress_done_ + done, progress_total_);
}

// The book's title: its Title setting, else the home page's title.
std::string Exporter::BookTitle() const {
  std::string title = Windows1252ToUtf8(core_.Settings().Title);
  if (title.find_first_not_of(" \t") == std::string::npos) {
    auto home = EntryForName(core_.HomePage());
    title = home ? entries_[*home].title : std::string();
  }
  return title.empty() ? "Untitled" : title;
}

// The contents (the bookmarks, else the sequence's pages) and the
// landmarks: the cover, the contents and `reading_start`, the first page of
// the reading order.
std::string Exporter::NavDocument(std::vector<std::size_t>& nav_targets,
                                  std::optional<std::size_t> reading_start) {
  struct Item {
    std::string href;
    std::string caption;
  };
  std::vector<Item> items;
  for (const std::string& line : core_.Settings().Bookmarks) {
    const Bookmark bookmark = ParseBookmark(line);
    std::string_view address = bookmark.target;
    while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
    // Only the book's own addresses: web bookmarks are left out.
    if (address.rfind("ebook:", 0) != 0 && AsciiLower(address.substr(0, 5)) != "eapp:") continue;
    if (entries_.empty()) break;
    const Target target = Resolve(address, 0);
    if (target.form != Target::Form::kEntry || !IsDocument(entries_[target.entry])) continue;
    const Entry& page = entries_[target.entry];
    std::string href = RelativeHref(kNavPath, page.path);
    if (!target.fragment.empty() && page.ids.count(target.fragment) != 0) {
      href += "#" + EncodeUrl(target.fragment);
    }
    std::string caption = Windows1252ToUtf8(bookmark.caption);
    if (caption.find_first_not_of(" \t") == std::string::npos) caption = page.title;
    items.push_back({href, caption});
    nav_targets.push_back(target.entry);
  }
  if (items.empty()) {
    std::vector<std::size_t> sequence;
    if (sales_entry_) sequence.push_back(*sales_entry_);
    for (const Entry& entry : entries_) {
      if (entry.line >= 0 && IsDocument(entry) &&
          TakesPartInSequence(
              core_.Container().FileTableViews()[static_cast<std::size_t>(entry.line)])) {
        sequence.push_back(static_cast<std::size_t>(&entry - entries_.data()));
      }
    }
    if (sequence.empty()) {
      if (auto home = EntryForName(core_.HomePage()); home && IsDocument(entries_[*home])) {
        sequence.push_back(*home);
      }
    }
    for (std::size_t index : sequence) {
      items.push_back({RelativeHref(kNavPath, entries_[index].path), entries_[index].title});
      nav_targets.push_back(index);
    }
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"" +
      LanguageAttributes(language_) +
      "><head><title>Contents</title></head><body><nav epub:type=\"toc\" "
      "id=\"toc\"><h1>Contents</h1><ol>";
  if (items.empty()) items.push_back({"#toc", BookTitle()});
  for (const Item& item : items) {
    const std::string caption = item.caption.empty() ? "Untitled" : item.caption;
    out += "<li><a href=\"" + EscapeXml(item.href) + "\">" + EscapeXml(caption) + "</a></li>";
  }
  out +=
      "</ol></nav><nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">"
      "<h2>Landmarks</h2><ol><li><a epub:type=\"cover\" href=\"" +
      RelativeHref(kNavPath, kCoverPagePath) +
      "\">Cover</a></li><li><a epub:type=\"toc\" href=\"#toc\">Contents</a></li>";
  if (reading_start) {
    out += "<li><a epub:type=\"bodymatter\" href=\"" +
           EscapeXml(RelativeHref(kNavPath, entries_[*reading_start].path)) + "\">Start</a></li>";
  }
  out += "</ol></nav></body></html>\n";
  return out;
}

std::string Exporter::PackageDocument(const std::vector<std::size_t>& spine,
                                      const std::vector<std::size_t>& non_linear, bool nav_in_spine,
                                      const std::vector<std::size_t>& views, const Cover& cover) {
  const BookSettings& settings = core_.Settings();
  const std::string& language = language_;
  const std::string title = BookTitle();
  const std::string holder = Windows1252ToUtf8(settings.HolderName);

  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"book-id\">\n"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  out +=
      "<dc:identifier id=\"book-id\">urn:uuid:" + BookUuid(settings.BookId) + "</dc:identifier>\n";
  out += "<dc:title>" + EscapeXml(title) + "</dc:title>\n";
  out += "<dc:language>" + EscapeXml(language) + "</dc:language>\n";
  if (holder.find_first_not_of(" \t") != std::string::npos) {
    out += "<dc:creator>" + EscapeXml(holder) + "</dc:creator>\n";
    out += "<dc:rights>" + EscapeXml(holder) + "</dc:rights>\n";
  }
  out += "<meta property=\"dcterms:modified\">" +
         EscapeXml(options_.modified.empty() ? CurrentTime() : options_.modified) + "</meta>\n";
  out += AccessibilityMetadata(views);
  if (cover.cover_image) out += "<meta name=\"cover\" content=\"cover\"/>\n";
  out += "</metadata>\n<manifest>\n";
  out += "<item id=\"nav\" href=\"" + std::string(kNavPath) +
         "\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";
  out += "<item id=\"cover-page\" href=\"" + std::string(kCoverPagePath) +
         "\" media-type=\"application/xhtml+xml\"/>\n";
  if (!cover.png.empty()) {
    out += "<item id=\"cover\" href=\"" + std::string(kCoverPath) + "\" media-type=\"image/png\"" +
           (cover.cover_image ? " properties=\"cover-image\"" : "") + "/>\n";
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    std::string properties;
    if (entry.scripted) properties += " scripted";
    if (entry.svg) properties += " svg";
    if (entry.mathml) properties += " mathml";
    out += "<item id=\"f" + std::to_string(i) + "\" href=\"" +
           EscapeXml(RelativeHref(kPackagePath, entry.path)) + "\" media-type=\"" +
           EscapeXml(entry.media_type) + "\"";
    if (!properties.empty()) out += " properties=\"" + properties.substr(1) + "\"";
    out += "/>\n";
  }
  for (std::size_t index : views) {
    out += "<item id=\"v" + std::to_string(index) + "\" href=\"" +
           EscapeXml(RelativeHref(kPackagePath, entries_[index].view_path)) +
           "\" media-type=\"application/xhtml+xml\"/>\n";
  }
  out += "</manifest>\n<spine>\n";
  out += "<itemref idref=\"cover-page\"/>\n";
  // The contents are in the spine so that the landmarks may lead to them;
  // outside the reading order unless the book has no page of its own.
  out += nav_in_spine ? "<itemref idref=\"nav\"/>\n" : "<itemref idref=\"nav\" linear=\"no\"/>\n";
  for (std::size_t index : spine) out += "<itemref idref=\"f" + std::to_string(index) + "\"/>\n";
  for (std::size_t index : non_linear) {
    out += "<itemref idref=\"f" + std::to_string(index) + "\" linear=\"no\"/>\n";
  }
  for (std::size_t index : views) {
    out += "<itemref idref=\"v" + std::to_string(index) + "\" linear=\"no\"/>\n";
  }
  // The guide names the cover page for reading systems that know no
  // landmarks.
  out += "</spine>\n<guide><reference type=\"cover\" title=\"Cover\" href=\"" +
         std::string(kCoverPagePath) + "\"/></guide>\n</package>\n";
  return out;
}

Status Exporter::Run(const std::string& out_path) {
  InitHtmlParser();
  Plan();
  auto zip = EpubZip::Create(out_path);
  if (!zip.ok()) return zip.status();
  QUIRE_TRY(WriteContainer(**zip));
  QUIRE_TRY(ProduceEntries(**zip));
  std::vector<bool> in_spine;
  const std::vector<std::size_t> spine = ReadingOrder(in_spine);
  std::vector<std::size_t> nav_targets;
  const std::string nav = NavDocument(
      nav_targets, spine.empty() ? std::nullopt : std::optional<std::size_t>(spine.front()));
  const std::vector<std::size_t> non_linear = LinkedPagesOutsideSpine(in_spine, nav_targets);
  const std::vector<std::size_t> views = LinkedViews();
  const Cover cover = CoverPicture();
  const std::string package = PackageDocument(spine, non_linear, spine.empty(), views, cover);
  QUIRE_TRY(WriteGeneratedDocuments(**zip, package, nav, cover, views));
  QUIRE_TRY((*zip)->Finish());
  if (options_.progress) options_.progress(progress_total_, progress_total_);
  return Status::Ok();
}

// The mimetype first and stored, then the container document.
Status Exporter::WriteContainer(EpubZip& zip) {
  const std::string container =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
      "<rootfiles><rootfile full-path=\"" +
      std::string(kPackagePath) +
      "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>\n";
  QUIRE_TRY(zip.Add("mimetype", StoreEntry("application/epub+zip")));
  return zip.Add("META-INF/container.xml", DeflateEntry(container));
}

// Pictures are converted first (whether one converted decides how pages
// refer to it), then every entry is written, then the pages that link to
// other pages' fragments are settled, each phase on the worker threads and
// each entry written to the archive as soon as it is produced.
Status Exporter::ProduceEntries(EpubZip& zip) {
  const unsigned threads =
      options_.threads != 0 ? options_.threads : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::size_t> pictures;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].kind == Kind::kConvertedPicture) pictures.push_back(i);
  }
  progress_total_ = pictures.size() + 2 * entries_.size() + 1;
  const auto report = [this](std::size_t done) { return Report(done); };
  // Names that share one stored record are each written in full; the
  // limit keeps a small book from asking for an archive without end.
  const std::uint64_t book_size = core_.Container().FileBytes().size();
  const std::uint64_t limit = kMaxGrowth * book_size + kGrowthAllowance;
  const std::string limit_message =
      "Export stopped: the EPUB would be larger than " + std::to_string(limit) + " bytes (" +
      std::to_string(kMaxGrowth) + " times the book's " + std::to_string(book_size) +
      " bytes, and 64 MiB more); a book whose file names share stored records can ask for that";
  std::uint64_t written = 0;
  EntrySink entries(zip, written, limit, limit_message);
  std::vector<std::size_t> marked;
  EntrySink settled(zip, written, limit, limit_message);
  const std::array<std::pair<std::size_t, std::function<void(std::size_t)>>, 3> phases = {{
      {pictures.size(), [&](std::size_t i) { ConvertPicture(pictures[i]); }},
      {entries_.size(),
       [&](std::size_t i) { GuardSink(entries, [&] { WriteEntry(i, entries); }); }},
      {0,
       [&](std::size_t i) { GuardSink(settled, [&] { SettleFragments(marked[i], i, settled); }); }},
  }};
  for (std::size_t phase = 0; phase < phases.size(); ++phase) {
    if (phase == 2) {
      language_ = BookLanguage();
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].fragments.empty() || entries_[i].kind == Kind::kTextPage) {
          marked.push_back(i);
        }
      }
    }
    const std::size_t count = phase == 2 ? marked.size() : phases[phase].first;
    std::string failure;
    if (!ParallelFor(count, threads, phases[phase].second, report, failure)) {
      return Status::Error("Export cancelled");
    }
    if (!failure.empty()) return Status::Error(failure);
    // The progress counts every entry in the last phase, settled or not.
    progress_done_ += phase == 2 ? entries_.size() : count;
  }
  return Status::Ok();
}

// Reading order: the sales page, the home page, the sequence; each
// frameset's frames after it. `in_spine` marks the entries taken.
std::vector<std::size_t> Exporter::ReadingOrder(std::vector<bool>& in_spine) const {
  std::vector<std::size_t> order;
  in_spine.assign(entries_.size(), false);
  const auto add = [&](std::size_t index) {
    if (in_spine[index] || !IsDocument(entries_[index])) return;
    in_spine[index] = true;
    order.push_back(index);
    for (std::size_t frame : entries_[index].frames) {
      if (!in_spine[frame]) {
        in_spine[frame] = true;
        order.push_back(frame);
      }
    }
  };
  if (sales_entry_) add(*sales_entry_);
  const std::optional<std::size_t> home = EntryForName(core_.HomePage());
  if (home) add(*home);
  const std::vector<std::string_view>& table = core_.Container().FileTableViews();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (entry.line < 0 || (home && entry.line < entries_[*home].line)) continue;
    if (TakesPartInSequence(table[static_cast<std::size_t>(entry.line)])) add(i);
  }
  return order;
}

// Pages that a page, a frameset or the contents link to but the reading
// order leaves out: they follow it as non-linear items.
std::vector<std::size_t> Exporter::LinkedPagesOutsideSpine(
    const std::vector<bool>& in_spine, const std::vector<std::size_t>& nav_targets) const {
  std::vector<bool> linked(entries_.size(), false);
  for (const Entry& entry : entries_) {
    for (std::size_t target : entry.linked) linked[target] = true;
    for (std::size_t target : entry.frames) linked[target] = true;
  }
  for (std::size_t target : nav_targets) linked[target] = true;
  std::vector<std::size_t> non_linear;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (linked[i] && !in_spine[i]) non_linear.push_back(i);
  }
  return non_linear;
}

// The files that pages link to as documents, each shown on a generated
// page, in entry order.
std::vector<std::size_t> Exporter::LinkedViews() const {
  std::set<std::size_t> views;
  for (const Entry& entry : entries_) views.insert(entry.views.begin(), entry.views.end());
  return {views.begin(), views.end()};
}

// The cover's picture: the tallest of the splash and header pictures when
// it is at least kMinCoverImageHeight high, else the larger of the
// executable's own icon and the About icon.
Cover Exporter::CoverPicture() const {
  const auto encoded = [](const picture::RgbaImage& image, bool cover_image) {
    Cover cover;
    Result<std::string> png = picture::EncodePng(image);
    if (!png.ok()) return cover;
    cover.png = std::move(*png);
    cover.width = image.width;
    cover.height = image.height;
    cover.cover_image = cover_image;
    return cover;
  };
  const BookSettings& settings = core_.Settings();
  std::optional<picture::RgbaImage> tallest;
  for (const PictureBytes* bytes : {&settings.SplashPicture, &settings.HeaderPicture}) {
    if (!*bytes) continue;
    Result<picture::RgbaImage> image = picture::DecodeBmp(**bytes);
    if (image.ok() && image->height >= kMinCoverImageHeight &&
        (!tallest || image->height > tallest->height)) {
      tallest = std::move(*image);
    }
  }
  if (tallest) return encoded(*tallest, true);
  std::optional<picture::RgbaImage> icon;
  if (Result<picture::RgbaImage> own = ExecutableIcon(core_.Container().FileBytes(), 256);
      own.ok()) {
    icon = std::move(*own);
  }
  if (settings.AboutIcon) {
    Result<std::string_view> largest = picture::LargestIcoImage(*settings.AboutIcon);
    Result<picture::RgbaImage> about = largest.ok() ? picture::DecodeIconImage(*largest)
                                                    : Result<picture::RgbaImage>(largest.status());
    if (about.ok() && (!icon || static_cast<long>(about->width) * about->height >
                                    static_cast<long>(icon->width) * icon->height)) {
      icon = std::move(*about);
    }
  }
  return icon ? encoded(*icon, false) : Cover();
}

// The first page of the reading order: the book's title, the author line
// of its About window (the holder's name) and the cover's picture (an icon
// at its own size, a cover image fitted to the page).
std::string Exporter::CoverPage(const Cover& cover) const {
  const std::string title = BookTitle();
  const std::string holder = Windows1252ToUtf8(core_.Settings().HolderName);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"" +
      LanguageAttributes(language_) + "><head><title>" + EscapeXml(title) +
      "</title><style>"
      "section{text-align:center;padding-top:15%}"
      "h1{font-size:2em;margin:0 1em 0.5em}"
      "p{font-size:1.2em;margin:0 1em 1.5em}"
      "img.cover-image{max-width:100%;max-height:60vh;height:auto}"
      "</style></head><body><section epub:type=\"cover\"><h1>" +
      EscapeXml(title) + "</h1>";
  if (holder.find_first_not_of(" \t") != std::string::npos) {
    out += "<p>" + EscapeXml(holder) + "</p>";
  }
  if (!cover.png.empty()) {
    // An icon is drawn at its own size: enlarged, it would be a blur.
    out += "<div><img src=\"" + RelativeHref(kCoverPagePath, kCoverPath) + "\" ";
    out += cover.cover_image ? "class=\"cover-image\" alt=\"" + EscapeXml(title) + "\""
                             : "width=\"" + std::to_string(cover.width) + "\" height=\"" +
                                   std::to_string(cover.height) + "\" alt=\"\"";
    out += "/></div>";
  }
  out += "</section></body></html>\n";
  return out;
}

namespace {

// Whether a GIF file may be animated: it has a looping extension or more
// than one graphic control block. Compressed data can look like either, so
// a still picture is at times taken for a moving one, never the reverse.
bool MayBeAnimatedGif(std::string_view bytes) {
  if (bytes.find("NETSCAPE2.0") != std::string_view::npos ||
      bytes.find("ANIMEXTS1.0") != std::string_view::npos) {
    return true;
  }
  constexpr std::string_view kGraphicControl("\x21\xF9\x04", 3);
  const std::size_t first = bytes.find(kGraphicControl);
  return first != std::string_view::npos &&
         bytes.find(kGraphicControl, first + 1) != std::string_view::npos;
}

bool IsTimedMedia(std::string_view name) {
  const std::string_view type = EpubMediaType(name);
  return type.rfind("audio/", 0) == 0 || type.rfind("video/", 0) == 0;
}

}  // namespace

// The accessibility metadata of the package: how the book is perceived
// (text, and pictures when it has them), whether the pictures' text
// alternatives let text alone serve, the features that hold for the whole
// book, the hazards (none, unless it holds sound, video or a picture that
// may move), and a summary saying the same in words.
std::string Exporter::AccessibilityMetadata(const std::vector<std::size_t>& views) const {
  std::size_t pictures = 0;
  std::size_t without_text = 0;
  bool picture_files = false;
  bool may_move = false;
  bool timed_media = false;
  bool movies = false;
  bool scripted = false;
  for (const Entry& entry : entries_) {
    pictures += entry.pictures;
    without_text += entry.pictures_without_text;
    scripted = scripted || entry.scripted;
    if (IsPicture(entry)) picture_files = true;
    if (entry.kind == Kind::kPicture && AsciiLower(ExtensionOfName(entry.path)) == ".gif") {
      may_move = may_move || MayBeAnimatedGif(StoredBytes(entry));
    }
    timed_media = timed_media || IsTimedMedia(entry.path);
    movies = movies || AsciiLower(ExtensionOfName(entry.path)) == ".swf";
  }
  // A picture shown on a page of its own has only its file's name as text.
  for (std::size_t index : views) {
    if (IsPicture(entries_[index])) {
      ++pictures;
      ++without_text;
    }
  }
  const bool visual = pictures > 0 || picture_files;
  const bool alternative_text = pictures > 0 && without_text == 0;
  const auto meta = [](std::string_view property, std::string_view value) {
    return "<meta property=\"" + std::string(property) + "\">" + EscapeXml(value) + "</meta>\n";
  };
  std::string out = meta("schema:accessMode", "textual");
  if (visual) out += meta("schema:accessMode", "visual");
  if (!visual || alternative_text) out += meta("schema:accessModeSufficient", "textual");
  if (visual) out += meta("schema:accessModeSufficient", "textual,visual");
  out += meta("schema:accessibilityFeature", "tableOfContents");
  if (alternative_text) out += meta("schema:accessibilityFeature", "alternativeText");
  const bool hazards_unknown = may_move || timed_media;
  out += meta("schema:accessibilityHazard", hazards_unknown ? "unknown" : "none");

  std::string summary =
      "Pages converted from a book of web pages, with a table of contents and the pages in the "
      "book's own reading order.";
  if (pictures == 0) {
    summary += " The pages show no pictures.";
  } else if (alternative_text) {
    summary += " Every picture has a text alternative.";
  } else {
    summary += " " + std::to_string(without_text) + " of " + std::to_string(pictures) +
               " pictures have no text alternative.";
  }
  if (movies) summary += " Flash movies are replaced by a note naming them.";
  if (scripted) summary += " Some pages use scripts, which not every reading system runs.";
  if (hazards_unknown) {
    summary += " The book holds sound, video or moving pictures, whose hazards are not known.";
  }
  out += meta("schema:accessibilitySummary", summary);
  return out;
}

// What the archive holds besides the book's files: the generated views,
// the package and navigation documents, the cover page and its picture.
Status Exporter::WriteGeneratedDocuments(EpubZip& zip, const std::string& package,
                                         const std::string& nav, const Cover& cover,
                                         const std::vector<std::size_t>& views) {
  for (std::size_t index : views) {
    const Entry& entry = entries_[index];
    const std::string title = Windows1252ToUtf8(LastPart(entry.book_name));
    const std::string view =
        IsPicture(entry)
            ? PictureAsXhtml(RelativeHref(entry.view_path, entry.path), title, language_)
            : TextAsXhtml(TextToUtf8(StoredBytes(entry)), title, language_);
    QUIRE_TRY(zip.Add(entry.view_path, DeflateEntry(view)));
  }
  QUIRE_TRY(zip.Add(std::string(kPackagePath), DeflateEntry(package)));
  QUIRE_TRY(zip.Add(std::string(kNavPath), DeflateEntry(nav)));
  QUIRE_TRY(zip.Add(std::string(kCoverPagePath), DeflateEntry(CoverPage(cover))));
  if (!cover.png.empty()) QUIRE_TRY(zip.Add(std::string(kCoverPath), StoreEntry(cover.png)));
  return Status::Ok();
}

}  // namespace

std::string_view EpubMediaType(std::string_view name) {
  const std::string extension = AsciiLower(ExtensionOfName(name));
  for (const MediaTypeRow& row : kMediaTypes) {
    if (row.extension == extension) return row.type;
  }
  return "application/octet-stream";
}

std::string BookUuid(std::string_view book_id) {
  std::array<std::uint8_t, 32> hash = Sha256("quire-book:" + std::string(book_id));
  hash[6] = static_cast<std::uint8_t>((hash[6] & 0x0F) | 0x80);  // version 8
  hash[8] = static_cast<std::uint8_t>((hash[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    AppendHexByte(out, hash[i], HexCase::kLower);
  }
  return out;
}

Status ExportEpub(ReaderCore& core, const std::string& out_path, const EpubExportOptions& options) {
  try {
    Exporter exporter(core, options);
    return exporter.Run(out_path);
  } catch (const std::bad_alloc&) {
    return Status::Error("Not enough memory to export " + out_path);
  }
}

Status ExportEpub(const std::string& book_path, const std::string& out_path,
                  const EpubExportOptions& options) {
  auto core = ReaderCore::Open(book_path);
  if (!core.ok()) return core.status();
  return ExportEpub(**core, out_path, options);
}

}  // namespace quire
