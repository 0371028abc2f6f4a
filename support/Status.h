// Status and Result<T>: the one error type for everything that reads book
// bytes or other untrusted input. An error carries a complete, user-facing
// message that names what failed and where ("Book is damaged: record
// \"AboutText\" at offset 1234 needs 5000 bytes, 200 remain").
#pragma once

#include <cassert>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quire {

class Status {
 public:
  // What kind of failure a Status is, in the manner of LevelDB's status
  // codes: callers that must tell failures apart ask the kind, never the
  // message text.
  enum class Kind : unsigned char {
    kOk,
    kError,            // a failure of no particular kind
    kNotFound,         // a named thing (file, resource) is absent
    kCorruption,       // the bytes contradict their own format ("Book is damaged: ...")
    kNotAnExecutable,  // the file is no Windows executable at all
    kNotABook,         // an executable that carries no book
    kIoError,          // the operating system refused a read or write
    kInvalidArgument,  // the caller's request itself is wrong
  };

  // A success.
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(Kind::kError, std::move(message)); }
  static Status NotFound(std::string message) {
    return Status(Kind::kNotFound, std::move(message));
  }
  static Status Corruption(std::string message) {
    return Status(Kind::kCorruption, std::move(message));
  }
  static Status NotAnExecutable(std::string message) {
    return Status(Kind::kNotAnExecutable, std::move(message));
  }
  static Status NotABook(std::string message) {
    return Status(Kind::kNotABook, std::move(message));
  }
  static Status IoError(std::string message) { return Status(Kind::kIoError, std::move(message)); }
  static Status InvalidArgument(std::string message) {
    return Status(Kind::kInvalidArgument, std::move(message));
  }

  bool ok() const { return kind_ == Kind::kOk; }
  explicit operator bool() const { return ok(); }
  Kind kind() const { return kind_; }
  bool IsNotFound() const { return kind_ == Kind::kNotFound; }
  bool IsCorruption() const { return kind_ == Kind::kCorruption; }
  bool IsNotAnExecutable() const { return kind_ == Kind::kNotAnExecutable; }
  bool IsNotABook() const { return kind_ == Kind::kNotABook; }
  bool IsIoError() const { return kind_ == Kind::kIoError; }
  bool IsInvalidArgument() const { return kind_ == Kind::kInvalidArgument; }

  // The error's text; empty for a success.
  const std::string& message() const { return message_; }

  // The same failure with `prefix` in front of its message (a success stays
  // a success).
  Status Prefixed(std::string_view prefix) const {
    if (ok()) return *this;
    std::string text(prefix);
    text += message_;
    return Status(kind_, std::move(text));
  }
  // The same kind of failure with another message.
  Status WithMessage(std::string message) const {
    return ok() ? *this : Status(kind_, std::move(message));
  }

 private:
  Status(Kind kind, std::string message) : message_(std::move(message)), kind_(kind) {}
  std::string message_;
  Kind kind_ = Kind::kOk;
};

// Either a value or a failed Status.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}         // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {  // NOLINT: implicit by design
    assert(!status_.ok() && "a Result made from a Status must carry an error");
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }

  // Precondition: ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

// The exception form of an error, for the reader's own operations: what
// escapes an event handler is shown to the user as its message alone, and an
// error during start-up ends the program with its message.
class QuireError : public std::runtime_error {
 public:
  explicit QuireError(const std::string& message) : std::runtime_error(message) {}
  explicit QuireError(const Status& status) : std::runtime_error(status.message()) {}
};

// Throws QuireError when `status` failed.
inline void ThrowIfFailed(const Status& status) {
  if (!status.ok()) throw QuireError(status);
}

}  // namespace quire

// Returns the failed Status of `expression` (a Status) from the enclosing
// function, which returns Status or Result<T>.
#define QUIRE_TRY(expression)                      \
  do {                                             \
    ::quire::Status quire_status_ = (expression);  \
    if (!quire_status_.ok()) return quire_status_; \
  } while (false)

#define QUIRE_CONCAT_INNER_(a, b) a##b
#define QUIRE_CONCAT_(a, b) QUIRE_CONCAT_INNER_(a, b)

// QUIRE_ASSIGN_OR_RETURN(lhs, expression): evaluates `expression` (a
// Result<T>); on failure returns its Status from the enclosing function,
// otherwise moves the value into `lhs` (a declaration such as `auto x` or an
// existing variable).
#define QUIRE_ASSIGN_OR_RETURN(lhs, expression) \
  QUIRE_ASSIGN_OR_RETURN_IMPL_(QUIRE_CONCAT_(quire_result_, __LINE__), lhs, expression)
#define QUIRE_ASSIGN_OR_RETURN_IMPL_(result, lhs, expression) \
  auto result = (expression);                                 \
  if (!result.ok()) return result.status();                   \
  lhs = std::move(result).value()
