#include "state/BookMemory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <unordered_set>

#include "support/ConfinedFiles.h"
#include "support/TabFields.h"

namespace quire {
namespace {

constexpr std::string_view kHeader = "quire-book-memory 2";
constexpr std::string_view kFirstHeader = "quire-book-memory 1";
constexpr std::size_t kFirstFieldCount = 12;
constexpr std::size_t kFieldCount = 14;
// Damaged lines named in a message; the rest are counted.
constexpr std::size_t kLinesNamed = 10;
// How long an update waits for another process's: each holds the lock for
// one read and one write of a small file.
constexpr int kLockAttempts = 100;
constexpr useconds_t kLockPause = 50'000;  // 5 s in all

struct BookKeyHash {
  std::size_t operator()(const BookKey& key) const {
    return std::hash<std::string>{}(key.book_id) ^
           (std::hash<std::uint64_t>{}(key.file_size) * 0x9E3779B97F4A7C15ull);
  }
};

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// An optional number: empty for none.
bool ParseOptional(std::string_view text, std::optional<int>& value) {
  value.reset();
  if (text.empty()) return true;
  int number = 0;
  if (!ParseNumber(text, number)) return false;
  value = number;
  return true;
}

// A scale: empty for unknown, else a finite number in (0, 100].
bool ParseScale(std::string_view text, double& scale) {
  scale = 0;
  if (text.empty()) return true;
  return ParseNumber(text, scale) && std::isfinite(scale) && scale > 0 && scale <= 100;
}

std::string FormatScale(double scale) {
  if (scale <= 0) return {};
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, scale);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Fields: id, size, path, title, page, text size, x, y, width, height,
// maximized (0/1), page title; then, from the second format on, the scale
// and the sequence position.
bool ParseLine(std::string_view line, RememberedBook& book) {
  const std::vector<std::string_view> fields = SplitTabs(line);
  if (fields.size() != kFieldCount && fields.size() != kFirstFieldCount) return false;
  if (!UnescapeTabField(fields[0], book.key.book_id) ||
      !ParseNumber(fields[1], book.key.file_size) || !UnescapeTabField(fields[2], book.path) ||
      !UnescapeTabField(fields[3], book.title) || !UnescapeTabField(fields[4], book.last_page) ||
      !ParseOptional(fields[5], book.text_size) ||
      !UnescapeTabField(fields[11], book.last_page_title)) {
    return false;
  }
  double scale = 0;
  book.sequence_position.reset();
  if (fields.size() == kFieldCount &&
      (!ParseScale(fields[12], scale) || !ParseOptional(fields[13], book.sequence_position) ||
       (book.sequence_position && *book.sequence_position < -1))) {
    return false;
  }
  book.window.reset();
  if (fields[6].empty()) {
    return fields[7].empty() && fields[8].empty() && fields[9].empty() && fields[10].empty() &&
           scale == 0;
  }
  WindowPlacement window;
  int maximized = 0;
  if (!ParseNumber(fields[6], window.x) || !ParseNumber(fields[7], window.y) ||
      !ParseNumber(fields[8], window.width) || !ParseNumber(fields[9], window.height) ||
      !ParseNumber(fields[10], maximized) || (maximized != 0 && maximized != 1)) {
    return false;
  }
  window.maximized = maximized == 1;
  window.scale = scale;
  book.window = window;
  return true;
}

std::string FormatLine(const RememberedBook& book) {
  std::string line = EscapeTabField(book.key.book_id) + '\t' + std::to_string(book.key.file_size) +
                     '\t' + EscapeTabField(book.path) + '\t' + EscapeTabField(book.title) + '\t' +
                     EscapeTabField(book.last_page) + '\t' +
                     (book.text_size ? std::to_string(*book.text_size) : "") + '\t';
  if (book.window) {
    const WindowPlacement& w = *book.window;
    line += std::to_string(w.x) + '\t' + std::to_string(w.y) + '\t' + std::to_string(w.width) +
            '\t' + std::to_string(w.height) + '\t' + (w.maximized ? "1" : "0");
  } else {
    line += "\t\t\t\t";
  }
  line += '\t' + EscapeTabField(book.last_page_title) + '\t' +
          (book.window ? FormatScale(book.window->scale) : std::string()) + '\t';
  if (book.sequence_position) line += std::to_string(*book.sequence_position);
  return line + '\n';
}

Status IoError(const std::string& what, const std::string& path) {
  return Status::IoError("Cannot " + what + " \"" + path + "\": " + std::strerror(errno));
}

// Why `path` cannot be written; ok when it is a file or missing.
Status CheckWritable(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return Status::Ok();
  return Status::IoError(
      "Cannot write \"" + path +
      "\": " + (S_ISDIR(info.st_mode) ? "it is a folder, not a file" : "it is not a regular file"));
}

// Makes `folder` and its missing parents, the new ones private to the user.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  const std::size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
    return false;
  }
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Reading the whole file at `path`.
enum class ReadOutcome { kRead, kMissing, kFailed };
struct FileText {
  ReadOutcome outcome = ReadOutcome::kRead;
  std::string text;
  Status problem;  // for kFailed
};

FileText ReadWholeFile(const std::string& path) {
  FileText file;
  // Without O_NONBLOCK a FIFO in the file's place would hang the reader
  // here until something wrote to it.
  const FileDescriptor descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!descriptor.valid()) {
    file.outcome = errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
    file.problem = IoError("read", path);
    return file;
  }
  struct stat info {};
  if (fstat(descriptor.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    file.outcome = ReadOutcome::kFailed;
    file.problem = Status::IoError(
        "Cannot read \"" + path + "\": " +
        (S_ISDIR(info.st_mode) ? "it is a folder, not a file" : "it is not a regular file"));
    return file;
  }
  char buffer[65536];
  while (true) {
    const ssize_t count = read(descriptor.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      file.outcome = ReadOutcome::kFailed;
      file.problem = IoError("read", path);
      return file;
    }
    if (count == 0) break;
    file.text.append(buffer, static_cast<std::size_t>(count));
  }
  return file;
}

// "line 3", "lines 3, 7 and 9", "lines 2, 3, ... and 40 more".
std::string NameLines(const std::vector<std::size_t>& lines) {
  std::string text = lines.size() == 1 ? "line " : "lines ";
  const std::size_t named = std::min(lines.size(), kLinesNamed);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == lines.size() ? " and " : ", ";
    text += std::to_string(lines[i]);
  }
  if (named < lines.size()) text += " and " + std::to_string(lines.size() - named) + " more";
  return text;
}

