/*
 * Runs one request against a protocol object from a factory and records everything that happens. A
 * stack-owned DriverSink serves as both the sink and the bind info, logging every callback into
 * the ProtocolExchange and keeping the Switch data. RunProtocolRequest calls Start and answers a
 * pending switch with Continue. It reads the body in fixed-size chunks only after ReportResult has
 * reported S_OK, and always ends with Terminate.
 */
#include "site/ProtocolDriver.h"

#include <cstdio>
#include <vector>

namespace quire {
namespace {

// The sink and bind info of one request; owned by the driver's stack frame,
// so their reference counts are watched, never used to free them.
class DriverSink final : public IInternetProtocolSink, public IInternetBindInfo {
 public:
  explicit DriverSink(ProtocolExchange& exchange) : exchange_(exchange) {}

  // No interface is handed out; the out pointer is cleared first, so the caller never sees a stale
  // value.
  HRESULT QueryInterface(const GUID&, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }

  // No bind flags are requested, and the BINDINFO is left untouched.
  HRESULT GetBindInfo(DWORD& bind_flags, BINDINFO&) override {
    bind_flags = 0;
    return S_OK;
  }

  HRESULT Switch(const PROTOCOLDATA& data) override {
    exchange_.sink_calls.push_back("Switch");
    // Only the latest data is kept; RunProtocolRequest passes it to Continue when Start returns
    // E_PENDING.
    switched_ = data;
    return S_OK;
  }
  HRESULT ReportProgress(ULONG status_code, const std::string& status_text) override {
    exchange_.sink_calls.push_back("ReportProgress " + std::to_string(status_code) + " " +
                                   status_text);
    // Only this status code fills mime_type, and a later report replaces an earlier one.
    if (status_code == BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE) exchange_.mime_type = status_text;
    return S_OK;
  }
  HRESULT ReportData(DWORD bscf, ULONG progress, ULONG progress_max) override {
    char flags[16];
    // bscf is printed as at least two hex digits; for example, 12 gives "0x0c".
    std::snprintf(flags, sizeof flags, "0x%02x", static_cast<unsigned>(bscf));
    exchange_.sink_calls.push_back("ReportData " + std::string(flags) + " " +
                                   std::to_string(progress) + " " + std::to_string(progress_max));
    return S_OK;
  }
  HRESULT ReportResult(HRESULT result, DWORD, const std::optional<std::string>&) override {
    exchange_.sink_calls.push_back("ReportResult " + HexResult(result));
    // Reading begins only if the result recorded here is S_OK.
    exchange_.result = result;
    return S_OK;
  }

  const std::optional<PROTOCOLDATA>& switched() const { return switched_; }

 private:
  ProtocolExchange& exchange_;
  ULONG references_ = 0;
  std::optional<PROTOCOLDATA> switched_;
};

}  // namespace

std::string HexResult(HRESULT result) {
  char text[16];
  // The cast makes a negative code print as its eight-digit bit pattern; 16 bytes hold "0x", eight
  // digits and the terminator, e.g. S_OK gives "0x00000000".
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(result));
  return text;
}

ProtocolExchange RunProtocolRequest(EappProtocolFactory& factory, const std::string& url,
                                    std::size_t read_size) {
  ProtocolExchange exchange;
  DriverSink sink(exchange);
  const ComPtr<EappProtocol> protocol = factory.CreateInstance();
  exchange.start_result = protocol->Start(url, &sink, &sink, 0, 0);
  // Continue runs only when Start answered E_PENDING and a Switch actually arrived; otherwise
  // continue_result stays empty.
  if (exchange.start_result == E_PENDING && sink.switched()) {
    exchange.continue_result = protocol->Continue(*sink.switched());
  }
  if (exchange.result && *exchange.result == S_OK) {
    // A read_size of zero becomes one byte, so Read always gets a buffer it can fill.
    std::vector<char> buffer(read_size == 0 ? 1 : read_size);
    for (;;) {
      ULONG read = 0;
      const HRESULT result =
          protocol->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
      exchange.reads.push_back("Read " + std::to_string(read) + " " + HexResult(result));
      // Bytes are appended before the stop test, so data handed out alongside S_FALSE or a failure
      // is kept.
      exchange.body.append(buffer.data(), read);
      // A protocol that announces more than it hands out must not keep us
      // reading nothing forever.
      if (result != S_OK || read == 0) break;
    }
  }
  // Reached on every path, including a failed Start or a run with no ReportResult.
  protocol->Terminate(0);
  return exchange;
}

}  // namespace quire
