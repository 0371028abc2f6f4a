// The virtual site: the book's files by name, as the "eapp" protocol handler
// serves them. A site file either carries its bytes itself (stored data) or
// names a serve callback that produces them when the file is requested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/MemoryStream.h"

namespace quire {

class VirtualSite;
class SiteFileList;

// Produces the response for one request of a site file.
//   FileName: the requested path as the protocol parsed it from the URL (its
//     letter case may differ from the site file's VirtualName).
//   QueryString: the URL text after the first "?", empty when there is none.
//   Return_MIME_Type: empty on entry; the callback sets the content type.
//   Content: an empty stream on entry; the callback writes the response bytes
//     into it, or puts a different stream object in its place (the caller
//     then uses that one; a null pointer counts as an empty response).
// The callback may throw; the protocol handler turns that into a failed
// request.
using ServeFunction =
    std::function<void(const std::string& FileName, const std::string& QueryString,
                       std::string& Return_MIME_Type, std::unique_ptr<MemoryStream>& Content)>;

// Files a collection can be given all at once, such as a book's file table,
// so that a site of many files costs nothing per file until a file is asked
// for: SiteFileList makes file `i` only when Item(i) or a lookup first
// reaches it, with VirtualName = Name(i) and OnServe = ServeMethod(), and from
// then on it is a site file like any other.
class SiteFileSource {
 public:
  virtual ~SiteFileSource() = default;
  // The number of files; fixed for the source's life.
  virtual std::size_t Count() const = 0;
  // The name of file `index` (< Count()); the view stays valid while the
  // source lives.
  virtual std::string_view Name(std::size_t index) const = 0;
  // The lowest index at or after `from` whose Name equals `path` ignoring
  // ASCII letter case only (as FindSiteFile compares); nothing when none does.
  virtual std::optional<std::size_t> FindName(std::string_view path, std::size_t from) const = 0;
  // The serve callback every file of the source gets.
  virtual const ServeFunction& ServeMethod() const = 0;
};

// One document of the site. Created only by its collection (Add, or a file of
// the collection's source made on first use) and owned by it; the collection
// outlives it.
class SiteFile {
 public:
  SiteFile(const SiteFile&) = delete;
  SiteFile& operator=(const SiteFile&) = delete;

  // The serve callback; empty means none.
  const ServeFunction& OnServe() const { return on_serve_; }
  void SetOnServe(ServeFunction method) { on_serve_ = std::move(method); }

  // The name under which the file is requested, e.g. "book/index.htm".
  // Changing it keeps the collection's lookup index up to date.
  const std::string& VirtualName() const { return virtual_name_; }
  void SetVirtualName(std::string name);

  // The last component of the disk file the stored data came from.
  const std::string& FileName() const { return file_name_; }
  // Setting a non-empty value V records the part of V after its last "\" or
  // ":" ("/" is not a delimiter here: "a/b.htm" stays "a/b.htm"). Unless the
  // owning site is loading its persisted form, and V names an existing
  // regular file, that whole file becomes the stored data, and an empty
  // VirtualName becomes the new FileName. A V that names no file records the
  // name only. Setting "" clears the name and the stored data.
  // Throws QuireError when an existing file cannot be read or holds more
  // bytes than a stored size can count (2^31 - 1).
  void SetFileName(std::string_view value);

  // The stored bytes; empty when the site file has no stored data.
  const std::string& StoredData() const { return stored_data_; }
  // The number of stored bytes; 0 means no stored data.
  std::int32_t StoredSize() const { return static_cast<std::int32_t>(stored_data_.size()); }
  bool HasStoredData() const { return !stored_data_.empty(); }

  // Replaces the stored data by a zero-filled block of the stream's size and
  // reads the stream from its position into it (callers pass streams at their
  // start). Throws QuireError when the stream holds more than 2^31 - 1 bytes.
  void LoadFromStream(MemoryStream& stream);
  // Writes the stored bytes at the stream's position; nothing without data.
  void SaveToStream(MemoryStream& stream) const;

  // Copies FileName (without loading any disk file) and the stored bytes of
  // `source`; VirtualName and OnServe stay as they are.
  void Assign(const SiteFile& source);

  // The raw-bytes "Data" property of the persisted form: written only when
  // the site file has stored data and, when the form is written relative to
  // an ancestor form, the ancestor has no site file in this one's place
  // (`ancestor` null); reading it replaces the stored data.
  bool ShouldWriteData(const SiteFile* ancestor = nullptr) const {
    return HasStoredData() && ancestor == nullptr;
  }
  std::string WriteData() const { return stored_data_; }
  void ReadData(std::string_view payload);

  // The collection that owns this file, and the file's index in it.
  SiteFileList& Collection() const { return *collection_; }
  std::size_t Index() const { return index_; }

 private:
  friend class SiteFileList;
  SiteFile(SiteFileList& collection, std::size_t index) : collection_(&collection), index_(index) {}