// Holds the exclusive lock of the file at `path` while it lives.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    const std::string lock_path = path + ".lock";
    // O_NONBLOCK: a FIFO put in the lock's place must not hang the open.
    descriptor_.reset(
        open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!descriptor_.valid()) {
      problem_ = IoError("lock", lock_path);
      return;
    }
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
      if (flock(descriptor_.get(), LOCK_EX | LOCK_NB) == 0) return;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        problem_ = IoError("lock", lock_path);
        return;
      }
      usleep(kLockPause);
    }
    problem_ = Status::IoError("Cannot lock \"" + lock_path +
                               "\": another process has held it for five seconds");
  }
  const Status& problem() const { return problem_; }

 private:
  FileDescriptor descriptor_;  // closing it releases the lock
  Status problem_;
};

}  // namespace

std::string BookMemory::DefaultFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/quire/books.tsv";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/quire/books.tsv";
  return {};
}

BookMemory::Loaded BookMemory::Load(const std::string& path) {
  Loaded loaded;
  const FileText file = ReadWholeFile(path);
  if (file.outcome != ReadOutcome::kRead) {
    if (file.outcome == ReadOutcome::kFailed) loaded.problem = file.problem;
    return loaded;
  }
  std::istringstream lines(file.text);
  std::string line;
  std::vector<std::size_t> damaged;
  // Another program's file, or one cut short, may still hold our lines;
  // only its first line is then lost.
  const bool headed = std::getline(lines, line) && (line == kHeader || line == kFirstHeader);
  if (!headed) {
    lines.clear();
    lines.seekg(0);
  }
  std::size_t number = headed ? 1 : 0;
  // The keys kept so far: a full file has a thousand books, and looking
  // each up among the ones before it was most of the load.
  std::unordered_set<BookKey, BookKeyHash> kept;
  while (std::getline(lines, line)) {
    ++number;
    if (line.empty()) continue;  // a blank line left by hand editing
    RememberedBook book;
    if (!ParseLine(line, book)) {
      if (number > 1 || headed) damaged.push_back(number);
      continue;
    }
    // Duplicates and lines past the limit are dropped, the first kept.
    if (loaded.memory.books_.size() < kMaxRememberedBooks && kept.insert(book.key).second) {
      loaded.memory.books_.push_back(std::move(book));
    }
  }
  std::string message;
  if (!headed) message = "its first line is not \"" + std::string(kHeader) + "\"";
  if (!damaged.empty()) {
    if (!message.empty()) message += "; ";
    message += NameLines(damaged) + (damaged.size() == 1 ? " is" : " are") + " damaged";
  }
  if (!message.empty()) {
    loaded.problem =
        Status::Corruption("\"" + path + "\": " + message +
                           (loaded.memory.books_.empty() ? "; no book in it could be read"
                                                         : "; the other lines are used"));
  }
  return loaded;
}

