// GIF pictures: the file parser, the LZW decoder and the picture object with
// its frames. GIF87a and GIF89a files are read whole into memory and every
// image of a file is decoded, when the picture is loaded, into a frame of
// palette indices plus the palette in force. Drawing, the clipboard and the
// plain-text extension's text drawing live in the GUI layer on top
// (support/gui/GifGraphic.h).
//
// A GIF file is untrusted input: every read is bounded, a file that ends
// early or a raster stream without an end code ends the load with an error,
// and the pixels a file can make us allocate are capped (GifLimits).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/MemoryStream.h"
#include "support/OwnedObjectList.h"
#include "support/Status.h"

namespace quire {

class TimerPool;

struct RgbColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const RgbColor&) const = default;
};

// A global or local colour table: its entries in file order.
class GifColorTable {
 public:
  explicit GifColorTable(std::vector<RgbColor> entries) : entries_(std::move(entries)) {}
  int Count() const { return static_cast<int>(entries_.size()); }
  const std::vector<RgbColor>& Entries() const { return entries_; }
  // Fails with "Index %d out of range [0..%d]" (second number: Count() - 1).
  Result<RgbColor> Entry(int index) const;

 private:
  std::vector<RgbColor> entries_;
};

// How much a GIF file may make us allocate for its decoded frames. Every
// frame is held decoded, one byte per pixel, so a few bytes of file naming a
// 65,535 x 65,535 frame would otherwise ask for 4 GB.
struct GifLimits {
  std::uint64_t max_frame_pixels = std::uint64_t{1} << 26;  // 8192 x 8192
  std::uint64_t max_total_pixels = std::uint64_t{1} << 28;  // all frames of one file
};
// Replaces the process-wide limits (for tests and the fuzzer).
void SetGifLimits(const GifLimits& limits);
const GifLimits& CurrentGifLimits();

// One image's descriptor, with the colour table in force: its own local
// table, or the global table borrowed (nullptr when the file has neither).
struct GifImageDescriptor {
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t flags = 0;
  std::unique_ptr<GifColorTable> local_table;
  const GifColorTable* color_table = nullptr;

  bool Interlaced() const { return (flags & 0x40) != 0; }
};

// One image's compressed raster: the LZW minimum code size and the data
// sub-blocks, concatenated.
struct GifRasterData {
  std::uint8_t minimum_code_size = 0;
  MemoryStream data;
  std::size_t offset = 0;  // of the minimum code size byte in the file, for messages
};

// The extension blocks. Each is read from the file where its label stands.
class GifExtension {
 public:
  virtual ~GifExtension() = default;
};

class GraphicControlExtension : public GifExtension {
 public:
  std::uint8_t flags = 0;
  std::uint16_t delay_time = 0;  // hundredths of a second
  std::uint8_t transparent_index = 0;
};

class PlainTextExtension : public GifExtension {
 public:
  std::uint16_t grid_left = 0;
  std::uint16_t grid_top = 0;
  std::uint16_t grid_width = 0;
  std::uint16_t grid_height = 0;
  std::uint8_t cell_width = 0;
  std::uint8_t cell_height = 0;
  std::uint8_t foreground_index = 0;
  std::uint8_t background_index = 0;
  std::vector<std::string> text;  // one string per data sub-block
};

class ApplicationExtension : public GifExtension {
 public:
  std::array<std::uint8_t, 11> identifier{};  // identifier and authentication code
  MemoryStream data;                          // the data sub-blocks, concatenated
};

class CommentExtension : public GifExtension {
 public:
  std::vector<std::string> comment;  // one string per data sub-block
};

// A frame's picture: palette indices, row-major, one byte per pixel, and
// the palette of the colour table in force (empty when the image had none).
// Pixel indices are kept as decoded, even those beyond the palette.
// Once its frame is decoded the bitmap refuses every change.
class GifFrameBitmap {
 public:
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<std::uint8_t>& Indices() const { return indices_; }
  const std::vector<RgbColor>& Palette() const { return palette_; }
  // Precondition: 0 <= x < Width(), 0 <= y < Height().
  std::uint8_t Index(int x, int y) const {
    return indices_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                    static_cast<std::size_t>(x)];
  }

  // Both fail with "Cannot modify GifFrame bitmap" once the frame is decoded.
  Status SetSize(int width, int height);
  Status SetPixel(int x, int y, std::uint8_t index);
  bool Sealed() const { return sealed_; }

 private:
  friend class LzwDecoder;
  friend struct GifParser;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> indices_;
  std::vector<RgbColor> palette_;
  bool sealed_ = false;
};

// The text of a plain-text extension, resolved for drawing onto its frame:
// the first string, drawn from (left, top) clipped to left..left+width,
// top..top+height with the font height cell_height. The colours are set when
// the image had a colour table (then the background is opaque).
struct GifFrameText {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int cell_height = 0;
  std::optional<RgbColor> foreground;
  std::optional<RgbColor> background;
  std::string text;  // bytes in the books' code page
};

class GifData;

// One frame: an image of the file with the extensions that preceded it, or
// an empty (0 x 0) frame for extensions written after the last image.
class GifFrame {
 public:
  const GifFrameBitmap& Bitmap() const { return bitmap_; }
  GifFrameBitmap& Bitmap() { return bitmap_; }  // refuses changes; see GifFrameBitmap
  // min(delay time / 10, 30) from the frame's graphic control extension.
  int Delay() const { return delay_; }
  const std::vector<GifFrameText>& Texts() const { return texts_; }