  ServeFunction on_serve_;
  std::string virtual_name_;
  std::string file_name_;
  std::string stored_data_;
  SiteFileList* collection_;
  std::size_t index_;
};

// The ordered collection of a site's files. Items keep insertion order and are
// never removed one by one. The collection may start with a source's files
// (SetSource), which are made on first use; every answer (Count, Item, Find)
// is the same as if they had all been added up front. Not thread-safe, not
// even for lookups alone: a lookup may make the file it finds.
class SiteFileList {
 public:
  // `owner` is the site that creates the collection and outlives it.
  explicit SiteFileList(VirtualSite& owner) : owner_(&owner) {}
  SiteFileList(const SiteFileList&) = delete;
  SiteFileList& operator=(const SiteFileList&) = delete;

  VirtualSite& Owner() const { return *owner_; }

  // Replaces every item by the files of `source` (null: by none). They come
  // first, at indexes 0 to source->Count() - 1, and are made only when first
  // reached; Add appends after them. The collection owns the source.
  void SetSource(std::unique_ptr<SiteFileSource> source);
  // Appends a new, empty site file and returns it; the reference stays valid
  // until the collection is cleared or destroyed.
  SiteFile& Add();
  std::size_t Count() const { return source_count_ + added_.size(); }
  // Makes room for `count` items in all, so that filling a large site does
  // not grow the collection and its name index step by step.
  void Reserve(std::size_t count) {
    const std::size_t to_add = count > source_count_ ? count - source_count_ : 0;
    added_.reserve(to_add);
    index_.reserve(to_add);
  }
  // Precondition: index < Count(). Makes a source's file on first use; the
  // reference stays valid until the collection is cleared or destroyed.
  SiteFile& Item(std::size_t index) const;

  // Removes every item and the source.
  void Clear();
  // Replaces the items by new ones assigned item by item from `source`
  // (SiteFile::Assign: names and stored bytes, not VirtualName or
  // OnServe).
  void Assign(const SiteFileList& source);

  // The first item, in collection order, whose VirtualName equals `path`
  // ignoring ASCII letter case; null when none does. A hash lookup (and the
  // source's own lookup), not a scan of the collection.
  SiteFile* Find(std::string_view path) const;

 private:
  friend class SiteFile;
  // Whether the item at `index` named `name` belongs in index_: every added
  // item does; a source's file only while its name differs from the one the
  // source gives it (the source's lookup finds it otherwise).
  bool InNameIndex(std::size_t index, std::string_view name) const;
  // The source's file `index`, or null while it has not been made.
  SiteFile* MadeSourceFile(std::size_t index) const;
  void AddToIndex(std::string key, std::size_t index);
  void RemoveFromIndex(const std::string& key, std::size_t index);
  void Rename(const SiteFile& file, const std::string& old_name, const std::string& new_name);

  // The items that share one lower-cased VirtualName.
  struct NameBucket {
    std::size_t first;  // the lowest index: the lookup's answer
    std::size_t count;
  };

  VirtualSite* owner_;
  std::unique_ptr<SiteFileSource> source_;
  std::size_t source_count_ = 0;
  // The source's files made so far, by index. Ordered, so that the next item
  // of a name can be found after a rename.
  mutable std::map<std::size_t, std::unique_ptr<SiteFile>> made_;
  // The items Add appended, at indexes source_count_ and up.
  std::vector<std::unique_ptr<SiteFile>> added_;
  // Lower-cased VirtualName -> the items that carry it, for the items
  // InNameIndex names.
  std::unordered_map<std::string, NameBucket> index_;
};

// A named list of site files. Not copyable or movable: its collection and the
// process-wide CurrentVirtualSite refer to it by address.
class VirtualSite {
 public:
  VirtualSite() : web_site_files_(*this) {}
  // Clears CurrentVirtualSite when it refers to this site, so that a request
  // arriving later is answered "not found" instead of reading a dead site.
  ~VirtualSite();
  VirtualSite(const VirtualSite&) = delete;
  VirtualSite& operator=(const VirtualSite&) = delete;

  SiteFileList& WebSiteFiles() { return web_site_files_; }
  const SiteFileList& WebSiteFiles() const { return web_site_files_; }
  // Copies `files` into the owned collection (see SiteFileList::Assign); the
  // collection object itself is never replaced.
  void SetWebSiteFiles(const SiteFileList& files) { web_site_files_.Assign(files); }

  // While the site is loading its persisted form, setting a site file's
  // FileName records the name only; the bytes come from the "Data" property.
  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  void EndLoading() { loading_ = false; }

 private:
  SiteFileList web_site_files_;
  bool loading_ = false;
};

// The site the "eapp" protocol serves; null until a browser sets it. Not
// owned: the site must outlive every request (a site clears it when it is
// destroyed while current). Used on the user-interface thread only.
VirtualSite* CurrentVirtualSite();
void SetCurrentVirtualSite(VirtualSite* site);

// The first site file of `site` whose VirtualName equals `path` ignoring ASCII
// letter case; null when there is none or `site` is null. No other
// normalisation: "/" and "\" differ, nothing is trimmed or decoded.
SiteFile* FindSiteFile(const VirtualSite* site, std::string_view path);

}  // namespace quire
