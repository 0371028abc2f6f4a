/*
 * Parses GIF bytes into frames, each held decoded as one palette index per pixel, and animates a
 * picture by stepping through them on a timer shared by all pictures. GifReader gives bounded
 * reads that record a failure message. GifParser reads the screen descriptor and global table,
 * then each frame's extensions, descriptor, optional local table and raster; it checks pixel
 * limits, decodes with LzwDecoder and seals the bitmap. GifData parses on the first accessor and
 * caches the status, keeping frames read before a failure. GifImage shares a GifData and sets its
 * trigger's interval from each selected frame's delay.
 */
#include "support/GifImage.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/ErrorBox.h"
#include "support/TimerPool.h"

namespace quire {
namespace {

// There is one limits object per process; SetGifLimits replaces it, and every later ReadFrame
// reads it.
GifLimits& Limits() {
  static GifLimits limits;
  return limits;
}

std::string Hex(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return buffer;
}

std::string Bytes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Bounded reads over the file's bytes: each read either succeeds whole or
// fails with a message that names what was read and where.
class GifReader {
 public:
  explicit GifReader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t Offset() const { return position_; }
  // Undoes one Byte read so the next reader sees the introducer again; it is used only after a
  // Byte has succeeded.
  void StepBack() { --position_; }
  const Status& failure() const { return failure_; }

  // position_ never exceeds the size, so `remaining` cannot wrap, and comparing count against it
  // avoids computing position_ + count. A failed take leaves the position where it was and keeps
  // the message for failure().
  bool Take(std::size_t count, const char* what, std::string_view& out) {
    const std::size_t remaining = bytes_.size() - position_;
    if (count > remaining) {
      failure_ = Status::Error("GIF data ends early: " + std::string(what) + " at offset " +
                               std::to_string(position_) + " needs " + Bytes(count) + ", " +
                               std::to_string(remaining) + " remain");
      return false;
    }
    out = bytes_.substr(position_, count);
    position_ += count;
    return true;
  }

  bool Byte(const char* what, std::uint8_t& out) {
    std::string_view taken;
    if (!Take(1, what, taken)) return false;
    out = static_cast<std::uint8_t>(taken[0]);
    return true;
  }

  // Calls `block` with each data sub-block up to the terminator (a length
  // byte of 0). Every round consumes at least one byte, so this ends.
  template <typename Visit>
  bool SubBlocks(const char* what, Visit&& block) {
    for (;;) {
      std::uint8_t length = 0;
      if (!Byte(what, length)) return false;
      if (length == 0) return true;
      std::string_view data;
      if (!Take(length, what, data)) return false;
      block(data);
    }
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  Status failure_;
};

// Little-endian: the bytes 0x34 then 0x12 give 0x1234. The caller must hold two bytes at offset.
std::uint16_t U16At(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                    (static_cast<std::uint8_t>(bytes[offset + 1]) << 8));
}

std::uint8_t U8At(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint8_t>(bytes[offset]);
}

// A colour table of 3 x 2^((flags AND 7) + 1) bytes.
bool ReadColorTable(GifReader& reader, std::uint8_t flags, const char* what,
                    std::unique_ptr<GifColorTable>& out) {
  // The low three bits give the size: flags & 7 of 2 gives 2 << 2 = 8 entries, read as 24 bytes of
  // red, green and blue.
  const std::size_t count = std::size_t{2} << (flags & 7);
  std::string_view bytes;
  if (!reader.Take(3 * count, what, bytes)) return false;
  std::vector<RgbColor> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    entries[i] = {U8At(bytes, 3 * i), U8At(bytes, 3 * i + 1), U8At(bytes, 3 * i + 2)};
  }
  out = std::make_unique<GifColorTable>(std::move(entries));
  return true;
}

// An extension's fixed part: a block-size byte, then the smaller of that
// size and the fixed size; the rest stays zero.
bool ReadFixedPart(GifReader& reader, const char* what, std::size_t fixedSize, std::string& out) {
  // Filled with zeros first, so a block shorter than fixedSize leaves its missing fields at 0;
  // from a longer block only the first fixedSize bytes are taken.
  out.assign(fixedSize, '\0');
  std::uint8_t blockSize = 0;
  if (!reader.Byte(what, blockSize)) return false;
  std::string_view bytes;
  if (!reader.Take(std::min<std::size_t>(blockSize, fixedSize), what, bytes)) return false;
  out.replace(0, bytes.size(), bytes);
  return true;
}

}  // namespace

