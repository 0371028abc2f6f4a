// Opening a book for the container commands (info, ls, cat --stored,
// extract): the container with its settings area read.
#pragma once

#include <memory>
#include <string>

#include "container/BookContainer.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {

// Opens the book at `path` and reads its settings area into `settings`;
// throws ToolError "<path>: <message>" when either fails.
inline std::unique_ptr<BookContainer> OpenBookContainer(const std::string& path,
                                                        BookSettings& settings) {
  auto container = BookContainer::Open(path);
  if (!container.ok()) throw ToolError(container.status().message());
  Status status = (*container)->ReadSettings(settings);
  if (!status.ok()) throw ToolError(path + ": " + status.message());
  return std::move(container).value();
}

}  // namespace quire::tool
