// Feeds arbitrary URLs through a whole "eapp" request (Start, Continue, Read
// with small buffers, Terminate) against a small site whose files have
// ASCII, Windows-1252 and UTF-8 names, a callback that echoes its path and
// query, stored data and no data at all.
#include <cstddef>
#include <cstdint>
#include <string>

#include "site/EappProtocol.h"
#include "site/VirtualSite.h"

namespace {

using namespace quire;

class NullSink final : public IInternetProtocolSink {
 public:
  HRESULT QueryInterface(const GUID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Switch(const PROTOCOLDATA& data) override {
    switched = data;
    return S_OK;
  }
  HRESULT ReportProgress(ULONG, const std::string&) override { return S_OK; }
  HRESULT ReportData(DWORD, ULONG, ULONG) override { return S_OK; }
  HRESULT ReportResult(HRESULT, DWORD, const std::optional<std::string>&) override { return S_OK; }
  std::optional<PROTOCOLDATA> switched;
};

VirtualSite& FuzzSite() {
  static VirtualSite* site = [] {
    auto* made = new VirtualSite();
    const auto echo = [](const std::string& path, const std::string& query, std::string& type,
                         std::unique_ptr<MemoryStream>& content) {
      type = path.size() > 45 ? path : "text/html";
      content->Write(path + "?" + query);
    };
    const char* const kNames[] = {"book/index.htm", "book/caf\xE9.htm", "book/na\xC3\xAFve.htm",
                                  "book", ""};
    for (const char* name : kNames) {
      SiteFile& file = made->WebSiteFiles().Add();
      file.SetVirtualName(name);
      file.SetOnServe(echo);
    }
    made->WebSiteFiles().Add().SetVirtualName("book/empty.htm");
    SiteFile& stored = made->WebSiteFiles().Add();
    stored.SetVirtualName("book/stored.txt");
    stored.ReadData("stored bytes");
    return made;
  }();
  return *site;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  SetCurrentVirtualSite(&FuzzSite());
  // The first byte picks the delivery path and the read size.
  const DWORD flags = (data[0] & 1) ? PI_FORCE_ASYNC : 0;
  const ULONG read_size = static_cast<ULONG>(data[0] >> 1);
  const std::string url(reinterpret_cast<const char*>(data + 1), size - 1);

  // The type table of stored data reads nothing here.
  const ComPtr<EappProtocol> protocol = MakeCom<EappProtocol>(MimeDatabaseFiles{});
  NullSink sink;
  HRESULT result = protocol->Start(url, &sink, nullptr, flags, 0);
  if (result == E_PENDING && sink.switched) result = protocol->Continue(*sink.switched);
  std::string buffer(read_size, '\0');
  for (int i = 0; i < 4096; ++i) {
    ULONG read = 0;
    if (protocol->Read(buffer.data(), read_size, &read) != S_OK) break;
    if (read > read_size) __builtin_trap();
  }
  protocol->Terminate(0);
  return 0;
}
