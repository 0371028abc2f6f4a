// Drives one "eapp" request through a protocol object the way the browser's
// URL machinery does on a single thread: Start without PI_FORCE_ASYNC, the
// Switch answered by Continue, Read until the end, Terminate. The browser
// binding and quire-tool use it; it records every sink call and Read result.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "site/ComTypes.h"
#include "site/EappProtocol.h"

namespace quire {

struct ProtocolExchange {
  HRESULT start_result = S_OK;
  std::optional<HRESULT> continue_result;  // when Start asked to switch
  // One line per sink call, in order: "Switch", "ReportProgress 22 <text>",
  // "ReportData 0x0c <progress> <max>", "ReportResult 0x<8 hex digits>".
  std::vector<std::string> sink_calls;
  // One line per Read: "Read <bytes> 0x<8 hex digits>".
  std::vector<std::string> reads;
  std::string mime_type;          // from ReportProgress 22; empty when none came
  std::string body;               // every byte Read handed out
  std::optional<HRESULT> result;  // from ReportResult

  // True when the protocol reported success. Start's own E_PENDING (the
  // request switched to Continue) is no failure.
  bool Succeeded() const { return result && *result == S_OK; }
};

// Runs the request for `url` (the URL as the engine gives it) on a new
// protocol object from `factory`, reading `read_size` bytes at a time.
// Reading stops at S_FALSE, at a failure, or when Read hands out nothing
// although more was announced, so it always ends.
ProtocolExchange RunProtocolRequest(EappProtocolFactory& factory, const std::string& url,
                                    std::size_t read_size = 64 * 1024);

// "0x" followed by the eight hex digits of a result code.
std::string HexResult(HRESULT result);

}  // namespace quire
