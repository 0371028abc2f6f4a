// The small slice of the component-object contract that the "eapp" protocol
// handler is written against: result codes, class and interface ids,
// reference counting with an owning smart pointer, the protocol sink and bind
// information the browser side hands in, and a memory stream object. Only
// what the handler uses exists here; texts are UTF-8 strings.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quire {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

constexpr bool Succeeded(HRESULT result) {
  return result >= 0;
}
constexpr bool Failed(HRESULT result) {
  return result < 0;
}

// Protocol flags of Start and of a PROTOCOLDATA record.
inline constexpr DWORD PI_FORCE_ASYNC = 0x4;
// Status code of ReportProgress announcing the verified content type.
inline constexpr ULONG BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE = 22;
// ReportData flags.
inline constexpr DWORD BSCF_DATAFULLYAVAILABLE = 0x4;
inline constexpr DWORD BSCF_LASTDATANOTIFICATION = 0x8;
// Canonicalisation flags.
inline constexpr DWORD ICU_DECODE = 0x10000000;
inline constexpr DWORD ICU_NO_ENCODE = 0x20000000;

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  friend bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
  }
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex.
std::string GuidToString(const GUID& guid);

inline constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr GUID IID_IInternetProtocolRoot = {
    0x79EAC9E3, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr GUID IID_IInternetProtocol = {
    0x79EAC9E4, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

// Reference counting. An object starts with a count of 0; whoever takes a
// reference calls AddRef, and the Release that brings the count to 0
// destroys the object.
class IUnknown {
 public:
  // On success stores an added reference in `object` and returns S_OK;
  // otherwise stores null and returns E_NOINTERFACE (E_POINTER for a null
  // `object`).
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// An owning reference to a reference-counted object: AddRef on copy,
// Release on destruction.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT: implicit like a pointer
  // Takes an added reference to `object` (may be null).
  explicit ComPtr(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <typename U>
  ComPtr(const ComPtr<U>& other) : ComPtr(other.Get()) {}  // NOLINT: upcast like a pointer
  ~ComPtr() { Reset(); }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  // Releases the reference held, if any.
  void Reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Creates a T on the heap and returns the first reference to it.
template <typename T, typename... Args>
ComPtr<T> MakeCom(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// The reference count of an object that implements IUnknown. Derived classes
// call these from their AddRef and Release.
class RefCount {
 public:
  ULONG Increment() { return ++count_; }
  ULONG Decrement() { return --count_; }
  ULONG Value() const { return count_; }

 private:
  std::atomic<ULONG> count_{0};
};

// The record a protocol hands to the sink's Switch and gets back in
// Continue. pData is never dereferenced here.
struct PROTOCOLDATA {
  DWORD grfFlags = 0;
  DWORD dwState = 0;
  void* pData = nullptr;
  ULONG cbData = 0;
};

// Size of the bind record in the 32-bit layout of the platform, set in its
// size field before GetBindInfo.
inline constexpr ULONG kBindInfoRecordSize = 84;

// The bind record: how the request is to be bound. Filled by GetBindInfo; the
// protocol consults none of it and gives it back with ReleaseBindInfo.
struct BINDINFO {
  ULONG cbSize = 0;
  std::string szExtraInfo;
  std::string stgmedData;  // the data medium of a POST, as bytes
  DWORD grfBindInfoF = 0;
  DWORD dwBindVerb = 0;
  std::string szCustomVerb;
  DWORD cbstgmedData = 0;
  DWORD dwOptions = 0;
  DWORD dwOptionsFlags = 0;
  DWORD dwCodePage = 0;
  GUID iid;
  ComPtr<IUnknown> pUnk;
  DWORD dwReserved = 0;
};

// Frees what the record holds (texts, data, the object reference) and zeroes
// its other fields; cbSize stays.
void ReleaseBindInfo(BINDINFO& info);

// What the browser side gives a protocol to tell it about the request.
class IInternetBindInfo : public IUnknown {
 public:
  // Fills the bind flags and the record; `info.cbSize` is set by the caller.
  virtual HRESULT GetBindInfo(DWORD& bind_flags, BINDINFO& info) = 0;

 protected:
  ~IInternetBindInfo() = default;
};

// What the browser side gives a protocol to receive progress and data.
// All calls may happen inside the protocol's Start or Continue.
class IInternetProtocolSink : public IUnknown {
 public:
  // Asks to have `data` handed back to the protocol's Continue on the
  // request's thread.
  virtual HRESULT Switch(const PROTOCOLDATA& data) = 0;
  virtual HRESULT ReportProgress(ULONG status_code, const std::string& status_text) = 0;
  virtual HRESULT ReportData(DWORD bscf, ULONG progress, ULONG progress_max) = 0;
  // `result_text` is absent for the null text of the platform call.
  virtual HRESULT ReportResult(HRESULT result, DWORD error,
                               const std::optional<std::string>& result_text) = 0;

 protected:
  ~IInternetProtocolSink() = default;
};

enum class StreamOrigin : DWORD { kSet = 0, kCurrent = 1, kEnd = 2 };

// A byte stream object.
class IStream : public IUnknown {
 public:
  // Reads up to `count` bytes into `buffer`; stores the number read in
  // `*read` when `read` is not null. Reading at the end reads 0 bytes and
  // still succeeds.
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
  // Moves the position; stores the new one in `*new_position` when not null.
  // A position before the start fails with E_INVALIDARG.
  virtual HRESULT Seek(std::int64_t move, StreamOrigin origin, std::uint64_t* new_position) = 0;
  // The number of bytes in the stream.
  virtual std::uint64_t Size() const = 0;

 protected:
  ~IStream() = default;
};

// Creates a stream over a growable memory block that the stream owns and
// frees on its final release, like the platform's stream on global memory
// created without a block of its own and with delete-on-release.
HRESULT CreateStreamOnHGlobal(ComPtr<IStream>& stream);

// The buffer size, in characters with the terminator, the protocol hands to
// InternetCanonicalizeUrlA.
inline constexpr std::size_t kCanonicalUrlBufferSize = 2048;

// Canonicalises `url` into a buffer of `buffer_size` characters (terminator
// included). With ICU_DECODE, every "%" followed by two hex digits becomes
// the byte it names (other "%" stay as they are); with ICU_NO_ENCODE nothing
// is escaped. No other flags are supported, and no other rewriting is done.
// Returns the text, or nothing when it does not fit into the buffer.
std::optional<std::string> InternetCanonicalizeUrlA(std::string_view url, DWORD flags,
                                                    std::size_t buffer_size);

}  // namespace quire