BookMemory::Updated BookMemory::Update(const std::string& path,
                                       const std::function<void(BookMemory&)>& change) {
  Updated updated;
  updated.saved = CheckWritable(path);
  if (!updated.saved.ok()) return updated;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash))) {
    updated.saved = IoError("make the folder of", path);
    return updated;
  }
  const FileLock lock(path);
  if (!lock.problem().ok()) {
    updated.saved = lock.problem();
    return updated;
  }
  Loaded loaded = Load(path);
  updated.memory = std::move(loaded.memory);
  if (loaded.problem.IsCorruption()) {
    updated.damage = std::move(loaded.problem);
  } else if (!loaded.problem.ok()) {
    // Unreadable is not empty: writing now would lose what it holds.
    updated.saved = std::move(loaded.problem);
    return updated;
  }
  change(updated.memory);
  updated.saved = updated.memory.Write(path);
  return updated;
}

const RememberedBook* BookMemory::Find(const BookKey& key) const {
  for (const RememberedBook& book : books_) {
    if (book.key == key) return &book;
  }
  return nullptr;
}

void BookMemory::Remember(RememberedBook book) {
  Forget(book.key);
  books_.insert(books_.begin(), std::move(book));
  if (books_.size() > kMaxRememberedBooks) books_.resize(kMaxRememberedBooks);
}

void BookMemory::Forget(const BookKey& key) {
  std::erase_if(books_, [&key](const RememberedBook& book) { return book.key == key; });
}

Status BookMemory::Save(const std::string& path) const {
  Status status = CheckWritable(path);
  if (!status.ok()) return status;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash))) {
    return IoError("make the folder of", path);
  }
  const FileLock lock(path);
  if (!lock.problem().ok()) return lock.problem();
  return Write(path);
}

Status BookMemory::Write(const std::string& path) const {
  std::string text(kHeader);
  text += '\n';
  for (const RememberedBook& book : books_) text += FormatLine(book);

  std::string temporary = path + ".XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) return IoError("write", path);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(descriptor, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    if (count == 0) {
      errno = ENOSPC;
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  bool complete = written == text.size() && fsync(descriptor) == 0;
  int failure = errno;
  if (close(descriptor) != 0 && complete) {
    complete = false;
    failure = errno;
  }
  if (complete && std::rename(temporary.c_str(), path.c_str()) != 0) {
    complete = false;
    failure = errno;
  }
  if (complete) return Status::Ok();
  unlink(temporary.c_str());
  errno = failure;
  return IoError("write", path);
}

}  // namespace quire