void SetGifLimits(const GifLimits& limits) {
  Limits() = limits;
}
const GifLimits& CurrentGifLimits() {
  return Limits();
}

// A palette index read from the file that lies beyond a small table becomes an error rather than a
// read past the entries.
Result<RgbColor> GifColorTable::Entry(int index) const {
  if (index < 0 || index >= Count()) {
    return Status::Error("Index " + std::to_string(index) + " out of range [0.." +
                         std::to_string(Count() - 1) + "]");
  }
  return entries_[static_cast<std::size_t>(index)];
}

namespace {
Status CannotModifyFrameBitmap() {
  return Status::Error("Cannot modify GifFrame bitmap");
}
}  // namespace

// A sealed bitmap refuses changes, and ReadFrame seals each bitmap after decoding. Resizing zeroes
// every index, so pixels the raster never reaches stay 0.
Status GifFrameBitmap::SetSize(int width, int height) {
  if (sealed_) return CannotModifyFrameBitmap();
  if (width < 0 || height < 0) return Status::Error("A bitmap cannot have a negative size");
  width_ = width;
  height_ = height;
  indices_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  return Status::Ok();
}

Status GifFrameBitmap::SetPixel(int x, int y, std::uint8_t index) {
  if (sealed_) return CannotModifyFrameBitmap();
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Status::Ok();  // dropped
  // Row-major: with width 10, pixel (3, 2) is at index 2 * 10 + 3 = 23.
  indices_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x)] = index;
  return Status::Ok();
}

