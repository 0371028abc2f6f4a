// The "eapp" protocol handler: serves eapp://<site file name>[?query] out of
// CurrentVirtualSite. The browser side creates one EappProtocol per
// request (through the class factory), calls Start, lets it deliver on its own
// thread through Switch and Continue, pulls the bytes with Read and ends with
// Terminate. Each response is produced completely in memory and reported in
// one piece: content type, all data at once, then the result.
//
// Nothing here blocks, takes locks or runs on more than one thread: every
// call must come from the thread that serves the browser (the user-interface
// thread). CurrentVirtualSite and LastServedMimeType are shared by all
// requests, so two productions must never overlap.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "site/ComTypes.h"
#include "site/MimeTypes.h"

namespace quire {

// The protocol calls of a pluggable protocol, as the browser side makes them.
class IInternetProtocol : public IUnknown {
 public:
  virtual HRESULT Start(const std::string& url, IInternetProtocolSink* sink,
                        IInternetBindInfo* bind_info, DWORD grfPI, std::uintptr_t reserved) = 0;
  virtual HRESULT Continue(const PROTOCOLDATA& data) = 0;
  virtual HRESULT Abort(HRESULT reason, DWORD options) = 0;
  virtual HRESULT Terminate(DWORD options) = 0;
  virtual HRESULT Suspend() = 0;
  virtual HRESULT Resume() = 0;
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Seek(std::int64_t move, StreamOrigin origin, std::uint64_t* new_position) = 0;
  virtual HRESULT LockRequest(DWORD options) = 0;
  virtual HRESULT UnlockRequest() = 0;

