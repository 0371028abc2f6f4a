#include "container/BookSettingsJson.h"

#include <cstdio>
#include <vector>

#include "support/Windows1252.h"

namespace quire {
namespace {

// A book text (Windows-1252) as a JSON string; ASCII needs no decoding.
void AppendBookText(std::string& out, std::string_view book_text) {
  for (char c : book_text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      AppendJsonString(out, Windows1252ToUtf8(book_text));
      return;
    }
  }
  AppendJsonString(out, book_text);
}

class JsonObjectWriter {
 public:
  // Appends to `out`; with a `stream`, hands the text on in pieces.
  JsonObjectWriter(std::string& out, std::ostream* stream) : out_(out), stream_(stream) {
    out_ += "{";
  }
  ~JsonObjectWriter() {
    out_ += "\n}\n";
    Flush(0);
  }

  void Key(std::string_view key) {
    Flush(kPieceSize);
    out_ += first_ ? "\n  " : ",\n  ";
    first_ = false;
    AppendJsonString(out_, key);
    out_ += ": ";
  }
  void Text(std::string_view key, std::string_view book_text) {
    Key(key);
    AppendBookText(out_, book_text);
  }
  void Number(std::string_view key, long long value) {
    Key(key);
    out_ += std::to_string(value);
  }
  void Flag(std::string_view key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
  }
  void Picture(std::string_view key, const PictureBytes& picture) {
    Key(key);
    AppendPicture(picture);
  }
  template <typename LineRange>
  void Lines(std::string_view key, const LineRange& lines) {
    Key(key);
    if (lines.empty()) {
      out_ += "[]";
      return;
    }
    out_ += "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Flush(kPieceSize);
      out_ += i == 0 ? "\n    " : ",\n    ";
      AppendBookText(out_, lines[i]);
    }
    out_ += "\n  ]";
  }
  void Buttons(std::string_view key, const std::vector<ToolbarButtonRecord>& buttons) {
    Key(key);
    if (buttons.empty()) {
      out_ += "[]";
      return;
    }
    out_ += "[";
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      out_ += i == 0 ? "\n    " : ",\n    ";
      out_ += "{\"Tag\": " + std::to_string(buttons[i].Tag) + ", \"Caption\": ";
      AppendBookText(out_, buttons[i].Caption);
      out_ += ", \"Glyph\": ";
      AppendPicture(buttons[i].Glyph);
      out_ += "}";
    }
    out_ += "\n  ]";
  }

 private:
  static constexpr std::size_t kPieceSize = 64 * 1024;

  void Flush(std::size_t above) {
    if (stream_ == nullptr || out_.size() <= above) return;
    stream_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
    out_.clear();
  }

  void AppendPicture(const PictureBytes& picture) {
    out_ += picture ? std::to_string(picture->size()) : "null";
  }

  std::string& out_;
  std::ostream* stream_;
  bool first_ = true;
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(utf8.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      }
    }
  }
  out.append(utf8.substr(run));
  out += '"';
}

namespace {

template <typename FileTable>
void WriteJson(std::string& out, std::ostream* stream, const BookSettings& s,
               const FileTable& file_table) {
  {
    JsonObjectWriter json(out, stream);
    json.Lines("FileTable", file_table);
    json.Lines("Bookmarks", s.Bookmarks);
    json.Number("WindowWidth", s.WindowWidth);
    json.Number("WindowHeight", s.WindowHeight);
    json.Flag("StartMaximized", s.StartMaximized);
    json.Flag("SizeableBorder", s.SizeableBorder);
    json.Flag("AllowCopy", s.AllowCopy);
    json.Flag("SequentialNavigation", s.SequentialNavigation);
    json.Text("AboutText", s.AboutText);
    json.Flag("ShowStatusBar", s.ShowStatusBar);
    json.Flag("ShowIntro", s.ShowIntro);
    json.Flag("IntroIsPicture", s.IntroIsPicture);
    json.Picture("SplashPicture", s.SplashPicture);
    json.Number("SplashSeconds", s.SplashSeconds);
    json.Flag("SplashClickCloses", s.SplashClickCloses);
    json.Text("StartMessage", s.StartMessage);
    json.Flag("ShowToolbar", s.ShowToolbar);
    json.Flag("ToolbarAtBottom", s.ToolbarAtBottom);
    json.Number("ToolbarColor", s.ToolbarColor);
    json.Flag("ShowCaptions", s.ShowCaptions);
    json.Buttons("Buttons", s.Buttons);
    json.Text("BookId", s.BookId);
    json.Text("Title", s.Title);
    json.Lines("PageVariables", s.PageVariables);
    json.Flag("ShowHeaderPicture", s.ShowHeaderPicture);
    json.Flag("HeaderTransparent", s.HeaderTransparent);
    json.Picture("HeaderPicture", s.HeaderPicture);
    json.Text("HeaderLink", s.HeaderLink);
    json.Flag("HasSalesPage", s.HasSalesPage);
    json.Text("SalesPageText", s.SalesPageText);
    json.Text("CreatorName", s.CreatorName);
    json.Text("AboutLinkText1", s.AboutLinkText1);
    json.Text("AboutLinkText2", s.AboutLinkText2);
    json.Text("HolderName", s.HolderName);
    json.Picture("AboutIcon", s.AboutIcon);
  }
}

}  // namespace

std::string BookSettingsToJson(const BookSettings& settings) {
  std::string out;
  WriteJson(out, nullptr, settings, settings.FileTable);
  return out;
}

void WriteBookSettingsJson(std::ostream& out, const BookSettings& settings) {
  std::string piece;
  WriteJson(piece, &out, settings, settings.FileTable);
}

void WriteBookSettingsJson(std::ostream& out, const BookSettings& settings,
                           std::span<const std::string_view> file_table) {
  std::string piece;
  WriteJson(piece, &out, settings, file_table);
}

}  // namespace quire