Status LzwDecoder::DecodeInto(GifFrameBitmap& bitmap) {
  const int minimum = raster_.minimum_code_size;
  // Sizes 2 to 9 are allowed. With a minimum of 8, clear is 256, end is 257 and the first free
  // entry is 258; codes start 9 bits wide with a limit of 512.
  if (minimum < 2 || minimum > 9) {
    return Status::Error("Invalid LZW Code Size: " + std::to_string(minimum));
  }
  constexpr int kTableSize = 4096;
  constexpr int kMaximumCodeSize = 12;
  const int clear = 1 << minimum;
  const int end = clear + 1;
  const int firstFree = clear + 2;

  // The string table: each entry is its prefix code plus one final byte;
  // `first` caches each string's first byte.
  std::uint16_t prefix[kTableSize];
  std::uint8_t suffix[kTableSize];
  std::uint8_t first[kTableSize];
  std::uint8_t stack[kTableSize];
  // Only the root codes below clear are filled here. Entries from firstFree on are written as
  // codes arrive, before any of them is read.
  for (int code = 0; code < clear; ++code) {
    prefix[code] = 0;
    suffix[code] = static_cast<std::uint8_t>(code);
    first[code] = static_cast<std::uint8_t>(code);
  }

  // Output position. Rows advance by one, or by the four passes of an
  // interlaced image (0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3 ...).
  static constexpr std::size_t kPassStart[4] = {0, 4, 2, 1};
  static constexpr std::size_t kPassStep[4] = {8, 8, 4, 2};
  std::uint8_t* const pixels = bitmap.indices_.data();
  const std::size_t width = static_cast<std::size_t>(bitmap.width_);
  const std::size_t height = static_cast<std::size_t>(bitmap.height_);
  std::size_t column = 0;
  std::size_t row = 0;
  int pass = 0;
  // A zero width or height leaves nothing to write, so every pixel is dropped from the start.
  bool filled = width == 0 || height == 0;  // further pixels are dropped
  std::uint8_t* rowStart = pixels;
  auto put = [&](std::uint8_t index) {
    if (filled) return;
    rowStart[column] = index;
    if (++column < width) return;
    column = 0;
    if (!interlaced_) {
      ++row;
    } else {
      // With a height of 10, an interlaced image fills rows 0 and 8. Row 16 moves it to pass 1 at
      // row 4, then 12 to pass 2 at rows 2 and 6, then 10 to pass 3 at rows 1, 3, 5, 7 and 9. At
      // 11 no pass is left, filled is set and later pixels are dropped.
      row += kPassStep[pass];
      while (row >= height && pass < 3) {
        ++pass;
        row = kPassStart[pass];
      }
    }
    if (row >= height) {
      filled = true;
    } else {
      rowStart = pixels + row * width;
    }
  };

  // Codes, least significant bit first.
  const std::string& input = raster_.data.Data();
  const std::size_t inputSize = input.size();
  std::size_t inputPosition = 0;
  std::uint32_t bitBuffer = 0;
  int bitCount = 0;

  int codeSize = minimum + 1;
  int codeLimit = 1 << codeSize;
  int nextFree = firstFree;
  bool afterClear = true;  // decoding starts as a clear code leaves it
  bool tableFull = false;
  int previous = 0;

  for (;;) {
    // Whole bytes are added above the bits still held. codeSize is at most 12, so at most 11 + 8 =
    // 19 bits are held and the 32-bit buffer does not overflow.
    while (bitCount < codeSize) {
      if (inputPosition >= inputSize) {
        return Status::Error("GIF raster data at offset " + std::to_string(raster_.offset) +
                             " ends before its end code");
      }
      bitBuffer |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(input[inputPosition++]))
                   << bitCount;
      bitCount += 8;
    }
    int code = static_cast<int>(bitBuffer & ((1u << codeSize) - 1));
    bitBuffer >>= codeSize;
    bitCount -= codeSize;

    // A clear code resets the code width and the next free entry, and makes the next code a root
    // code again.
    if (code == clear) {
      codeSize = minimum + 1;
      codeLimit = 1 << codeSize;
      nextFree = firstFree;
      afterClear = true;
      tableFull = false;
      continue;
    }
    // A full table must be cleared; an end code may still close the image.
    if (tableFull && code != end) return Status::Error("Code size overflow");
    if (afterClear) {
      if (code == end) return Status::Error("Invalid stream format");
      // The code right after a clear has no previous string; one at or above firstFree is read as
      // code 0 rather than refused.
      if (code >= firstFree) code = 0;
      put(static_cast<std::uint8_t>(code));
      previous = code;
      afterClear = false;
      continue;
    }
    if (code == end) return Status::Ok();
    // A code may name an existing entry, or at most the one entry about to be made; anything
    // beyond nextFree cannot be decoded.
    if (code > nextFree) return Status::Error("Invalid stream format");

    const bool known = code < nextFree;
    // With a previous string of "ab" and a code equal to nextFree, the new entry is "ab" plus "a",
    // that is "aba", which is then written out.
    if (!known) {
      // The one code the encoder may send before the decoder has its entry:
      // the previous string plus that string's own first byte.
      prefix[nextFree] = static_cast<std::uint16_t>(previous);
      suffix[nextFree] = first[previous];
      first[nextFree] = first[previous];
    }
    // Output the string of `code`, produced last byte first.
    if (code < clear) {
      put(static_cast<std::uint8_t>(code));
    } else {
      int depth = 0;
      int walk = code;
      // The depth bound keeps the walk inside the 4096-byte stack.
      while (walk >= clear && depth < kTableSize - 1) {
        stack[depth++] = suffix[walk];
        walk = prefix[walk];
      }
      stack[depth++] = static_cast<std::uint8_t>(walk);
      while (depth > 0) put(stack[--depth]);
    }
    // For a known code, the new entry is the previous string plus the first byte of the string
    // just written. first[previous] is also the new entry's first byte, since the entry extends
    // previous.
    if (known) {
      prefix[nextFree] = static_cast<std::uint16_t>(previous);
      suffix[nextFree] = first[code];
      first[nextFree] = first[previous];
    }
    ++nextFree;
    // The width grows when the next free entry reaches the current limit: at 512, codes go from 9
    // to 10 bits. At 12 bits and 4096 entries no entry can be added, so tableFull demands a clear
    // (or an end) next.
    if (nextFree == codeLimit) {
      if (codeSize < kMaximumCodeSize) {
        ++codeSize;
        codeLimit <<= 1;
      } else {
        tableFull = true;
      }
    }
    previous = code;
  }
}