 protected:
  ~IInternetProtocol() = default;
};

// Whether an object reports errors through the platform's error objects.
class ISupportErrorInfo : public IUnknown {
 public:
  // S_OK for an interface the object implements, S_FALSE otherwise.
  virtual HRESULT InterfaceSupportsErrorInfo(const GUID& iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

// Creates the response stream of a request; a seam so that tests can make it
// fail. The default is CreateStreamOnHGlobal.
using ResponseStreamFactory = std::function<HRESULT(ComPtr<IStream>& stream)>;

// The request-independent part of the handler: the protocol calls, the
// delivery of a produced response and the reading of it. Derived classes
// parse the URL and produce the content.
class EappProtocolBase : public IInternetProtocol, public ISupportErrorInfo {
 public:
  EappProtocolBase(const EappProtocolBase&) = delete;
  EappProtocolBase& operator=(const EappProtocolBase&) = delete;

  // IUnknown. The object answers IUnknown, IInternetProtocol and
  // ISupportErrorInfo, not IInternetProtocolRoot.
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // ISupportErrorInfo.
  HRESULT InterfaceSupportsErrorInfo(const GUID& iid) override;

  // IInternetProtocol. The pointers handed to Start are borrowed: the object
  // takes its own references to the sink and the bind info and drops them in
  // Terminate.
  //
  // Start: E_INVALIDARG without a sink; S_FALSE (nothing reported) when the
  // URL cannot be split; with PI_FORCE_ASYNC in `grfPI` the response is
  // delivered at once and its result returned; otherwise the sink's Switch
  // gets {PI_FORCE_ASYNC, 1, null, 0} and Start returns E_PENDING. A null
  // bind info is allowed (the bind record is then left empty).
  HRESULT Start(const std::string& url, IInternetProtocolSink* sink, IInternetBindInfo* bind_info,
                DWORD grfPI, std::uintptr_t reserved) override;
  // Delivers the response for dwState 1; E_FAIL for any other state (nothing
  // changes).
  HRESULT Continue(const PROTOCOLDATA& data) override;
  // A success `reason` becomes E_ABORT; the sink, if held, gets
  // ReportResult(reason, 0, no text). Returns S_OK.
  HRESULT Abort(HRESULT reason, DWORD options) override;
  // Drops the response stream, the sink and the bind info, then releases the
  // bind record. Counters and flags stay. Returns S_OK.
  HRESULT Terminate(DWORD options) override;
  HRESULT Suspend() override { return E_NOTIMPL; }
  HRESULT Resume() override { return E_NOTIMPL; }
  // Hands out up to `count` bytes of the response. S_OK while bytes remain
  // (or the stream failed); S_FALSE from the call that hands out the last
  // byte on, with nothing read; E_PENDING when all bytes are out but the data
  // has not been reported yet. Without a response stream (before delivery or
  // after Terminate) nothing is read and the result is E_PENDING before the
  // data was reported and S_FALSE afterwards.
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Seek(std::int64_t, StreamOrigin, std::uint64_t*) override { return E_NOTIMPL; }
  HRESULT LockRequest(DWORD) override { return S_OK; }
  HRESULT UnlockRequest() override { return S_OK; }

  // Replaces how the response stream is created (before Start).
  void SetResponseStreamFactory(ResponseStreamFactory factory) {
    stream_factory_ = std::move(factory);
  }

  // State, for the browser side and tests.
  ULONG ReferenceCount() const { return references_.Value(); }
  DWORD ProtocolFlags() const { return protocol_flags_; }
  DWORD BindFlags() const { return bind_flags_; }
  const BINDINFO& BindInfoRecord() const { return bind_record_; }
  bool DataReady() const { return data_ready_; }
  bool EndDelivered() const { return end_delivered_; }
  std::uint32_t DeliveredCount() const { return delivered_count_; }
  std::uint32_t TotalSize() const { return total_size_; }

 protected:
  EappProtocolBase();
  virtual ~EappProtocolBase();

  // Takes the request apart; a failure code makes Start return S_FALSE.
  virtual HRESULT SplitRequestUrl(const std::string& url) = 0;
  // Writes the response into ResponseStream() and sets LastServedMimeType;
  // `size` receives the number of bytes written. May throw: the delivery step
  // turns an exception into a failed request.
  virtual HRESULT ProduceContent(std::uint32_t& size) = 0;

  IStream* ResponseStream() const { return response_stream_.Get(); }

 private:
  HRESULT Deliver();

  RefCount references_;
  ComPtr<IInternetProtocolSink> sink_;
  ComPtr<IInternetBindInfo> bind_info_;
  DWORD bind_flags_ = 0;
  BINDINFO bind_record_;
  DWORD protocol_flags_ = 0;
  bool data_ready_ = false;
  bool end_delivered_ = false;
  std::uint32_t delivered_count_ = 0;
  std::uint32_t total_size_ = 0;
  ComPtr<IStream> response_stream_;
  ResponseStreamFactory stream_factory_;
};

// The response to a request for a name no site file has (29 bytes), or whose
// serve callback wrote nothing.
inline constexpr std::string_view kObjectNotFoundText = "Object could not be found ...";
// The response for a site file with neither a serve callback nor stored data
// (25 bytes).
inline constexpr std::string_view kObjectEmptyText = "Object has empty size ...";
// The content type reported for those two answers.
inline constexpr std::string_view kObjectTextMimeType = "text/html";
// The longest content type reported to the sink; a longer one is reported as
// kDefaultMimeType.
inline constexpr std::size_t kMaximumReportedMimeTypeLength = 41;

// The handler the class factory creates: serves site files of
// CurrentVirtualSite by the path of the URL.
class EappProtocol : public EappProtocolBase {
 public:
  // `mime_database`: where a stored-data site file's type is looked up.
  explicit EappProtocol(MimeDatabaseFiles mime_database = SystemMimeDatabaseFiles());

  // The path and query of the last URL handed to Start.
  const std::string& RequestPath() const { return request_path_; }
  const std::string& RequestQuery() const { return request_query_; }

  // Decodes the URL's percent escapes (a URL whose result does not fit the
  // 2,048-character buffer is used undecoded), drops its first five
  // characters (the scheme and its colon), a leading "//" and one trailing
  // "/", and splits it at the first "?" into RequestPath and RequestQuery.
  // Never fails.
  HRESULT SplitRequestUrl(const std::string& url) override;

  // Finds the site file of RequestPath in CurrentVirtualSite and writes its
  // response. A path that is valid UTF-8 with non-ASCII characters and that
  // names no site file is looked up once more in Windows-1252 (the books'
  // code page); the serve callback then receives that form. Always S_OK.
  HRESULT ProduceContent(std::uint32_t& size) override;

 protected:
  ~EappProtocol() override = default;

 private:
  MimeDatabaseFiles mime_database_;
  std::string request_path_;
  std::string request_query_;
};

// The content type of the most recently produced response (process-wide).
std::string& LastServedMimeType();

// Registration data of the handler's class.
inline constexpr GUID CLSID_EAPProtocol = {
    0x5902C4EB, 0x8397, 0x4FF6, {0xB5, 0xD8, 0x74, 0x1A, 0x51, 0xD2, 0x65, 0x43}};
inline constexpr std::string_view kEapProtocolClassName = "EAPProtocol";
inline constexpr std::string_view kEapProtocolDescription = "Embedded Async Pluggable Protocol";
inline constexpr std::string_view kEapProtocolScheme = "eapp";
enum class ClassInstancing { kSingleInstance, kMultipleInstance };
enum class ThreadingModel { kSingle, kApartment, kFree, kBoth };
inline constexpr ClassInstancing kEapProtocolInstancing = ClassInstancing::kMultipleInstance;
inline constexpr ThreadingModel kEapProtocolThreadingModel = ThreadingModel::kApartment;

// Makes a new request object for every "eapp" request.
class IClassFactory : public IUnknown {
 public:
  // Aggregation (`outer` not null) is refused with CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The class factory of EappProtocol. One factory serves any number of
// requests.
class EappProtocolFactory : public IClassFactory {
 public:
  explicit EappProtocolFactory(MimeDatabaseFiles mime_database = SystemMimeDatabaseFiles())
      : mime_database_(std::move(mime_database)) {}

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) override;
  HRESULT LockServer(bool) override { return S_OK; }

  // A new request object with one reference.
  ComPtr<EappProtocol> CreateInstance() const;

 private:
  virtual ~EappProtocolFactory() = default;
  RefCount references_;
  MimeDatabaseFiles mime_database_;
};

}  // namespace quire
