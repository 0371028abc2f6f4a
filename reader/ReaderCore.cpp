#include "reader/ReaderCore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "container/FileTableEntry.h"
#include "navigation/BookUrls.h"
#include "navigation/MovieParams.h"
#include "navigation/PageSequence.h"
#include "reader/BookFileSource.h"
#include "reader/TempFolders.h"
#include "site/MimeTypes.h"
#include "support/Ascii.h"
#include "support/ConfinedFiles.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// Pages that name pages as movies nest; a cycle ends at a page already being
// produced, and any chain at this depth.
constexpr std::size_t kMaxProductionDepth = 8;

std::string SystemTempRoot() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

// The BookId as a folder name: letters, digits, "-" and "_" only, at most 64
// of them; anything else (an empty id, "../..", a slash) falls back to a
// fixed name, so the folder always lies directly in the temporary root.
std::string FolderNameForBookId(std::string_view book_id) {
  const bool plain = !book_id.empty() && book_id.size() <= 64 &&
                     std::all_of(book_id.begin(), book_id.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                              (c >= 'a' && c <= 'z') || c == '-' || c == '_';
                     });
  return plain ? std::string(book_id) : std::string("quire-book");
}

// The position of the next "<%" at or after `from`. Looks for the rare "%"
// with memchr, which is vectorised, rather than for the frequent "<".
std::size_t FindMarkerStart(std::string_view page, std::size_t from) {
  const char* const begin = page.data();
  const char* const end = begin + page.size();
  const char* at = begin + std::min(from + 1, page.size());
  while (at < end) {
    const void* found = std::memchr(at, '%', static_cast<std::size_t>(end - at));
    if (found == nullptr) return std::string::npos;
    const char* percent = static_cast<const char*>(found);
    if (percent[-1] == '<') return static_cast<std::size_t>(percent - 1 - begin);
    at = percent + 1;
  }
  return std::string::npos;
}

std::string ErrnoText() {
  return std::strerror(errno);
}

}  // namespace

Result<std::unique_ptr<ReaderCore>> ReaderCore::Open(const std::string& path,
                                                     ReaderOptions options) {
  auto core = OpenContainer(BookContainer::Open(path), std::move(options));
  if (core.ok()) (*core)->book_path_ = path;
  return core;
}

Result<std::unique_ptr<ReaderCore>> ReaderCore::Open(std::unique_ptr<ByteSource> source,
                                                     ReaderOptions options) {
  return OpenContainer(BookContainer::Open(std::move(source)), std::move(options));
}

Result<std::unique_ptr<ReaderCore>> ReaderCore::OpenContainer(
    Result<std::unique_ptr<BookContainer>> container, ReaderOptions options) {
  std::unique_ptr<ReaderCore> core(new ReaderCore());
  if (!container.ok()) return container.status();
  core->container_ = std::move(container.value());
  // The table stays in the container, as views into the book: a copy of a
  // 100,000-line table is 100,000 strings. FileTable() makes one when asked.
  if (Status status = core->container_->ReadSettings(
          core->settings_, BookContainer::FileTableCopy::kLeaveInContainer);
      !status.ok()) {
    return status;
  }
  if (Status status = core->container_->ReadTailBlock(core->settings_); !status.ok()) {
    return status;
  }
  if (!core->settings_.HasSalesPage) core->settings_.SalesPageText.clear();

  ReaderCore* self = core.get();
  const auto serve = [self](const std::string& file_name, const std::string& query,
                            std::string& mime_type, std::unique_ptr<MemoryStream>& content) {
    self->Serve(file_name, query, mime_type, content);
  };
  core->site_ = std::make_unique<VirtualSite>();
  // A site file per file-table line, each made when it is first asked for:
  // a book of 100,000 files opens without 100,000 objects.
  core->site_->WebSiteFiles().SetSource(std::make_unique<BookFileSource>(*core->container_, serve));
  const bool has_sales_page = !core->settings_.SalesPageText.empty();
  if (has_sales_page) {
    SiteFile& file = core->site_->WebSiteFiles().Add();
    file.SetVirtualName(std::string(kSalesPageName));
    file.SetOnServe(serve);
  }
  const HomePageChoice home = ChooseHomePage(core->container_->FileTableViews(), has_sales_page);
  core->home_page_ = home.HomePage;
  core->home_page_index_ = home.HomePageIndex;

  core->temp_root_ = options.temp_root.empty() ? SystemTempRoot() : options.temp_root;
  core->note_ = options.note ? std::move(options.note) : [](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
  };
  return core;
}

ReaderCore::~ReaderCore() {
  if (indexing_.joinable()) indexing_.join();
  RemoveTempDir();
}

void ReaderCore::IndexFileNamesAhead() {
  if (indexing_.joinable() || container_->FileNamesIndexed()) return;
  try {
    indexing_ = std::thread([container = container_.get()] { container->IndexFileNames(); });
  } catch (const std::system_error&) {
    // No thread to be had: lookups index the names themselves when needed.
  }
}

// --- Serving -------------------------------------------------------------

void ReaderCore::Serve(const std::string& FileName, const std::string& /*QueryString*/,
                       std::string& Return_MIME_Type, std::unique_ptr<MemoryStream>& Content) {
  Return_MIME_Type = MimeTypeForName(FileName);
  ProducePage(FileName, *Content);
}

void ReaderCore::ProducePage(const std::string& name, MemoryStream& output) {
  const std::string_view bytes = ServedBytes(name, output);
  // Produced pages are already in `output`; stored bytes are copied there.
  if (bytes.data() != output.Data().data()) output.Write(bytes);
  output.Seek(0);
}