// The file parser; a friend of the data, frame and bitmap classes.
struct GifParser {
  static Status Parse(GifData& data);
  static Status ReadFrame(GifReader& reader, GifData& data, GifFrame& frame,
                          std::uint64_t& totalPixels);
  static void ApplyExtensions(const OwnedObjectList<GifExtension>& extensions,
                              const GifColorTable* table, GifFrame& frame);
  static bool ReadExtension(GifReader& reader, std::uint8_t label,
                            std::unique_ptr<GifExtension>& out);
};

// Reads one extension after its label. Known labels fill a typed object; any other label has its
// sub-blocks skipped and `out` left empty, so the caller adds nothing. Returns false, with the
// reader's failure set, when the data runs out.
bool GifParser::ReadExtension(GifReader& reader, std::uint8_t label,
                              std::unique_ptr<GifExtension>& out) {
  std::string fixed;
  switch (label) {
    case 0xF9: {
      auto control = std::make_unique<GraphicControlExtension>();
      if (!ReadFixedPart(reader, "graphic control extension", 4, fixed)) return false;
      control->flags = U8At(fixed, 0);
      // The fixed part holds a flags byte, then a 16-bit delay, then the transparent index.
      control->delay_time = U16At(fixed, 1);
      control->transparent_index = U8At(fixed, 3);
      if (!reader.SubBlocks("graphic control extension", [](std::string_view) {})) return false;
      out = std::move(control);
      return true;
    }
    case 0x01: {
      auto text = std::make_unique<PlainTextExtension>();
      if (!ReadFixedPart(reader, "plain text extension", 12, fixed)) return false;
      text->grid_left = U16At(fixed, 0);
      text->grid_top = U16At(fixed, 2);
      text->grid_width = U16At(fixed, 4);
      text->grid_height = U16At(fixed, 6);
      text->cell_width = U8At(fixed, 8);
      text->cell_height = U8At(fixed, 9);
      text->foreground_index = U8At(fixed, 10);
      text->background_index = U8At(fixed, 11);
      if (!reader.SubBlocks("plain text extension",
                            [&](std::string_view block) { text->text.emplace_back(block); })) {
        return false;
      }
      out = std::move(text);
      return true;
    }
    case 0xFF: {
      auto application = std::make_unique<ApplicationExtension>();
      if (!ReadFixedPart(reader, "application extension", 11, fixed)) return false;
      // The 11 fixed bytes, zeros where the block was shorter, become the identifier.
      std::copy(fixed.begin(), fixed.end(), application->identifier.begin());
      if (!reader.SubBlocks("application extension",
                            [&](std::string_view block) { application->data.Write(block); })) {
        return false;
      }
      out = std::move(application);
      return true;
    }
    case 0xFE: {
      auto comment = std::make_unique<CommentExtension>();
      if (!reader.SubBlocks("comment extension", [&](std::string_view block) {
            comment->comment.emplace_back(block);
          })) {
        return false;
      }
      out = std::move(comment);
      return true;
    }
    default:
      out.reset();
      return reader.SubBlocks("extension", [](std::string_view) {});
  }
}

