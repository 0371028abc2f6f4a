// Opening a book for quire-tool's commands: the container alone (info, ls,
// extract) or the whole reader core (cat, get, search).
#pragma once

#include <memory>
#include <string>

#include "container/BookContainer.h"
#include "reader/ReaderCore.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {

// The message of `status` with "<path>: " in front, unless the status is the
// failure to open the file (IsIoError), whose message names the path already.
inline std::string NamingBook(const std::string& path, const Status& status) {
  return status.IsIoError() ? status.message() : path + ": " + status.message();
}

// Opens the book at `path` and reads its settings area into `settings`;
// throws ToolError with the message, naming the path, when either fails.
inline std::unique_ptr<BookContainer> OpenBookContainer(
    const std::string& path, BookSettings& settings,
    BookContainer::FileTableCopy copy = BookContainer::FileTableCopy::kIntoSettings) {
  auto container = BookContainer::Open(path);
  if (!container.ok()) throw ToolError(NamingBook(path, container.status()));
  Status status = (*container)->ReadSettings(settings, copy);
  if (!status.ok()) throw ToolError(NamingBook(path, status));
  return std::move(container).value();
}

// Opens the book at `path` as the reader does; throws ToolError with the
// reader's message, naming the path, when it cannot.
inline std::unique_ptr<ReaderCore> OpenReader(const std::string& path) {
  auto core = ReaderCore::Open(path);
  if (!core.ok()) throw ToolError(NamingBook(path, core.status()));
  return std::move(core.value());
}

}  // namespace quire::tool
