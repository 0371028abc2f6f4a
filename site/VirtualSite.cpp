#include "site/VirtualSite.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "support/Ascii.h"
#include "support/Status.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

VirtualSite* g_current_virtual_site = nullptr;

constexpr std::size_t kMaximumStoredSize =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// The part of `value` after its last "\" or ":"; all of it when it has
// neither. "/" is deliberately not a delimiter.
std::string_view LastNameComponent(std::string_view value) {
  const std::size_t delimiter = value.find_last_of("\\:");
  return delimiter == std::string_view::npos ? value : value.substr(delimiter + 1);
}

// Reads the whole regular file `path` into a stream at its start.
MemoryStream ReadDiskFile(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    throw QuireError("Cannot read site file \"" + path.string() + "\": " + error.message());
  }
  if (size > kMaximumStoredSize) {
    throw QuireError("Cannot load site file \"" + path.string() + "\": its " +
                     std::to_string(size) + " bytes exceed the limit of " +
                     std::to_string(kMaximumStoredSize));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw QuireError("Cannot open site file \"" + path.string() + "\": " + std::strerror(errno));
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank since its size was taken keeps only what was read.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) throw QuireError("Cannot read site file \"" + path.string() + "\"");
  return MemoryStream(std::move(bytes));
}

}  // namespace

// ---- SiteFile ----------------------------------------------------------

void SiteFile::SetVirtualName(std::string name) {
  if (name == virtual_name_) return;
  std::string old_name = std::exchange(virtual_name_, std::move(name));
  collection_->Rename(*this, old_name, virtual_name_);
}

void SiteFile::SetFileName(std::string_view value) {
  if (value.empty()) {
    file_name_.clear();
    stored_data_.clear();
    stored_data_.shrink_to_fit();
    return;
  }
  const std::string full_path(value);
  file_name_ = std::string(LastNameComponent(value));
  if (collection_->Owner().Loading()) return;

  std::error_code error;
  if (!std::filesystem::is_regular_file(full_path, error)) return;
  MemoryStream stream = ReadDiskFile(full_path);
  LoadFromStream(stream);
  if (virtual_name_.empty()) SetVirtualName(file_name_);
}

void SiteFile::LoadFromStream(MemoryStream& stream) {
  if (stream.Size() > kMaximumStoredSize) {
    throw QuireError("Cannot load site file data: " + std::to_string(stream.Size()) +
                     " bytes exceed the limit of " + std::to_string(kMaximumStoredSize));
  }
  std::string block(stream.Size(), '\0');
  const std::size_t read = stream.Read(block.data(), block.size());
  (void)read;  // a stream not at its start leaves the rest of the block zero
  stored_data_ = std::move(block);
}

void SiteFile::SaveToStream(MemoryStream& stream) const {
  stream.Write(stored_data_);
}

void SiteFile::Assign(const SiteFile& source) {
  if (&source == this) return;
  file_name_ = source.file_name_;
  MemoryStream copy;
  source.SaveToStream(copy);
  copy.Seek(0);
  LoadFromStream(copy);
}

void SiteFile::ReadData(std::string_view payload) {
  MemoryStream stream{std::string(payload)};
  LoadFromStream(stream);
}

// ---- SiteFileList ---------------------------------------------------------

void SiteFileList::SetSource(std::unique_ptr<SiteFileSource> source) {
  Clear();
  source_ = std::move(source);
  source_count_ = source_ != nullptr ? source_->Count() : 0;
}

SiteFile& SiteFileList::Add() {
  const std::size_t index = Count();
  added_.push_back(std::unique_ptr<SiteFile>(new SiteFile(*this, index)));
  AddToIndex(std::string(), index);
  return *added_.back();
}

SiteFile& SiteFileList::Item(std::size_t index) const {
  if (index >= source_count_) return *added_[index - source_count_];
  const auto place = made_.lower_bound(index);
  if (place != made_.end() && place->first == index) return *place->second;
  // Item is const because finding a file is, but making a source's file is
  // only a change of representation: the file already counts as an item.
  std::unique_ptr<SiteFile> file(new SiteFile(const_cast<SiteFileList&>(*this), index));
  file->virtual_name_ = std::string(source_->Name(index));
  file->on_serve_ = source_->ServeMethod();
  return *made_.emplace_hint(place, index, std::move(file))->second;
}

SiteFile* SiteFileList::MadeSourceFile(std::size_t index) const {
  const auto found = made_.find(index);
  return found == made_.end() ? nullptr : found->second.get();
}