void GifParser::ApplyExtensions(const OwnedObjectList<GifExtension>& extensions,
                                const GifColorTable* table, GifFrame& frame) {
  for (const auto& extension : extensions) {
    // An extension that cannot be applied is reported and the next one is
    // applied all the same.
    RunShowingErrors([&] {
      if (auto* control = dynamic_cast<const GraphicControlExtension*>(extension.get())) {
        // delay_time is divided by 10 and capped at 30: 250 gives 25, and 500 gives 30.
        // SetCurrentFrame multiplies the delay by 10 for the trigger's interval, so 25 becomes
        // 250.
        frame.delay_ = std::min(control->delay_time / 10, 30);
      } else if (auto* plain = dynamic_cast<const PlainTextExtension*>(extension.get())) {
        GifFrameText text;
        text.left = plain->grid_left;
        text.top = plain->grid_top;
        text.width = plain->grid_width;
        text.height = plain->grid_height;
        text.cell_height = plain->cell_height;
        // Without a colour table, the text keeps GifFrameText's default colours. With one, an
        // index past its end fails Entry, and that status goes to ThrowIfFailed inside
        // RunShowingErrors.
        if (table != nullptr) {
          Result<RgbColor> foreground = table->Entry(plain->foreground_index);
          ThrowIfFailed(foreground.status());
          Result<RgbColor> background = table->Entry(plain->background_index);
          ThrowIfFailed(background.status());
          text.foreground = *foreground;
          text.background = *background;
        }
        // Only the first text sub-block is kept, and a plain text extension without any sub-block
        // adds no text.
        if (!plain->text.empty()) {
          text.text = plain->text.front();
          frame.texts_.push_back(std::move(text));
        }
      }
      // Comment and application extensions are read and not used.
    });
  }
}

Status GifParser::ReadFrame(GifReader& reader, GifData& data, GifFrame& frame,
                            std::uint64_t& totalPixels) {
  OwnedObjectList<GifExtension> extensions;
  std::uint8_t introducer = 0;
  if (!reader.Byte("block introducer", introducer)) return reader.failure();
  // 0x21 introduces an extension. Extensions are gathered until the block that follows them, then
  // applied to the frame they precede.
  while (introducer == 0x21) {
    std::uint8_t label = 0;
    if (!reader.Byte("extension label", label)) return reader.failure();
    std::unique_ptr<GifExtension> extension;
    if (!ReadExtension(reader, label, extension)) return reader.failure();
    if (extension) extensions.Add(std::move(extension));
    if (!reader.Byte("block introducer", introducer)) return reader.failure();
  }
  if (introducer == 0x3B) {
    // Extensions after the last image: a frame of their own, left empty.
    reader.StepBack();
    frame.bitmap_.sealed_ = true;
    return Status::Ok();
  }
  if (introducer != 0x2C) {
    return Status::Error("Invalid GIF format seperator: $" + Hex(introducer));
  }

  // The introducer byte has already been read, so the descriptor's offset is one back; messages
  // name the descriptor by it.
  const std::size_t descriptorOffset = reader.Offset() - 1;
  GifImageDescriptor descriptor;
  std::string_view fields;
  if (!reader.Take(9, "image descriptor", fields)) return reader.failure();
  descriptor.left = U16At(fields, 0);
  descriptor.top = U16At(fields, 2);
  descriptor.width = U16At(fields, 4);
  descriptor.height = U16At(fields, 6);
  descriptor.flags = U8At(fields, 8);
  // Bit 0x80 of the descriptor's flags says that a local table follows; otherwise the global
  // table, which may be null, is used.
  if ((descriptor.flags & 0x80) != 0) {
    if (!ReadColorTable(reader, descriptor.flags, "local colour table", descriptor.local_table)) {
      return reader.failure();
    }
    descriptor.color_table = descriptor.local_table.get();
  } else {
    descriptor.color_table = data.global_table_.get();
  }

  GifRasterData raster;
  raster.offset = reader.Offset();
  if (!reader.Byte("LZW minimum code size", raster.minimum_code_size)) return reader.failure();
  if (!reader.SubBlocks("image data", [&](std::string_view block) { raster.data.Write(block); })) {
    return reader.failure();
  }

  // Every frame is held decoded, one byte per pixel: refuse sizes that
  // would let a small file claim gigabytes.
  const GifLimits& limits = Limits();
  const std::uint64_t pixels = std::uint64_t{descriptor.width} * descriptor.height;
  if (pixels > limits.max_frame_pixels) {
    return Status::Error("GIF image at offset " + std::to_string(descriptorOffset) + " is " +
                         std::to_string(descriptor.width) + " x " +
                         std::to_string(descriptor.height) + " pixels, more than the " +
                         std::to_string(limits.max_frame_pixels) + " a frame may have");
  }
  // Subtracting the clamped total never wraps. With a limit of 100 and 90 pixels so far, a frame
  // may have at most 10; once totalPixels reaches the limit, any frame with a pixel fails.
  if (pixels > limits.max_total_pixels - std::min(totalPixels, limits.max_total_pixels)) {
    return Status::Error("GIF image at offset " + std::to_string(descriptorOffset) +
                         " takes the frames past the " + std::to_string(limits.max_total_pixels) +
                         " pixels a picture may hold");
  }
  totalPixels += pixels;

  GifFrameBitmap& bitmap = frame.bitmap_;
  if (Status sized = bitmap.SetSize(descriptor.width, descriptor.height); !sized.ok()) {
    return sized;
  }
  if (descriptor.color_table != nullptr) bitmap.palette_ = descriptor.color_table->Entries();
  LzwDecoder decoder(raster, descriptor.Interlaced());
  if (Status decoded = decoder.DecodeInto(bitmap); !decoded.ok()) return decoded;

  // Extensions are applied after decoding, when the bitmap is sized. The bitmap is sealed last, so
  // nothing later can change it.
  ApplyExtensions(extensions, descriptor.color_table, frame);
  bitmap.sealed_ = true;
  return Status::Ok();
}

