#include "container/BookPackage.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

Result<std::string> ReadWholeFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    return Status::IoError("Cannot read \"" + path.string() + "\": not a regular file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::IoError("Cannot read \"" + path.string() + "\"");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return Status::IoError("Cannot read \"" + path.string() + "\"");
  return bytes.str();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class SettingsParser {
 public:
  SettingsParser(const std::string& source_name, const PictureLoader& load_picture)
      : source_name_(source_name), load_picture_(load_picture) {}

  Status Parse(std::string_view text) {
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      line_number_ = i + 1;
      std::string_view line = lines[i];
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string_view::npos || line[first] == '#') continue;
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) return Error("a line needs the form Key=Value");
      std::string_view key = line.substr(0, equals);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
      key.remove_prefix(std::min(first, key.size()));
      key_ = std::string(key);
      Status status = Apply(line.substr(equals + 1));
      if (!status.ok()) return status;
    }
    return Status::Ok();
  }

  BookPackage TakePackage() { return std::move(package_); }

 private:
  Status Error(const std::string& text) const {
    return Status::InvalidArgument(source_name_ + ":" + std::to_string(line_number_) + ": " +
                                   (key_.empty() ? "" : key_ + ": ") + text);
  }

  // The value's text in the books' code page: the settings file is UTF-8;
  // \t \n \r \\ are the usual escapes and \xHH puts the byte HH as it is.
  Status BookText(std::string_view value, std::string& out) const {
    out.clear();
    std::string plain;
    auto flush = [&]() -> Status {
      auto converted = Utf8ToWindows1252(plain);
      if (!converted) {
        return Error("\"" + plain + "\" holds a character that Windows-1252 lacks (use \\xHH)");
      }
      out += *converted;
      plain.clear();
      return Status::Ok();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] != '\\') {
        plain += value[i];
        continue;
      }
      if (i + 1 >= value.size()) return Error("a backslash ends the value (write \\\\)");
      const char escape = value[++i];
      switch (escape) {
        case 't':
          plain += '\t';
          break;
        case 'n':
          plain += '\n';
          break;
        case 'r':
          plain += '\r';
          break;
        case '\\':
          plain += '\\';
          break;
        case 'x': {
          const int high = i + 1 < value.size() ? HexDigit(value[i + 1]) : -1;
          const int low = i + 2 < value.size() ? HexDigit(value[i + 2]) : -1;
          if (high < 0 || low < 0) return Error("\\x needs two hexadecimal digits");
          Status status = flush();
          if (!status.ok()) return status;
          out += static_cast<char>(high * 16 + low);
          i += 2;
          break;
        }
        default:
          return Error(std::string("unknown escape \\") + escape);
      }
    }
    return flush();
  }

  Status Integer(std::string_view value, std::int64_t minimum, std::int64_t maximum,
                 std::int64_t& out) const {
    std::string_view digits = value;
    int base = 10;
    bool negative = false;
    if (!digits.empty() && digits.front() == '-') negative = true, digits.remove_prefix(1);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    std::int64_t parsed = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return Error("\"" + std::string(value) + "\" is not an integer");
    }
    if (negative) parsed = -parsed;
    if (parsed < minimum || parsed > maximum) {
      return Error(std::string(value) + " is out of range [" + std::to_string(minimum) + ", " +
                   std::to_string(maximum) + "]");
    }
    out = parsed;
    return Status::Ok();
  }

  Status Int32(std::string_view value, std::int32_t& out) const {
    std::int64_t parsed = 0;
    Status status = Integer(value, INT32_MIN, INT32_MAX, parsed);
    if (status.ok()) out = static_cast<std::int32_t>(parsed);
    return status;
  }

  Status Flag(std::string_view value, bool& out) const {
    const std::string lower = AsciiLower(value);
    if (lower == "true" || lower == "yes" || lower == "1") {
      out = true;
    } else if (lower == "false" || lower == "no" || lower == "0") {
      out = false;
    } else {
      return Error("\"" + std::string(value) + "\" is not true or false");
    }
    return Status::Ok();
  }

  Status Picture(std::string_view value, PictureBytes& out) const {
    if (value.empty()) {
      out.reset();
      return Status::Ok();
    }
    auto bytes = load_picture_(std::string(value));
    if (!bytes.ok()) return Error(bytes.status().message());
    out = std::move(bytes).value();
    return Status::Ok();
  }

  Status Apply(std::string_view value);

  std::string source_name_;
  const PictureLoader& load_picture_;
  std::size_t line_number_ = 0;
  std::string key_;
  BookPackage package_;
};