void SiteFileList::Clear() {
  made_.clear();
  added_.clear();
  index_.clear();
  source_.reset();
  source_count_ = 0;
}

void SiteFileList::Assign(const SiteFileList& source) {
  if (&source == this) return;
  Clear();
  const std::size_t count = source.Count();
  Reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    // A source's file not made yet has no FileName and no stored data, which
    // is what a new item has too: no need to make it just to copy nothing.
    const SiteFile* item = index < source.source_count_
                               ? source.MadeSourceFile(index)
                               : source.added_[index - source.source_count_].get();
    SiteFile& copy = Add();
    if (item != nullptr) copy.Assign(*item);
  }
}

SiteFile* SiteFileList::Find(std::string_view path) const {
  std::size_t best = Count();  // none yet
  if (!index_.empty()) {
    const auto found = index_.find(AsciiLower(path));
    if (found != index_.end() && found->second.count > 0) best = found->second.first;
  }
  if (source_ != nullptr) {
    // The source's files of this name in order, up to the best so far; a made
    // one renamed to something else no longer answers to it (index_ holds its
    // new name).
    for (std::optional<std::size_t> index = source_->FindName(path, 0); index && *index < best;
         index = source_->FindName(path, *index + 1)) {
      const SiteFile* made = MadeSourceFile(*index);
      if (made == nullptr || !InNameIndex(*index, made->virtual_name_)) {
        best = *index;
        break;
      }
    }
  }
  return best < Count() ? &Item(best) : nullptr;
}

bool SiteFileList::InNameIndex(std::size_t index, std::string_view name) const {
  return index >= source_count_ || !EqualsIgnoringAsciiCase(name, source_->Name(index));
}

void SiteFileList::AddToIndex(std::string key, std::size_t index) {
  auto [entry, added] = index_.try_emplace(std::move(key), NameBucket{index, 1});
  if (added) return;
  NameBucket& bucket = entry->second;
  bucket.first = bucket.count == 0 ? index : std::min(bucket.first, index);
  ++bucket.count;
}

void SiteFileList::RemoveFromIndex(const std::string& key, std::size_t index) {
  const auto entry = index_.find(key);
  if (entry == index_.end()) return;
  NameBucket& bucket = entry->second;
  // An emptied bucket stays: a new file's empty name comes and goes once per
  // file while a site is filled, and erasing it each time costs more than
  // the lookup it would save.
  if (--bucket.count == 0 || bucket.first != index) return;
  // The others that share the name all come later; the next of them takes
  // over. Files are renamed in the order they were added, so this usually
  // stops at the very next item.
  const auto carries_key = [this, &key](const SiteFile& file) {
    return EqualsIgnoringAsciiCase(file.virtual_name_, key) &&
           InNameIndex(file.index_, file.virtual_name_);
  };
  for (auto made = made_.upper_bound(index); made != made_.end(); ++made) {
    if (carries_key(*made->second)) {
      bucket.first = made->first;
      return;
    }
  }
  const std::size_t from = std::max(index + 1, source_count_) - source_count_;
  for (std::size_t next = from; next < added_.size(); ++next) {
    if (carries_key(*added_[next])) {
      bucket.first = source_count_ + next;
      return;
    }
  }
  assert(false && "a bucket counts an item that does not carry its name");
}

void SiteFileList::Rename(const SiteFile& file, const std::string& old_name,
                          const std::string& new_name) {
  const std::size_t index = file.index_;
  const bool was_indexed = InNameIndex(index, old_name);
  const bool is_indexed = InNameIndex(index, new_name);
  if (was_indexed && is_indexed && EqualsIgnoringAsciiCase(old_name, new_name)) return;
  if (was_indexed) RemoveFromIndex(AsciiLower(old_name), index);
  if (is_indexed) AddToIndex(AsciiLower(new_name), index);
}

// ---- VirtualSite and the current site -------------------------------------

VirtualSite::~VirtualSite() {
  if (g_current_virtual_site == this) g_current_virtual_site = nullptr;
}

VirtualSite* CurrentVirtualSite() {
  return g_current_virtual_site;
}

void SetCurrentVirtualSite(VirtualSite* site) {
  g_current_virtual_site = site;
}

SiteFile* FindSiteFile(const VirtualSite* site, std::string_view path) {
  if (site == nullptr) return nullptr;
  return site->WebSiteFiles().Find(path);
}

}  // namespace quire