Status GifParser::Parse(GifData& data) {
  // frames_ is made before any read, so frames parsed before a failure stay available.
  data.frames_ = std::make_unique<OwnedObjectList<GifFrame>>();
  GifReader reader(data.bytes_->Data());
  // The signature and version are not looked at.
  std::string_view skipped;
  if (!reader.Take(6, "GIF signature", skipped)) return reader.failure();
  std::string_view screen;
  if (!reader.Take(7, "logical screen descriptor", screen)) return reader.failure();
  data.width_ = U16At(screen, 0);
  data.height_ = U16At(screen, 2);
  data.flags_ = U8At(screen, 4);
  data.background_index_ = U8At(screen, 5);
  data.aspect_ratio_ = U8At(screen, 6);
  if ((data.flags_ & 0x80) != 0 &&
      !ReadColorTable(reader, data.flags_, "global colour table", data.global_table_)) {
    return reader.failure();
  }

  std::uint64_t totalPixels = 0;
  std::uint8_t introducer = 0;
  if (!reader.Byte("block introducer", introducer)) return reader.failure();
  // StepBack lets ReadFrame read the introducer itself. The loop ends at the trailer 0x3B; data
  // that ends without one is a failure.
  while (introducer != 0x3B) {
    reader.StepBack();
    auto frame = std::make_unique<GifFrame>();
    if (Status status = ReadFrame(reader, data, *frame, totalPixels); !status.ok()) return status;
    data.frames_->Add(std::move(frame));
    if (!reader.Byte("block introducer", introducer)) return reader.failure();
  }
  return Status::Ok();
}

// Clears the frames, the cached status and the screen fields, so the next accessor parses the new
// bytes.
void GifData::SetBytes(std::string bytes) {
  bytes_ = std::make_unique<MemoryStream>(std::move(bytes));
  frames_.reset();
  parse_status_.reset();
  global_table_.reset();
  width_ = height_ = 0;
  flags_ = background_index_ = aspect_ratio_ = 0;
}

const Status& GifData::Parse() {
  if (!parse_status_) {
    // Parsed once: the status is cached, failure included. Without bytes there is nothing to
    // parse, frames_ stays null and FrameCount gives 0.
    parse_status_ = bytes_ ? GifParser::Parse(*this) : Status::Ok();
  }
  return *parse_status_;
}

int GifData::FrameCount() {
  Parse();
  return frames_ ? static_cast<int>(frames_->Count()) : 0;
}

Result<GifFrame*> GifData::Frame(int index) {
  const int count = FrameCount();
  if (index < 0 || index >= count) {
    return Status::Error("Invalid frame number " + std::to_string(index) + " (0.." +
                         std::to_string(count - 1) + ")");
  }
  // The index is checked against FrameCount, which also makes sure the parse has run.
  return &(*frames_)[static_cast<std::size_t>(index)];
}

