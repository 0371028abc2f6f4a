#include "library/LegacyBookMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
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
// The file held at most a thousand lines of a few hundred bytes; a larger
// one is not the reader's.
constexpr off_t kMaxFileSize = 64 << 20;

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

Status IoError(const std::string& path) {
  return Status::IoError("Cannot read \"" + path + "\": " + std::strerror(errno));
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

}  // namespace

LegacyBookMemory ReadLegacyBookMemory(const std::string& path) {
  LegacyBookMemory loaded;
  // Without O_NONBLOCK a FIFO in the file's place would hang here until
  // something wrote to it.
  const FileDescriptor descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!descriptor.valid()) {
    if (errno != ENOENT) loaded.problem = IoError(path);
    return loaded;
  }
  struct stat info {};
  if (fstat(descriptor.get(), &info) != 0) {
    loaded.problem = IoError(path);
    return loaded;
  }
  if (!S_ISREG(info.st_mode) || info.st_size > kMaxFileSize) {
    loaded.problem = Status::IoError("Cannot read \"" + path + "\": " +
                                     (S_ISDIR(info.st_mode) ? "it is a folder, not a file"
                                      : S_ISREG(info.st_mode)
                                          ? "it is too large to be the reader's list of books"
                                          : "it is not a regular file"));
    return loaded;
  }
  std::string text;
  char buffer[65536];
  while (text.size() <= static_cast<std::size_t>(kMaxFileSize)) {
    const ssize_t count = read(descriptor.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      loaded.problem = IoError(path);
      return loaded;
    }
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }

  std::istringstream lines(text);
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
    if (loaded.books.size() < kMaxRememberedBooks && kept.insert(book.key).second) {
      loaded.books.push_back(std::move(book));
    }
  }
  std::string message;
  if (!headed) message = "its first line is not \"" + std::string(kHeader) + "\"";
  if (!damaged.empty()) {
    if (!message.empty()) message += "; ";
    message += NameLines(damaged) + (damaged.size() == 1 ? " is" : " are") + " damaged";
  }
  if (!message.empty()) {
    loaded.problem = Status::Corruption(
        "\"" + path + "\": " + message +
        (loaded.books.empty() ? "; no book in it could be read" : "; the other lines are used"));
  }
  return loaded;
}

}  // namespace quire
