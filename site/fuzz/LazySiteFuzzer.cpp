// Differential target: a site whose files come from a source (made on first
// use) against the same files added one by one, under any sequence of
// renames, additions and lookups. Names are short strings over "a", "A",
// "\xE9" and "\xC9" and "/", so that names equal but for ASCII case, equal
// only in the code page's letter pairs, and exact duplicates are common. Any
// difference in Count, a lookup's answer or an item's name stops the run.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/VirtualSite.h"
#include "support/Ascii.h"
#include "support/Windows1252.h"

namespace {

using namespace quire;

class NameListSource final : public SiteFileSource {
 public:
  explicit NameListSource(std::vector<std::string> names) : names_(std::move(names)) {}
  std::size_t Count() const override { return names_.size(); }
  std::string_view Name(std::size_t index) const override { return names_[index]; }
  std::optional<std::size_t> FindName(std::string_view path, std::size_t from) const override {
    for (std::size_t index = from; index < names_.size(); ++index) {
      if (EqualsIgnoringAsciiCase(names_[index], path)) return index;
    }
    return std::nullopt;
  }
  const ServeFunction& ServeMethod() const override { return serve_; }

 private:
  std::vector<std::string> names_;
  ServeFunction serve_;
};

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  // A name of 0 to 3 characters.
  std::string Name() {
    static constexpr char kAlphabet[] = {'a', 'A', '\xE9', '\xC9', '/'};
    const std::uint8_t shape = Next();
    std::string name;
    for (int i = 0; i < shape % 4; ++i) name += kAlphabet[Next() % sizeof kAlphabet];
    return name;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

long FoundIndex(const VirtualSite& site, const std::string& path) {
  const SiteFile* found = FindSiteFile(&site, path);
  return found == nullptr ? -1 : static_cast<long>(found->Index());
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  std::vector<std::string> names(bytes.Next() % 16);
  for (std::string& name : names) name = bytes.Name();

  VirtualSite eager, lazy;
  for (const std::string& name : names) eager.WebSiteFiles().Add().SetVirtualName(name);
  lazy.WebSiteFiles().SetSource(std::make_unique<NameListSource>(names));

  std::vector<std::string> asked;
  while (!bytes.Empty()) {
    const std::uint8_t step = bytes.Next();
    const std::size_t count = eager.WebSiteFiles().Count();
    switch (step % 3) {
      case 0: {  // rename
        if (count == 0) break;
        const std::size_t index = bytes.Next() % count;
        const std::string name = bytes.Name();
        eager.WebSiteFiles().Item(index).SetVirtualName(name);
        lazy.WebSiteFiles().Item(index).SetVirtualName(name);
        break;
      }
      case 1: {  // add
        const std::string name = bytes.Name();
        eager.WebSiteFiles().Add().SetVirtualName(name);
        lazy.WebSiteFiles().Add().SetVirtualName(name);
        break;
      }
      default: {  // look up, which may make a source's file
        const std::string path = bytes.Name();
        Check(FoundIndex(lazy, path) == FoundIndex(eager, path));
        asked.push_back(path);
        break;
      }
    }
  }

  Check(lazy.WebSiteFiles().Count() == eager.WebSiteFiles().Count());
  for (const std::string& name : names) Check(FoundIndex(lazy, name) == FoundIndex(eager, name));
  for (const std::string& path : asked) Check(FoundIndex(lazy, path) == FoundIndex(eager, path));
  for (std::size_t index = 0; index < eager.WebSiteFiles().Count(); ++index) {
    const SiteFile& made = lazy.WebSiteFiles().Item(index);
    Check(made.VirtualName() == eager.WebSiteFiles().Item(index).VirtualName());
    Check(FoundIndex(lazy, made.VirtualName()) == FoundIndex(eager, made.VirtualName()));
  }
  return 0;
}