Status SettingsParser::Apply(std::string_view value) {
  BookSettings& s = package_.Settings;
  ReservedFields& r = package_.Reserved;
  std::string text;
  // Texts, flags and integers by name: a table, not a chain of ifs.
  static const std::map<std::string, std::string BookSettings::*, std::less<>> kTexts = {
      {"AboutText", &BookSettings::AboutText},
      {"StartMessage", &BookSettings::StartMessage},
      {"BookId", &BookSettings::BookId},
      {"Title", &BookSettings::Title},
      {"HeaderLink", &BookSettings::HeaderLink},
      {"SalesPageText", &BookSettings::SalesPageText},
      {"CreatorName", &BookSettings::CreatorName},
      {"AboutLinkText1", &BookSettings::AboutLinkText1},
      {"AboutLinkText2", &BookSettings::AboutLinkText2},
      {"HolderName", &BookSettings::HolderName},
  };
  static const std::map<std::string, bool BookSettings::*, std::less<>> kFlags = {
      {"StartMaximized", &BookSettings::StartMaximized},
      {"SizeableBorder", &BookSettings::SizeableBorder},
      {"AllowCopy", &BookSettings::AllowCopy},
      {"SequentialNavigation", &BookSettings::SequentialNavigation},
      {"ShowStatusBar", &BookSettings::ShowStatusBar},
      {"ShowIntro", &BookSettings::ShowIntro},
      {"IntroIsPicture", &BookSettings::IntroIsPicture},
      {"SplashClickCloses", &BookSettings::SplashClickCloses},
      {"ShowToolbar", &BookSettings::ShowToolbar},
      {"ToolbarAtBottom", &BookSettings::ToolbarAtBottom},
      {"ShowCaptions", &BookSettings::ShowCaptions},
      {"ShowHeaderPicture", &BookSettings::ShowHeaderPicture},
      {"HeaderTransparent", &BookSettings::HeaderTransparent},
      {"HasSalesPage", &BookSettings::HasSalesPage},
  };
  static const std::map<std::string, std::int32_t BookSettings::*, std::less<>> kIntegers = {
      {"WindowWidth", &BookSettings::WindowWidth},
      {"WindowHeight", &BookSettings::WindowHeight},
      {"SplashSeconds", &BookSettings::SplashSeconds},
  };
  static const std::map<std::string, PictureBytes BookSettings::*, std::less<>> kPictures = {
      {"SplashPicture", &BookSettings::SplashPicture},
      {"HeaderPicture", &BookSettings::HeaderPicture},
      {"AboutIcon", &BookSettings::AboutIcon},
  };
  static const std::map<std::string, std::vector<std::string> BookSettings::*, std::less<>> kLists =
      {
          {"Bookmarks", &BookSettings::Bookmarks},
          {"PageVariables", &BookSettings::PageVariables},
      };

  if (auto it = kTexts.find(key_); it != kTexts.end()) return BookText(value, s.*(it->second));
  if (auto it = kFlags.find(key_); it != kFlags.end()) return Flag(value, s.*(it->second));
  if (auto it = kIntegers.find(key_); it != kIntegers.end()) return Int32(value, s.*(it->second));
  if (auto it = kPictures.find(key_); it != kPictures.end()) return Picture(value, s.*(it->second));
  if (auto it = kLists.find(key_); it != kLists.end()) {
    Status status = BookText(value, text);
    if (!status.ok()) return status;
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return Error("a list item cannot hold CR, LF or NUL: each item is one line");
    }
    (s.*(it->second)).push_back(text);
    return Status::Ok();
  }
  if (key_ == "ToolbarColor") {
    std::int64_t color = 0;
    Status status = Integer(value, INT32_MIN, UINT32_MAX, color);
    if (status.ok()) s.ToolbarColor = static_cast<std::uint32_t>(color);
    return status;
  }
  if (key_ == "Button") {
    ToolbarButtonRecord button;
    Status status = Int32(value, button.Tag);
    if (status.ok()) s.Buttons.push_back(std::move(button));
    return status;
  }
  if (key_ == "ButtonGlyph" || key_ == "ButtonCaption") {
    if (s.Buttons.empty()) return Error("comes before any Button=");
    if (key_ == "ButtonGlyph") return Picture(value, s.Buttons.back().Glyph);
    return BookText(value, s.Buttons.back().Caption);
  }
  if (key_ == "File") {
    if (value.empty()) return Error("needs a file name");
    package_.ListedFiles.push_back({std::string(value), {}, {}, {}});
    return Status::Ok();
  }
  if (key_ == "FileSearchMark" || key_ == "FileSequenceMark" || key_ == "FileReserved") {
    if (package_.ListedFiles.empty()) return Error("comes before any File=");
    Status status = BookText(value, text);
    if (!status.ok()) return status;
    auto& file = package_.ListedFiles.back();
    (key_ == "FileSearchMark"     ? file.SearchMark
     : key_ == "FileSequenceMark" ? file.SequenceMark
                                  : file.Reserved) = text;
    return Status::Ok();
  }
  if (key_ == "DefaultSearchMark") return BookText(value, package_.DefaultSearchMark);
  if (key_ == "DefaultSequenceMark") return BookText(value, package_.DefaultSequenceMark);
  if (key_ == "ReservedString") return BookText(value, r.SettingsString);
  if (key_ == "ReservedTailString") return BookText(value, r.TailString);
  if (key_ == "ReservedToolbarValue") return Int32(value, r.ToolbarValue);
  if (key_ == "ReservedTrailerValue") return Int32(value, r.TrailerValue);
  if (key_ == "ReservedLines") {
    Status status = BookText(value, text);
    if (status.ok()) r.SettingsLines.push_back(text);
    return status;
  }
  if (key_ == "ReservedBlock") {
    Status status = BookText(value, text);
    if (!status.ok()) return status;
    if (text.size() > 33)
      return Error("holds " + std::to_string(text.size()) + " bytes, at most 33");
    text.resize(33, '\0');
    r.Block = text;
    return Status::Ok();
  }
  return Error("unknown key (see docs/BOOK-SETTINGS.md)");
}

}  // namespace