std::string_view ReaderCore::ServedBytes(const std::string& name, MemoryStream& scratch) {
  scratch.Clear();
  if (name == kSalesPageName) return settings_.SalesPageText;
  // A name the book lacks, or a record the book's data cannot hold, gives
  // nothing: the protocol then answers with its not-found page, and the
  // search finds nothing in it.
  const std::optional<std::size_t> line = container_->FindFileTableLine(name);
  if (!line) return {};
  const Result<std::string_view> stored = container_->StoredFileBytes(*line);
  if (!stored.ok()) return {};
  if (stored->empty() || MimeTypeForName(name) != "text/html") return *stored;

  // The one place that decides whether a page is rewritten.
  const bool movies = MayHoldMovieParams(*stored);
  const bool variables =
      !settings_.PageVariables.empty() && FindMarkerStart(*stored, 0) != std::string::npos;
  if (!movies && !variables) return *stored;

  std::string page(*stored);
  if (movies) page = RewriteMoviesOf(name, std::move(page));
  page = ExpandPlaceholders(std::move(page));
  scratch.ReplaceData(std::move(page));
  return scratch.Data();
}

std::string ReaderCore::RewriteMoviesOf(const std::string& name, std::string page) {
  const std::string key = AsciiLower(name);
  const bool cycle = std::find(productions_.begin(), productions_.end(), key) != productions_.end();
  if (cycle || productions_.size() >= kMaxProductionDepth) return page;
  // The movies written for one page, nested pages included, are kept until
  // the page is done: each movie is produced and written once however many
  // pages name it, so the work stays proportional to the book's size.
  const bool outermost = productions_.empty();
  productions_.push_back(key);
  try {
    page = RewriteMovieParams(page,
                              [this](const std::string& movie) { return ExtractMovieFile(movie); });
  } catch (...) {
    productions_.pop_back();
    if (outermost) movies_written_.clear();
    throw;
  }
  productions_.pop_back();
  if (outermost) movies_written_.clear();
  return page;
}

std::string ReaderCore::ExpandPlaceholders(std::string page) const {
  const auto& variables = settings_.PageVariables;
  if (variables.empty() || FindMarkerStart(page, 0) == std::string::npos) return page;
  for (const std::string& line : variables) {
    const std::string_view name = NameOfLine(line);
    // With repeated names, the first line's value serves every one of them.
    std::string_view value;
    for (const std::string& candidate : variables) {
      if (EqualsIgnoringCase1252(NameOfLine(candidate), name)) {
        value = ValueOfLine(candidate);
        break;
      }
    }
    const std::size_t marker_size = name.size() + 4;
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = FindMarkerStart(page, 0); at != std::string::npos;
         at = FindMarkerStart(page, at)) {
      const bool matches =
          at + marker_size <= page.size() &&
          EqualsIgnoringCase1252(std::string_view(page).substr(at + 2, name.size()), name) &&
          page.compare(at + 2 + name.size(), 2, "%>") == 0;
      if (!matches) {
        at += 2;
        continue;
      }
      if (out.empty()) out.reserve(page.size());
      out.append(page, copied, at - copied);
      out += value;
      at += marker_size;
      copied = at;
    }
    if (copied == 0) continue;
    out.append(page, copied);
    page = std::move(out);
  }
  return page;
}

std::string ReaderCore::ExtractMovieFile(const std::string& name) {
  if (const auto written = movies_written_.find(name); written != movies_written_.end()) {
    return written->second;
  }
  // Players take a query or a fragment after the movie's name, as the
  // plug-in did ("player.swf?debug=1"): the stored file is written under
  // the part before it, and the address keeps it. A name the book stores
  // whole is that file, "?" or "#" included. A movie the book does not store
  // is left as the page wrote it: an empty file would only fail to play.
  std::string file = name;
  std::string address_suffix;
  if (!container_->FindFileTableLine(name)) {
    const std::size_t cut = name.find_first_of("?#");
    if (cut == std::string::npos || !container_->FindFileTableLine(name.substr(0, cut))) return {};
    file = name.substr(0, cut);
    address_suffix = name.substr(cut);
  }
  const auto components = ConfinedComponents(file, NameRule::kBookPath);
  if (!components.ok()) return {};

  if (!temp_dir_created_) {
    auto folder = MakeTempFolder(temp_root_, FolderNameForBookId(settings_.BookId));
    if (!folder.ok()) {
      note_("Movie \"" + Windows1252ToUtf8(name) + "\" skipped: " + folder.status().message());
      return {};
    }
    temp_dir_ = *folder + "/";
    temp_dir_created_ = true;
  }
  std::string path = temp_dir_;
  for (const std::string& component : *components) path += component + "/";
  path.pop_back();
  std::string url = FileUrlOfPath(path) + address_suffix;
  // Known before it is written: a page that names this movie while it is
  // being produced gets its address without producing it again.
  if (!productions_.empty()) movies_written_[name] = url;

  Status written = Status::Ok();
  const FileDescriptor folder(
      open(temp_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.valid()) {
    MemoryStream scratch;
    const std::string_view content = ServedBytes(file, scratch);
    written = WriteFileUnder(folder.get(), file, NameRule::kBookPath, content,
                             {.folder = 0700, .file = 0600});
  } else {
    written = Status::IoError("Cannot open folder " + temp_dir_ + ": " + ErrnoText());
  }
  if (!written.ok()) {
    // The page is served all the same, with this movie's tag as written.
    note_("Movie \"" + Windows1252ToUtf8(name) + "\" skipped: " + written.message());
    if (!productions_.empty()) movies_written_[name].clear();
    return {};
  }
  return url;
}

void ReaderCore::RemoveTempDir() {
  if (!temp_dir_created_) return;
  RemoveTempFolder(temp_dir_.substr(0, temp_dir_.size() - 1));
  temp_dir_created_ = false;
}

}  // namespace quire
