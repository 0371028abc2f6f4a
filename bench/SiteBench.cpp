// The per-request costs of the virtual site and content types: the site-file
// lookup in a large book, the built-in content-type lookup, and one whole
// "eapp" request through the protocol handler.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "site/EappProtocol.h"
#include "site/MimeTypes.h"
#include "site/VirtualSite.h"

namespace quire {
namespace {

std::string BookFileName(int index) {
  return "book/chapter" + std::to_string(index) + ".htm";
}

// A site of `count` files, named the way a book's file table names them.
void FillSite(VirtualSite& site, int count) {
  site.WebSiteFiles().Reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) site.WebSiteFiles().Add().SetVirtualName(BookFileName(i));
}

void BM_FindSiteFile(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  VirtualSite site;
  FillSite(site, count);
  // The last file and an upper-cased name: the worst case for a scan.
  const std::string wanted = "BOOK/CHAPTER" + std::to_string(count - 1) + ".HTM";
  for (auto _ : state) benchmark::DoNotOptimize(FindSiteFile(&site, wanted));
}
BENCHMARK(BM_FindSiteFile)->Arg(100)->Arg(100000);

void BM_FillSite(benchmark::State& state) {
  for (auto _ : state) {
    VirtualSite site;
    FillSite(site, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(site.WebSiteFiles().Count());
  }
}
BENCHMARK(BM_FillSite)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MimeTypeForName(benchmark::State& state) {
  // The last row of the table and a name that matches none.
  const std::vector<std::string> names = {"book/index.htm", "book/talk.ice", "book/photo.jpg"};
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(BuiltInMimeTypeOf(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_MimeTypeForName);

// A sink that only takes the calls.
class NullSink final : public IInternetProtocolSink {
 public:
  HRESULT QueryInterface(const GUID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Switch(const PROTOCOLDATA&) override { return S_OK; }
  HRESULT ReportProgress(ULONG, const std::string&) override { return S_OK; }
  HRESULT ReportData(DWORD, ULONG, ULONG) override { return S_OK; }
  HRESULT ReportResult(HRESULT, DWORD, const std::optional<std::string>&) override { return S_OK; }
};

void BM_EappRequest(benchmark::State& state) {
  const auto page_size = static_cast<std::size_t>(state.range(0));
  VirtualSite site;
  FillSite(site, 100000);
  const std::string page(page_size, 'x');
  site.WebSiteFiles().Item(99999).SetOnServe([&page](const std::string&, const std::string&,
                                                     std::string& type,
                                                     std::unique_ptr<MemoryStream>& content) {
    type = "text/html";
    content->Write(page);
  });
  SetCurrentVirtualSite(&site);
  const ComPtr<EappProtocolFactory> factory = MakeCom<EappProtocolFactory>();
  NullSink sink;
  std::string buffer(64 * 1024, '\0');
  for (auto _ : state) {
    ComPtr<EappProtocol> protocol = factory->CreateInstance();
    protocol->Start("eapp://book/chapter99999.htm?x=1", &sink, nullptr, PI_FORCE_ASYNC, 0);
    ULONG read = 0;
    while (protocol->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read) == S_OK) {
    }
    protocol->Terminate(0);
  }
  SetCurrentVirtualSite(nullptr);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page_size));
}
BENCHMARK(BM_EappRequest)->Arg(16 * 1024)->Arg(1024 * 1024);

// A request for a file whose extension the built-in list lacks (".svg"),
// whose type the system's content-type database gives: read once per run,
// not at every request.
void BM_EappRequestTypeFromDatabase(benchmark::State& state) {
  VirtualSite site;
  FillSite(site, 1000);
  SiteFile& picture = site.WebSiteFiles().Add();
  picture.SetVirtualName("book/picture.svg");
  picture.SetOnServe([](const std::string&, const std::string&, std::string& type,
                        std::unique_ptr<MemoryStream>& content) {
    type = std::string(kDefaultMimeType);
    content->Write("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  });
  SetCurrentVirtualSite(&site);
  const ComPtr<EappProtocolFactory> factory = MakeCom<EappProtocolFactory>();
  NullSink sink;
  std::string buffer(4096, '\0');
  for (auto _ : state) {
    ComPtr<EappProtocol> protocol = factory->CreateInstance();
    protocol->Start("eapp://book/picture.svg", &sink, nullptr, PI_FORCE_ASYNC, 0);
    ULONG read = 0;
    while (protocol->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read) == S_OK) {
    }
    protocol->Terminate(0);
  }
  SetCurrentVirtualSite(nullptr);
}
BENCHMARK(BM_EappRequestTypeFromDatabase);

// What each such request cost while the database was read at every request
// (a table made, filled and asked), for comparison.
void BM_ContentTypeDatabaseReadAgain(benchmark::State& state) {
  for (auto _ : state) {
    MimeTable table(MimeTableFill::kFillNow, SystemMimeDatabaseFiles());
    benchmark::DoNotOptimize(table.MimeTypeOf("book/picture.svg"));
  }
}
BENCHMARK(BM_ContentTypeDatabaseReadAgain);

}  // namespace
}  // namespace quire
