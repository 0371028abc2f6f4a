#include "reader/ReaderCore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "container/FileTableEntry.h"
#include "navigation/MovieParams.h"
#include "navigation/PageSequence.h"
#include "reader/BookFileSource.h"
#include "site/MimeTypes.h"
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

// Splits a movie's book name into path components below the temporary
// folder; nothing when it would leave it (absolute, "..", drive letters) or
// names no file. Backslashes separate components as the book's own platform
// reads them.
std::optional<std::vector<std::string>> ConfinedComponents(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view component = name.substr(start, end - start);
    if (component == "..") return std::nullopt;
    if (!component.empty() && component != ".") components.emplace_back(component);
    start = end + 1;
  }
  if (components.empty()) return std::nullopt;
  return components;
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

// Opens (creating when missing) the directory `component` inside `parent`,
// never following a symbolic link.
int OpenChildDirectory(int parent, const std::string& component, const std::string& shown_path) {
  if (mkdirat(parent, component.c_str(), 0700) != 0 && errno != EEXIST) {
    throw QuireError("Cannot create folder " + shown_path + ": " + ErrnoText());
  }
  const int child =
      openat(parent, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) throw QuireError("Cannot open folder " + shown_path + ": " + ErrnoText());
  return child;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

void WriteAll(int fd, std::string_view bytes, const std::string& shown_path) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw QuireError("Cannot write " + shown_path + ": " + ErrnoText());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

Result<std::unique_ptr<ReaderCore>> ReaderCore::Open(const std::string& path,
                                                     ReaderOptions options) {
  std::unique_ptr<ReaderCore> core(new ReaderCore());
  auto container = BookContainer::Open(path);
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
                            std::string& mime_type, std::unique_ptr<TMemoryStream>& content) {
    self->Serve(file_name, query, mime_type, content);
  };
  core->site_ = std::make_unique<TVirtualSite>();
  // A site file per file-table line, each made when it is first asked for:
  // a book of 100,000 files opens without 100,000 objects.
  core->site_->WebSiteFiles().SetSource(std::make_unique<BookFileSource>(*core->container_, serve));
  const bool has_sales_page = !core->settings_.SalesPageText.empty();
  if (has_sales_page) {
    TWebSiteFile& file = core->site_->WebSiteFiles().Add();
    file.SetVirtualName(std::string(kSalesPageName));
    file.SetOnServe(serve);
  }
  const HomePageChoice home = ChooseHomePage(core->container_->FileTableViews(), has_sales_page);
  core->home_page_ = home.HomePage;
  core->home_page_index_ = home.HomePageIndex;
  core->current_page_index_ = home.HomePageIndex;

  core->temp_root_ = options.temp_root.empty() ? SystemTempRoot() : options.temp_root;
  return core;
}

ReaderCore::~ReaderCore() {
  RemoveTempDir();
}

// --- Serving -------------------------------------------------------------

void ReaderCore::Serve(const std::string& FileName, const std::string& /*QueryString*/,
                       std::string& Return_MIME_Type, std::unique_ptr<TMemoryStream>& Content) {
  Return_MIME_Type = MimeTypeForName(FileName);
  ProducePage(FileName, *Content);
}

void ReaderCore::ProducePage(const std::string& name, TMemoryStream& output) {
  if (name == kSalesPageName) {
    output.Write(settings_.SalesPageText);
    return;
  }
  // A name the book lacks, or a record the book's data cannot hold, writes
  // nothing: the protocol then answers with its not-found page, and the
  // search finds nothing in it.
  if (!container_->ReadFileBytes(name, output).ok()) return;
  if (output.Empty() || MimeTypeForName(name) != "text/html") return;

  std::string page = output.TakeData();
  if (MayHoldMovieParams(page)) {
    const bool cycle =
        std::find(productions_.begin(), productions_.end(), AsciiLower(name)) != productions_.end();
    if (!cycle && productions_.size() < kMaxProductionDepth) {
      productions_.push_back(AsciiLower(name));
      // Each movie is written once per page, however often the page names it.
      std::map<std::string, std::string> written;
      try {
        page = RewriteMovieParams(page, [this, &written](const std::string& movie) {
          auto found = written.find(movie);
          if (found == written.end()) found = written.emplace(movie, ExtractMovieFile(movie)).first;
          return found->second;
        });
      } catch (...) {
        productions_.pop_back();
        throw;
      }
      productions_.pop_back();
    }
  }
  page = ExpandPlaceholders(std::move(page));
  output.ReplaceData(std::move(page));
}

