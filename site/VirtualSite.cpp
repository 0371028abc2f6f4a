#include "site/VirtualSite.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "support/Status.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

TVirtualSite* g_current_virtual_site = nullptr;

constexpr std::size_t kMaximumStoredSize =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// The part of `value` after its last "\" or ":"; all of it when it has
// neither. "/" is deliberately not a delimiter.
std::string_view LastNameComponent(std::string_view value) {
  const std::size_t delimiter = value.find_last_of("\\:");
  return delimiter == std::string_view::npos ? value : value.substr(delimiter + 1);
}

// Reads the whole regular file `path` into a stream at its start.
TMemoryStream ReadDiskFile(const std::filesystem::path& path) {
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
  return TMemoryStream(std::move(bytes));
}

}  // namespace

// ---- TWebSiteFile ----------------------------------------------------------

void TWebSiteFile::SetVirtualName(std::string name) {
  if (name == virtual_name_) return;
  std::string old_name = std::exchange(virtual_name_, std::move(name));
  collection_->Rename(*this, old_name, virtual_name_);
}

void TWebSiteFile::SetFileName(std::string_view value) {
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
  TMemoryStream stream = ReadDiskFile(full_path);
  LoadFromStream(stream);
  if (virtual_name_.empty()) SetVirtualName(file_name_);
}

void TWebSiteFile::LoadFromStream(TMemoryStream& stream) {
  if (stream.Size() > kMaximumStoredSize) {
    throw QuireError("Cannot load site file data: " + std::to_string(stream.Size()) +
                     " bytes exceed the limit of " + std::to_string(kMaximumStoredSize));
  }
  std::string block(stream.Size(), '\0');
  const std::size_t read = stream.Read(block.data(), block.size());
  (void)read;  // a stream not at its start leaves the rest of the block zero
  stored_data_ = std::move(block);
}

void TWebSiteFile::SaveToStream(TMemoryStream& stream) const {
  stream.Write(stored_data_);
}

void TWebSiteFile::Assign(const TWebSiteFile& source) {
  if (&source == this) return;
  file_name_ = source.file_name_;
  TMemoryStream copy;
  source.SaveToStream(copy);
  copy.Seek(0);
  LoadFromStream(copy);
}

void TWebSiteFile::ReadData(std::string_view payload) {
  TMemoryStream stream{std::string(payload)};
  LoadFromStream(stream);
}

// ---- TWebSiteFiles ---------------------------------------------------------

TWebSiteFile& TWebSiteFiles::Add() {
  const std::size_t index = items_.size();
  items_.push_back(std::unique_ptr<TWebSiteFile>(new TWebSiteFile(*this, index)));
  AddToIndex(std::string(), index);
  return *items_.back();
}

void TWebSiteFiles::Clear() {
  items_.clear();
  index_.clear();
}

void TWebSiteFiles::Assign(const TWebSiteFiles& source) {
  if (&source == this) return;
  Clear();
  for (const auto& item : source.items_) Add().Assign(*item);
}

TWebSiteFile* TWebSiteFiles::Find(std::string_view path) const {
  const auto found = index_.find(AsciiLower(path));
  if (found == index_.end() || found->second.count == 0) return nullptr;
  return items_[found->second.first].get();
}

void TWebSiteFiles::AddToIndex(std::string key, std::size_t index) {
  auto [entry, added] = index_.try_emplace(std::move(key), NameBucket{index, 1});
  if (added) return;
  NameBucket& bucket = entry->second;
  bucket.first = bucket.count == 0 ? index : std::min(bucket.first, index);
  ++bucket.count;
}

void TWebSiteFiles::Rename(const TWebSiteFile& file, const std::string& old_name,
                           const std::string& new_name) {
  std::string old_key = AsciiLower(old_name);
  std::string new_key = AsciiLower(new_name);
  if (old_key == new_key) return;
  const std::size_t index = file.index_;

  if (auto old_entry = index_.find(old_key); old_entry != index_.end()) {
    NameBucket& bucket = old_entry->second;
    // An emptied bucket stays: a new file's empty name comes and goes once per
    // file while a site is filled, and erasing it each time costs more than
    // the lookup it would save.
    if (--bucket.count > 0 && bucket.first == index) {
      // The others that share the name all come later; the next of them
      // takes over. Files are renamed in the order they were added, so this
      // usually stops at the very next item.
      std::size_t next = index + 1;
      while (next < items_.size() &&
             !EqualsIgnoringAsciiCase(items_[next]->virtual_name_, old_key)) {
        ++next;
      }
      assert(next < items_.size() && "a bucket counts an item that does not carry its name");
      bucket.first = next;
    }
  }
  AddToIndex(std::move(new_key), index);
}

// ---- TVirtualSite and the current site -------------------------------------

TVirtualSite::~TVirtualSite() {
  if (g_current_virtual_site == this) g_current_virtual_site = nullptr;
}

TVirtualSite* CurrentVirtualSite() {
  return g_current_virtual_site;
}

void SetCurrentVirtualSite(TVirtualSite* site) {
  g_current_virtual_site = site;
}

TWebSiteFile* FindSiteFile(const TVirtualSite* site, std::string_view path) {
  if (site == nullptr) return nullptr;
  return site->WebSiteFiles().Find(path);
}

}  // namespace quire