std::uint16_t GifData::Width() {
  Parse();
  return width_;
}
std::uint16_t GifData::Height() {
  Parse();
  return height_;
}
std::uint8_t GifData::ScreenFlags() {
  Parse();
  return flags_;
}
std::uint8_t GifData::BackgroundIndex() {
  Parse();
  return background_index_;
}
std::uint8_t GifData::AspectRatio() {
  Parse();
  return aspect_ratio_;
}
const GifColorTable* GifData::GlobalColorTable() {
  Parse();
  return global_table_.get();
}

// The timer pool shared by all pictures. A plain pointer rather than a
// smart one: pictures that are themselves static may be destroyed after the
// finaliser below, and must then find "no pool" rather than a destroyed
// object. The generation tells a picture whether its trigger is in the pool
// that exists now.
namespace {
TimerPool* g_shared_pool = nullptr;
std::uint64_t g_pool_generation = 0;

// Runs when static objects are destroyed. Bumping the generation makes any picture still alive
// afterwards skip its trigger.
struct SharedPoolFinalizer {
  ~SharedPoolFinalizer() {
    delete g_shared_pool;
    g_shared_pool = nullptr;
    ++g_pool_generation;
  }
} g_shared_pool_finalizer;
}  // namespace

TimerPool* GifImage::SharedTimerPool() {
  return g_shared_pool;
}

GifImage::GifImage() : data_(std::make_shared<GifData>()) {
  // The first picture, or the first after the pool was deleted, makes a new pool and a new
  // generation.
  if (g_shared_pool == nullptr) {
    g_shared_pool = new TimerPool(DefaultTimerPlatform());
    g_shared_pool->NewTriggersEnabled = false;
    ++g_pool_generation;
  }
  pool_generation_ = g_pool_generation;
  // The trigger's callback advances this picture's frame, passing a failed status to
  // ThrowIfFailed.
  trigger_ = g_shared_pool->AddTrigger(
      10, -1, [this](TimerPool&, int, std::int32_t, std::int32_t) { ThrowIfFailed(NextFrame()); });
}

GifImage::~GifImage() {
  data_.reset();
  // A pool of another generation is not the one holding this trigger, so nothing is removed from
  // it.
  if (g_shared_pool == nullptr || pool_generation_ != g_pool_generation || trigger_ < 0) return;
  try {
    g_shared_pool->RemoveTrigger(trigger_);
  } catch (const QuireError&) {
    // Someone removed the trigger through the pool; there is nothing to free.
  }
  // The last picture's destructor deletes the pool, and the new generation tells the next picture
  // to make another.
  if (g_shared_pool->TriggerCount() == 0) {
    delete g_shared_pool;
    g_shared_pool = nullptr;
    ++g_pool_generation;
  }
}

void GifImage::Changed() {
  if (OnChange) OnChange();
}

Status GifImage::LoadFromBytes(std::string bytes) {
  // Setting -1 makes sure SetCurrentFrame(0) does not return early on an equal index, so the
  // interval is set and Changed runs even for frame 0.
  current_frame_ = -1;
  data_ = std::make_shared<GifData>();
  data_->SetBytes(std::move(bytes));
  // Parsing decodes every frame now; a failure keeps the frames before it,
  // and the first of them is still selected.
  const Status parsed = data_->Parse();
  const Status selected = SetCurrentFrame(0);
  // A parse failure wins over the selection's result; with no frames at all, SetCurrentFrame fails
  // on index 0.
  return parsed.ok() ? selected : parsed;
}

Status GifImage::LoadFromStream(MemoryStream& stream) {
  const std::string& all = stream.Data();
  // Takes every byte from the stream's position to its end, with a position past the end giving an
  // empty string, and leaves the stream at its end.
  std::string bytes = all.substr(std::min(stream.Position(), all.size()));
  stream.Seek(all.size());
  return LoadFromBytes(std::move(bytes));
}