std::string_view ReaderCore::ProducePageView(const std::string& name, TMemoryStream& scratch) {
  scratch.Clear();
  // The cases where production hands the stored bytes on as they are.
  if (name != kSalesPageName) {
    const std::optional<std::size_t> line = container_->FindFileTableLine(name);
    if (!line) return {};
    const Result<std::string_view> stored = container_->StoredFileBytes(*line);
    if (!stored.ok()) return {};
    if (stored->empty() || MimeTypeForName(name) != "text/html") return *stored;
    if (!MayHoldMovieParams(*stored) &&
        (settings_.PageVariables.empty() || FindMarkerStart(*stored, 0) == std::string::npos)) {
      return *stored;
    }
  }
  ProducePage(name, scratch);
  return scratch.Data();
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
  const auto components = ConfinedComponents(name);
  if (!components) return {};

  if (!temp_dir_created_) {
    std::string pattern = temp_root_ + "/" + FolderNameForBookId(settings_.BookId) + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw QuireError("Cannot create the book's temporary folder in " + temp_root_ + ": " +
                       ErrnoText());
    }
    temp_dir_ = pattern + "/";
    temp_dir_created_ = true;
  }

  std::string relative;
  FileDescriptor directory(
      open(temp_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (directory.get() < 0) throw QuireError("Cannot open folder " + temp_dir_ + ": " + ErrnoText());
  for (std::size_t i = 0; i + 1 < components->size(); ++i) {
    relative += (*components)[i] + "/";
    directory.reset(OpenChildDirectory(directory.get(), (*components)[i], temp_dir_ + relative));
  }
  relative += components->back();
  const std::string path = temp_dir_ + relative;

  TMemoryStream content;
  ProducePage(name, content);
  FileDescriptor file(openat(directory.get(), components->back().c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) throw QuireError("Cannot create " + path + ": " + ErrnoText());
  WriteAll(file.get(), content.Data(), path);
  return "file://" + path;
}

void ReaderCore::RemoveTempDir() {
  if (!temp_dir_created_) return;
  std::error_code ignored;
  // remove_all deletes symbolic links themselves, never what they point to.
  std::filesystem::remove_all(temp_dir_, ignored);
  temp_dir_created_ = false;
}

// --- Navigation ---------------------------------------------------------

bool ReaderCore::BeforeNavigate(const std::string& url) {
  const CommandUrl classified = ClassifyCommandUrl(url);
  bool cancel = false;
  switch (classified.kind) {
    case CommandUrlKind::kCommand:
      RunCommand(classified.command);
      cancel = true;
      break;
    case CommandUrlKind::kRewritten:
      if (host_ != nullptr) host_->NavigateTo(classified.url, WindowTarget::kSameWindow);
      cancel = true;
      break;
    case CommandUrlKind::kPassThrough:
      break;
  }
  // Set after the command ran, so that a command which itself navigated to a
  // book page still leaves the flag as its own URL says.
  refuse_new_windows_ = classified.url.find("eapp://") != std::string::npos;
  return cancel;
}

void ReaderCore::StepThroughSequence(int direction) {
  if (host_ == nullptr) return;
  if (!settings_.SequentialNavigation) {
    // Nothing to go back or forward to is not worth a message.
    try {
      direction < 0 ? host_->HistoryBack() : host_->HistoryForward();
    } catch (...) {
    }
    return;
  }
  const std::vector<std::string_view>& table = container_->FileTableViews();
  const std::optional<int> target = direction < 0 ? PreviousSequencePage(table, current_page_index_)
                                                  : NextSequencePage(table, current_page_index_);
  if (!target) return;
  try {
    host_->NavigateTo(
        "eapp://" + std::string(FileTableName(table[static_cast<std::size_t>(*target)])),
        WindowTarget::kSameWindow);
    current_page_index_ = *target;
  } catch (...) {
    // A failed step leaves the position where it was.
  }
}

void ReaderCore::GoPreviousPage() {
  StepThroughSequence(-1);
}
void ReaderCore::GoNextPage() {
  StepThroughSequence(+1);
}

void ReaderCore::GoHomePage() {
  current_page_index_ = home_page_index_;
  if (host_ != nullptr) host_->NavigateTo(HomeUrl(), WindowTarget::kSameWindow);
}

bool ReaderCore::RunCommand(ReaderCommand command) {
  switch (command) {
    case ReaderCommand::kBack:
      GoPreviousPage();
      return true;
    case ReaderCommand::kNext:
      GoNextPage();
      return true;
    case ReaderCommand::kHome:
      GoHomePage();
      return true;
    case ReaderCommand::kRefresh:
      if (host_ != nullptr) host_->Refresh();
      return true;
    case ReaderCommand::kStop:
      if (host_ != nullptr) host_->StopLoading();
      return true;
    case ReaderCommand::kPrint:
      if (host_ != nullptr) host_->Print();
      return true;
    case ReaderCommand::kExit:
      if (host_ != nullptr) host_->CloseMainWindow();
      return true;
    case ReaderCommand::kFontSizeMenu:
    case ReaderCommand::kBookmarkMenu:
    case ReaderCommand::kSearch:
    case ReaderCommand::kAbout:
      return false;
  }
  return false;
}

}  // namespace quire