Result<BookPackage> ParseBookSettingsFile(std::string_view text, const std::string& source_name,
                                          const PictureLoader& load_picture) {
  SettingsParser parser(source_name, load_picture);
  Status status = parser.Parse(text);
  if (!status.ok()) return status;
  return parser.TakePackage();
}

Result<std::vector<StoredFile>> CollectBookFiles(const std::string& folder,
                                                 const BookPackage& package) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    return Status::InvalidArgument("\"" + folder + "\" is not a folder");
  }
  std::vector<std::string> found;  // UTF-8 relative paths
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
  if (error) return Status::IoError("Cannot list \"" + folder + "\": " + error.message());
  for (; it != end; it.increment(error)) {
    if (error) return Status::IoError("Cannot list \"" + folder + "\": " + error.message());
    if (!it->is_regular_file(error)) continue;
    found.push_back(fs::relative(it->path(), folder).generic_string());
  }
  std::sort(found.begin(), found.end());

  std::vector<StoredFile> files;
  std::vector<bool> taken(found.size(), false);
  auto add = [&](const std::string& name, const BookPackage::ListedFile* listed) -> Status {
    auto stored_name = Utf8ToWindows1252(name);
    if (!stored_name) {
      return Status::InvalidArgument("Cannot store \"" + name +
                                     "\": its name holds a character that Windows-1252 lacks");
    }
    auto content = ReadWholeFile(fs::path(folder) / name);
    if (!content.ok()) return content.status();
    StoredFile file;
    file.Name = *stored_name;
    file.Content = std::move(content).value();
    file.SearchMark =
        listed && listed->SearchMark ? *listed->SearchMark : package.DefaultSearchMark;
    file.SequenceMark =
        listed && listed->SequenceMark ? *listed->SequenceMark : package.DefaultSequenceMark;
    file.Reserved = listed && listed->Reserved ? *listed->Reserved : "";
    files.push_back(std::move(file));
    return Status::Ok();
  };
  for (const auto& listed : package.ListedFiles) {
    const auto at = std::lower_bound(found.begin(), found.end(), listed.Name);
    if (at == found.end() || *at != listed.Name) {
      return Status::InvalidArgument("File \"" + listed.Name +
                                     "\" named in the settings is not under \"" + folder + "\"");
    }
    const auto index = static_cast<std::size_t>(at - found.begin());
    if (taken[index])
      return Status::InvalidArgument("File \"" + listed.Name + "\" is listed twice");
    taken[index] = true;
    Status status = add(listed.Name, &listed);
    if (!status.ok()) return status;
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (taken[i]) continue;
    Status status = add(found[i], nullptr);
    if (!status.ok()) return status;
  }
  return files;
}

Result<std::string> PackBook(const std::string& settings_path, const std::string& folder) {
  auto text = ReadWholeFile(settings_path);
  if (!text.ok()) return text.status();
  const fs::path base = fs::path(settings_path).parent_path();
  PictureLoader load = [&base](const std::string& relative) {
    return ReadWholeFile(base / relative);
  };
  auto package = ParseBookSettingsFile(*text, settings_path, load);
  if (!package.ok()) return package.status();
  auto files = CollectBookFiles(folder, *package);
  if (!files.ok()) return files.status();
  return BuildBookExecutable(*files, package->Settings, package->Reserved);
}

}  // namespace quire
