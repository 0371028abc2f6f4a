// Opening a book for the container commands (info, ls, cat --stored,
// extract): the container with its settings area read.
#pragma once

#include <memory>
#include <string>

#include "container/BookContainer.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {

// `message` with "<path>: " in front, unless it names the path already (as
// the messages for a missing or unreadable file do).
inline std::string NamingBook(const std::string& path, const std::string& message) {
  return message.find("\"" + path + "\"") != std::string::npos ? message : path + ": " + message;
}

// Opens the book at `path` and reads its settings area into `settings`;
// throws ToolError with the message, naming the path, when either fails.
inline std::unique_ptr<BookContainer> OpenBookContainer(
    const std::string& path, BookSettings& settings,
    BookContainer::FileTableCopy copy = BookContainer::FileTableCopy::kIntoSettings) {
  auto container = BookContainer::Open(path);
  if (!container.ok()) throw ToolError(NamingBook(path, container.status().message()));
  Status status = (*container)->ReadSettings(settings, copy);
  if (!status.ok()) throw ToolError(NamingBook(path, status.message()));
  return std::move(container).value();
}

}  // namespace quire::tool
