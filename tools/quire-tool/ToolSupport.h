// Helpers shared by quire-tool's commands.
#pragma once

#include <memory>
#include <string>

#include "reader/ReaderCore.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {

// Opens the book at `path` as the reader does; throws ToolError with the
// reader's message when it cannot.
inline std::unique_ptr<ReaderCore> OpenReader(const std::string& path) {
  auto core = ReaderCore::Open(path);
  if (!core.ok()) throw ToolError(path + ": " + core.status().message());
  return std::move(core.value());
}

}  // namespace quire::tool
