// A book's file table as the files of its virtual site, made on first use
// instead of one site file per line when the book is opened.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "container/BookContainer.h"
#include "site/VirtualSite.h"

namespace quire {

// File i is file-table line i, named by the line's name (the text before its
// first "="), served by one callback for all. Names are views into the
// container's table; nothing is copied per line.
class BookFileSource final : public SiteFileSource {
 public:
  // `container` has read its settings, keeps its file table unchanged (no
  // further ReadSettings) and outlives the source.
  BookFileSource(const BookContainer& container, ServeFunction serve)
      : container_(container), serve_(std::move(serve)) {}

  std::size_t Count() const override { return container_.FileTableViews().size(); }
  std::string_view Name(std::size_t index) const override;
  // Walks the lines that the container's name index holds under `path` (its
  // letter pairs are a coarser match than ASCII case) in table order and
  // keeps the first at or after `from` whose name equals `path` ignoring
  // ASCII case only.
  std::optional<std::size_t> FindName(std::string_view path, std::size_t from) const override;
  const ServeFunction& ServeMethod() const override { return serve_; }

 private:
  const BookContainer& container_;
  ServeFunction serve_;
};

}  // namespace quire
