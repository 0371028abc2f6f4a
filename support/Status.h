// Status and Result<T>: the one error type for everything that reads book
// bytes or other untrusted input. An error carries a complete, user-facing
// message that names what failed and where ("Book is damaged: record
// \"AboutText\" at offset 1234 needs 5000 bytes, 200 remain").
#pragma once

#include <cassert>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quire {

class Status {
 public:
  // A success.
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message), true); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // The error's text; empty for a success.
  const std::string& message() const { return message_; }

 private:
  Status(std::string message, bool failed) : message_(std::move(message)), failed_(failed) {}
  std::string message_;
  bool failed_ = false;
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
