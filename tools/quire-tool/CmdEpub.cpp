// quire-tool epub BOOK OUT.epub: converts the book to an EPUB 3 file. OUT is
// replaced only when the whole conversion succeeded.
#include "export/EpubExport.h"
#include "tools/quire-tool/BookSupport.h"

namespace quire::tool {

int RunEpub(std::span<const std::string> args, CommandContext& context) {
  RequireArgumentCount(context.command, args, 2, 2);
  std::unique_ptr<ReaderCore> core = OpenReader(args[0]);
  // What the export leaves out or guesses, said as the tool says things.
  EpubExportOptions options;
  options.note = [&context](const std::string& note) {
    context.err << "quire-tool: " << note << "\n";
  };
  const Status status = ExportEpub(*core, args[1], options);
  if (!status.ok()) throw ToolError(status.message());
  return 0;
}

}  // namespace quire::tool
