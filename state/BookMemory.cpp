#include "state/BookMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <unordered_set>

#include "support/TabFields.h"

namespace quire {
namespace {

constexpr std::string_view kHeader = "quire-book-memory 1";
constexpr std::size_t kFieldCount = 12;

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
// maximized (0/1), page title.
bool ParseLine(std::string_view line, RememberedBook& book) {
  const std::vector<std::string_view> fields = SplitTabs(line);
  if (fields.size() != kFieldCount) return false;
  if (!UnescapeTabField(fields[0], book.key.book_id) ||
      !ParseNumber(fields[1], book.key.file_size) || !UnescapeTabField(fields[2], book.path) ||
      !UnescapeTabField(fields[3], book.title) || !UnescapeTabField(fields[4], book.last_page) ||
      !ParseOptional(fields[5], book.text_size) ||
      !UnescapeTabField(fields[11], book.last_page_title)) {
    return false;
  }
  book.window.reset();
  if (fields[6].empty()) {
    return fields[7].empty() && fields[8].empty() && fields[9].empty() && fields[10].empty();
  }
  WindowPlacement window;
  int maximized = 0;
  if (!ParseNumber(fields[6], window.x) || !ParseNumber(fields[7], window.y) ||
      !ParseNumber(fields[8], window.width) || !ParseNumber(fields[9], window.height) ||
      !ParseNumber(fields[10], maximized) || (maximized != 0 && maximized != 1)) {
    return false;
  }
  window.maximized = maximized == 1;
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
  return line + '\t' + EscapeTabField(book.last_page_title) + '\n';
}

Status IoError(const std::string& what, const std::string& path) {
  return Status::IoError("Cannot " + what + " \"" + path + "\": " + std::strerror(errno));
}

// Makes `folder` and its missing parents, the new ones private to the user.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
    return false;
  }
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// The whole regular file at `path`; false with errno set when it cannot be
// read (EISDIR and the like for what is not a regular file).
bool ReadWholeFile(const std::string& path, std::string& text) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(descriptor);
    errno = EISDIR;  // not a regular file: reported as such
    return false;
  }
  char buffer[65536];
  while (true) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int saved = errno;
      close(descriptor);
      errno = saved;
      return false;
    }
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  close(descriptor);
  return true;
}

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
  std::string text;
  if (!ReadWholeFile(path, text)) {
    if (errno != ENOENT) loaded.problem = IoError("read", path);
    return loaded;
  }
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) {
    loaded.problem =
        Status::Corruption("\"" + path + "\" is no book memory: its first line is not \"" +
                           std::string(kHeader) + "\"");
    return loaded;
  }
  std::size_t number = 1;
  // The keys kept so far: a full file has a thousand books, and looking
  // each up among the ones before it was most of the load.
  std::unordered_set<BookKey, BookKeyHash> kept;
  while (std::getline(lines, line)) {
    ++number;
    RememberedBook book;
    if (!ParseLine(line, book)) {
      loaded.problem =
          Status::Corruption("\"" + path + "\" is damaged at line " + std::to_string(number));
      loaded.memory.books_.clear();
      return loaded;
    }
    // Duplicates and lines past the limit are dropped, the first kept.
    if (loaded.memory.books_.size() < kMaxRememberedBooks && kept.insert(book.key).second) {
      loaded.memory.books_.push_back(std::move(book));
    }
  }
  return loaded;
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
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash))) {
    return IoError("make the folder of", path);
  }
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
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  const bool complete = written == text.size() && fsync(descriptor) == 0;
  const int saved_errno = errno;
  close(descriptor);
  if (!complete || std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (complete) errno = saved_errno;
    Status status = IoError("write", path);
    unlink(temporary.c_str());
    return status;
  }
  return Status::Ok();
}

}  // namespace quire
