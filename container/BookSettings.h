// Everything a book stores about itself: the settings area of the "EBOOK"
// resource and the tail settings block appended to the executable. Reserved
// fields are read past and not kept. Texts are bytes in the book's 8-bit code
// page (Windows-1252); pictures are the bytes of their BMP or ICO files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quire {

// Bytes of a complete picture file (BMP or ICO), or nothing when the book
// stored a length of 0 or less.
using PictureBytes = std::optional<std::string>;

struct ToolbarButtonRecord {
  PictureBytes Glyph;
  std::int32_t Tag = 0;
  std::string Caption;  // empty when the book does not show captions

  friend bool operator==(const ToolbarButtonRecord&, const ToolbarButtonRecord&) = default;
};

// The main window's size for a book that gives none (a width or height of
// 0): the reader opens it at this size, sizeable, and the packer stores it
// when a settings file names no size.
inline constexpr std::int32_t kDefaultWindowWidth = 800;
inline constexpr std::int32_t kDefaultWindowHeight = 600;

struct BookSettings {
  // Settings area of the "EBOOK" resource, in stored order.
  std::vector<std::string> FileTable;  // name=value lines
  std::vector<std::string> Bookmarks;  // address TAB caption TAB new-window mark
  std::int32_t WindowWidth = 0;
  std::int32_t WindowHeight = 0;
  bool StartMaximized = false;
  bool SizeableBorder = false;
  bool AllowCopy = false;
  bool SequentialNavigation = false;
  std::string AboutText;
  bool ShowStatusBar = false;
  bool ShowIntro = false;
  bool IntroIsPicture = false;     // only when ShowIntro
  PictureBytes SplashPicture;      // only when ShowIntro && IntroIsPicture
  std::int32_t SplashSeconds = 0;  // only when ShowIntro && IntroIsPicture
  bool SplashClickCloses = false;  // only when ShowIntro && IntroIsPicture
  std::string StartMessage;        // only when ShowIntro && !IntroIsPicture
  bool ShowToolbar = false;
  bool ToolbarAtBottom = false;              // only when ShowToolbar
  std::uint32_t ToolbarColor = 0;            // only when ShowToolbar; 0x00BBGGRR
  bool ShowCaptions = false;                 // only when ShowToolbar
  std::vector<ToolbarButtonRecord> Buttons;  // only when ShowToolbar

  // Tail settings block, in stored order.
  std::string BookId;
  std::string Title;
  std::vector<std::string> PageVariables;  // name=value lines
  bool ShowHeaderPicture = false;
  bool HeaderTransparent = false;  // only when ShowHeaderPicture
  PictureBytes HeaderPicture;      // only when ShowHeaderPicture
  std::string HeaderLink;          // only when ShowHeaderPicture
  bool HasSalesPage = false;
  std::string SalesPageText;  // only when HasSalesPage
  std::string CreatorName;
  std::string AboutLinkText1;
  std::string AboutLinkText2;
  std::string HolderName;
  PictureBytes AboutIcon;

  friend bool operator==(const BookSettings&, const BookSettings&) = default;
};

}  // namespace quire