Status GifImage::ReadData(MemoryStream& stream) {
  const std::size_t offset = stream.Position();
  unsigned char count[4];
  if (const std::size_t read = stream.Read(count, 4); read < 4) {
    return Status::Error("GIF form data ends early: byte count at offset " +
                         std::to_string(offset) + " needs 4 bytes, " + std::to_string(read) +
                         " remain");
  }
  // A 4-byte little-endian count: the bytes 0x0A, 0x01, 0, 0 give 10 + 256 = 266.
  const std::size_t size =
      count[0] | (count[1] << 8) | (count[2] << 16) | (static_cast<std::size_t>(count[3]) << 24);
  const std::size_t remaining = stream.Size() - stream.Position();
  // Checked before anything is copied, so a count larger than the rest of the stream is refused
  // and the stream stays just after the count.
  if (size > remaining) {
    return Status::Error("GIF form data ends early: picture at offset " +
                         std::to_string(offset + 4) + " needs " + Bytes(size) + ", " +
                         std::to_string(remaining) + " remain");
  }
  if (size == 0) {
    // What WriteData writes for an empty picture reads back as one.
    current_frame_ = -1;
    data_ = std::make_shared<GifData>();
    Changed();
    return Status::Ok();
  }
  std::string bytes = stream.Data().substr(stream.Position(), size);
  stream.Seek(stream.Position() + size);
  return LoadFromBytes(std::move(bytes));
}

void GifImage::WriteData(MemoryStream& stream) const {
  const MemoryStream* bytes = data_->Bytes();
  // The size is written as 32 bits, low byte first, which is the layout ReadData reads; a picture
  // without bytes writes a count of 0.
  const std::uint32_t size = bytes ? static_cast<std::uint32_t>(bytes->Size()) : 0;
  const char count[4] = {static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                         static_cast<char>((size >> 16) & 0xFF),
                         static_cast<char>((size >> 24) & 0xFF)};
  stream.Write(std::string_view(count, 4));
  if (bytes) stream.Write(bytes->Data());
}

Status GifImage::SaveToStream(MemoryStream& stream) const {
  const MemoryStream* bytes = data_->Bytes();
  if (bytes == nullptr) return Status::Error("No GIF data");
  stream.Write(bytes->Data());
  return Status::Ok();
}

int GifImage::Width() {
  return data_->Width();
}
int GifImage::Height() {
  return data_->Height();
}

bool GifImage::Empty() const {
  return data_->Bytes() == nullptr || data_->Bytes()->Empty();
}

void GifImage::Assign(const GifImage* source) {
  if (source == nullptr) {
    current_frame_ = -1;
    data_ = std::make_shared<GifData>();
  } else {
    // Shares the source's GifData rather than parsing again, so both pictures see the same frames.
    data_ = source->data_;
    current_frame_ = source->current_frame_;
  }
  Changed();
}

int GifImage::FrameCount() {
  return data_->FrameCount();
}

Status GifImage::SetCurrentFrame(int index) {
  const int count = FrameCount();
  // Out-of-range indices are clamped: past the end to the last frame, and below zero to 0.
  if (index >= count) index = count - 1;
  if (index < 0) index = 0;
  if (index == current_frame_) return Status::Ok();
  Result<GifFrame*> frame = data_->Frame(index);
  if (!frame.ok()) return frame.status();
  current_frame_ = index;
  // Only a trigger in the current pool is touched. Delay() times 10 is the interval, so a delay of
  // 25 gives 250.
  if (g_shared_pool != nullptr && pool_generation_ == g_pool_generation && trigger_ >= 0) {
    g_shared_pool->SetTriggerInterval(trigger_, 10 * (*frame)->Delay());
  }
  Changed();
  return Status::Ok();
}

Status GifImage::NextFrame() {
  int next = current_frame_ + 1;
  // Wraps from the last frame to the first, so the animation loops.
  if (next >= FrameCount()) next = 0;
  return SetCurrentFrame(next);
}

const GifFrame* GifImage::CurrentFrameData() {
  // Null before the first frame is selected, or when the index lies beyond the frames.
  if (current_frame_ < 0 || current_frame_ >= FrameCount()) return nullptr;
  return &(*data_->Frame(current_frame_).value());
}

}  // namespace quire