 private:
  friend struct GifParser;
  GifFrameBitmap bitmap_;
  int delay_ = 0;
  std::vector<GifFrameText> texts_;
};

// The LZW decoder of one image: variable-length codes read least significant
// bit first, a 4096-entry string table, clear and end codes, code sizes
// growing up to 12 bits. Rows are written in interlaced order when asked.
class LzwDecoder {
 public:
  LzwDecoder(const GifRasterData& raster, bool interlaced)
      : raster_(raster), interlaced_(interlaced) {}

  // Decodes into `bitmap`, already sized (its pixels start as 0). Pixels
  // beyond the bitmap are dropped. Fails with "Invalid LZW Code Size: %d",
  // "Invalid stream format", "Code size overflow", or when the data ends
  // before the end code.
  Status DecodeInto(GifFrameBitmap& bitmap);

 private:
  const GifRasterData& raster_;
  bool interlaced_;
};

// The contents of one GIF file, shared by every GifImage that refers to it.
class GifData {
 public:
  GifData() = default;
  GifData(const GifData&) = delete;
  GifData& operator=(const GifData&) = delete;

  // The file's bytes; absent until loaded.
  const MemoryStream* Bytes() const { return bytes_.get(); }
  void SetBytes(std::string bytes);

  // Parses the bytes on first use; later calls return the first outcome.
  // Without bytes there is nothing to parse and no frame. A failed parse
  // keeps the frames decoded before the failure.
  const Status& Parse();
  int FrameCount();
  // Fails with "Invalid frame number %d (0..%d)" outside 0 .. count - 1.
  Result<GifFrame*> Frame(int index);

  // The logical screen (0 x 0 without data); background colour index and
  // pixel aspect ratio are read and not used.
  std::uint16_t Width();
  std::uint16_t Height();
  std::uint8_t ScreenFlags();
  std::uint8_t BackgroundIndex();
  std::uint8_t AspectRatio();
  const GifColorTable* GlobalColorTable();

 private:
  friend struct GifParser;
  std::unique_ptr<MemoryStream> bytes_;
  std::unique_ptr<OwnedObjectList<GifFrame>> frames_;  // absent until parsed
  std::optional<Status> parse_status_;
  std::unique_ptr<GifColorTable> global_table_;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  std::uint8_t flags_ = 0;
  std::uint8_t background_index_ = 0;
  std::uint8_t aspect_ratio_ = 0;
};

// A GIF picture: shared data, a current frame and an animation trigger in
// the one timer pool all GIF pictures share. The pool creates its triggers
// disabled, so a picture shows its current frame until told otherwise.
class GifImage {
 public:
  // Current frame 0, empty data, and a trigger of 10 ms (raised by the pool
  // to 55 ms) repeating for ever, whose firing advances to the next frame.
  GifImage();
  // Releases the data and the trigger; frees the shared pool when it holds
  // no trigger any more.
  ~GifImage();
  GifImage(const GifImage&) = delete;
  GifImage& operator=(const GifImage&) = delete;

  // Loads everything from the stream's position to its end, parses it and
  // selects frame 0. On failure the picture keeps the bytes read and the
  // frames decoded before the failure.
  Status LoadFromStream(MemoryStream& stream);
  Status LoadFromBytes(std::string bytes);
  // Form storage: a 32-bit little-endian byte count, then the file's bytes.
  // A count of 0 reads back an empty picture.
  Status ReadData(MemoryStream& stream);
  void WriteData(MemoryStream& stream) const;
  // Writes the loaded bytes unchanged; fails with "No GIF data" without them.
  Status SaveToStream(MemoryStream& stream) const;

  // The logical screen size (0 without data). Setting them changes nothing.
  int Width();
  int Height();
  void SetWidth(int) {}
  void SetHeight(int) {}
  // True without bytes or with zero bytes.
  bool Empty() const;

  // nullptr clears the picture; another picture shares its data and takes
  // over its current frame index. Raises a change notification.
  void Assign(const GifImage* source);

  int FrameCount();
  // -1 when no frame is current.
  int CurrentFrame() const { return current_frame_; }
  // Clamps `index` into 0 .. FrameCount() - 1 (negative: 0); when that frame
  // is not already current, makes it current, sets the trigger's interval to
  // ten times its delay and raises a change notification. Fails with
  // "Invalid frame number %d (0..%d)" when there is no frame.
  Status SetCurrentFrame(int index);
  // The frame after the current one, or frame 0 after the last.
  Status NextFrame();
  // The current frame, or nullptr when none is.
  const GifFrame* CurrentFrameData();

  int TriggerHandle() const { return trigger_; }
  // Shared with every picture assigned from this one.
  const std::shared_ptr<GifData>& Data() const { return data_; }

  // Called after a change of picture or frame.
  std::function<void()> OnChange;

  // The pool all GIF pictures share; nullptr while no picture exists. It is
  // freed with the last trigger or at program exit.
  static TimerPool* SharedTimerPool();

 private:
  void Changed();

  std::shared_ptr<GifData> data_;
  int current_frame_ = 0;
  int trigger_ = -1;
  std::uint64_t pool_generation_ = 0;  // which shared pool holds the trigger
};

}  // namespace quire
