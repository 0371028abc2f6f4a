// quire-tool get [--read-size N] BOOK URL: one request through the "eapp"
// protocol handler, set up as the reader sets it up. The body goes to
// standard output; every sink call and Read result, in order, to standard
// error.
#include <charconv>

#include "site/ProtocolDriver.h"
#include "site/VirtualSite.h"
#include "tools/quire-tool/BookSupport.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {

int RunGet(std::span<const std::string> args, CommandContext& context) {
  std::size_t read_size = 64 * 1024;
  if (args.size() >= 2 && args[0] == "--read-size") {
    const std::string& text = args[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read_size);
    if (error != std::errc() || end != text.data() + text.size() || read_size == 0 ||
        read_size > (1u << 30)) {
      throw ToolError("--read-size needs a number of bytes from 1 to 1073741824, not \"" + text +
                      "\"");
    }
    args = args.subspan(2);
  }
  RequireArgumentCount(context.command, args, 2, 2);
  std::unique_ptr<ReaderCore> core = OpenReader(args[0]);
  SetCurrentVirtualSite(&core->Site());
  const ComPtr<EappProtocolFactory> factory = MakeCom<EappProtocolFactory>();
  const ProtocolExchange exchange = RunProtocolRequest(*factory, args[1], read_size);
  SetCurrentVirtualSite(nullptr);

  context.out.write(exchange.body.data(), static_cast<std::streamsize>(exchange.body.size()));
  context.out.flush();
  for (const std::string& line : exchange.sink_calls) context.err << line << "\n";
  for (const std::string& line : exchange.reads) context.err << line << "\n";
  if (exchange.start_result < 0 && exchange.start_result != E_PENDING) {
    context.err << "Start " << HexResult(exchange.start_result) << "\n";
  }
  // The request ran: its outcome, failed or not, is in the trace.
  return 0;
}

}  // namespace quire::tool
