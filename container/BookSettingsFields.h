// The records of a book's settings, listed once, in stored order. Reading
// (BookContainer), writing (BookWriter), the JSON output and the packer's
// settings-file parser all walk these lists with a visitor of their own, so
// a new record is one line here plus what it means.
//
// A visitor offers the methods below; each returns Status, and a failure ends
// the walk. `Settings` is BookSettings or const BookSettings, so the field
// arguments are references the visitor may write (reading, parsing) or only
// read (writing, JSON).
//   bool When(bool condition)   whether to walk the records stored only under
//                               `condition` (readers and writers: the
//                               condition; a visitor of every field: true)
//   FileTable(name, lines)      the file table's line list
//   Lines(name, lines)          a line list
//   Integer(name, int32)        a book integer
//   Color(name, uint32)         a colour, stored as a book integer
//   Flag(name, bool)            a book flag
//   Text(name, string)          a book string
//   Picture(name, PictureBytes) a book bitmap
//   Icon(name, PictureBytes)    an icon record
//   Buttons(name, buttons, captions)  the button count and records
//   Reserved(ReservedRecord, name)    a record the reader reads past
#pragma once

#include <string_view>

#include "container/BookSettings.h"
#include "support/Status.h"

namespace quire {

// Records stored in the settings that the reader reads past and keeps nothing of.
enum class ReservedRecord {
  kSettingsString,  // a book string
  kToolbarValue,    // a book integer
  kBlock,           // 33 bytes
  kSettingsLines,   // a line list
  kTailString,      // a book string
};
inline constexpr std::size_t kReservedBlockSize = 33;

// The settings area of the "EBOOK" resource.
template <typename Settings, typename Visitor>
Status WalkSettingsArea(Settings& s, Visitor& v) {
  QUIRE_TRY(v.FileTable("FileTable", s.FileTable));
  QUIRE_TRY(v.Lines("Bookmarks", s.Bookmarks));
  QUIRE_TRY(v.Reserved(ReservedRecord::kSettingsString, "reserved string (record 3)"));
  QUIRE_TRY(v.Integer("WindowWidth", s.WindowWidth));
  QUIRE_TRY(v.Integer("WindowHeight", s.WindowHeight));
  QUIRE_TRY(v.Flag("StartMaximized", s.StartMaximized));
  QUIRE_TRY(v.Flag("SizeableBorder", s.SizeableBorder));
  QUIRE_TRY(v.Flag("AllowCopy", s.AllowCopy));
  QUIRE_TRY(v.Flag("SequentialNavigation", s.SequentialNavigation));
  QUIRE_TRY(v.Text("AboutText", s.AboutText));
  QUIRE_TRY(v.Flag("ShowStatusBar", s.ShowStatusBar));
  QUIRE_TRY(v.Flag("ShowIntro", s.ShowIntro));
  if (v.When(s.ShowIntro)) {
    QUIRE_TRY(v.Flag("IntroIsPicture", s.IntroIsPicture));
    if (v.When(s.IntroIsPicture)) {
      QUIRE_TRY(v.Picture("SplashPicture", s.SplashPicture));
      QUIRE_TRY(v.Integer("SplashSeconds", s.SplashSeconds));
      QUIRE_TRY(v.Flag("SplashClickCloses", s.SplashClickCloses));
    }
    if (v.When(!s.IntroIsPicture)) QUIRE_TRY(v.Text("StartMessage", s.StartMessage));
  }
  QUIRE_TRY(v.Flag("ShowToolbar", s.ShowToolbar));
  if (v.When(s.ShowToolbar)) {
    QUIRE_TRY(v.Flag("ToolbarAtBottom", s.ToolbarAtBottom));
    QUIRE_TRY(v.Color("ToolbarColor", s.ToolbarColor));
    QUIRE_TRY(v.Reserved(ReservedRecord::kToolbarValue, "reserved integer (record 13c)"));
    QUIRE_TRY(v.Flag("ShowCaptions", s.ShowCaptions));
    QUIRE_TRY(v.Buttons("Buttons", s.Buttons, s.ShowCaptions));
  }
  QUIRE_TRY(v.Reserved(ReservedRecord::kBlock, "reserved block (record 14)"));
  QUIRE_TRY(v.Reserved(ReservedRecord::kSettingsLines, "reserved line list (record 15)"));
  return Status::Ok();
}

// The tail settings block appended to the executable (without the block
// offset that ends the file).
template <typename Settings, typename Visitor>
Status WalkTailBlock(Settings& s, Visitor& v) {
  QUIRE_TRY(v.Text("BookId", s.BookId));
  QUIRE_TRY(v.Text("Title", s.Title));
  QUIRE_TRY(v.Lines("PageVariables", s.PageVariables));
  QUIRE_TRY(v.Flag("ShowHeaderPicture", s.ShowHeaderPicture));
  if (v.When(s.ShowHeaderPicture)) {
    QUIRE_TRY(v.Flag("HeaderTransparent", s.HeaderTransparent));
    QUIRE_TRY(v.Picture("HeaderPicture", s.HeaderPicture));
    QUIRE_TRY(v.Text("HeaderLink", s.HeaderLink));
  }
  QUIRE_TRY(v.Flag("HasSalesPage", s.HasSalesPage));
  if (v.When(s.HasSalesPage)) QUIRE_TRY(v.Text("SalesPageText", s.SalesPageText));
  QUIRE_TRY(v.Text("CreatorName", s.CreatorName));
  QUIRE_TRY(v.Text("AboutLinkText1", s.AboutLinkText1));
  QUIRE_TRY(v.Text("AboutLinkText2", s.AboutLinkText2));
  QUIRE_TRY(v.Text("HolderName", s.HolderName));
  QUIRE_TRY(v.Reserved(ReservedRecord::kTailString, "reserved string (tail record 10)"));
  QUIRE_TRY(v.Icon("AboutIcon", s.AboutIcon));
  return Status::Ok();
}

// Sets every field a walk visits back to its default (conditions ignored).
class ResetFields {
 public:
  bool When(bool) { return true; }
  Status FileTable(std::string_view, std::vector<std::string>& lines) { return Lines({}, lines); }
  Status Lines(std::string_view, std::vector<std::string>& lines) {
    lines.clear();
    return Status::Ok();
  }
  Status Integer(std::string_view, std::int32_t& value) { return Set(value, 0); }
  Status Color(std::string_view, std::uint32_t& value) { return Set(value, 0u); }
  Status Flag(std::string_view, bool& value) { return Set(value, false); }
  Status Text(std::string_view, std::string& value) {
    value.clear();
    return Status::Ok();
  }
  Status Picture(std::string_view, PictureBytes& value) {
    value.reset();
    return Status::Ok();
  }
  Status Icon(std::string_view name, PictureBytes& value) { return Picture(name, value); }
  Status Buttons(std::string_view, std::vector<ToolbarButtonRecord>& buttons, bool) {
    buttons.clear();
    return Status::Ok();
  }
  Status Reserved(ReservedRecord, std::string_view) { return Status::Ok(); }

 private:
  template <typename T>
  static Status Set(T& field, T value) {
    field = value;
    return Status::Ok();
  }
};

}  // namespace quire
