/*
 * Tests Status and Result. Each factory gives a failed status of its own kind, and Prefixed and
 * WithMessage change only the message. The QUIRE_TRY and QUIRE_ASSIGN_OR_RETURN macros return a
 * failure from the enclosing function unchanged.
 */
#include <gtest/gtest.h>

#include <memory>

#include "support/Status.h"

namespace quire {
namespace {

Status FailWhen(bool fail) {
  return fail ? Status::Corruption("broken") : Status::Ok();
}

// Both a Status and a value convert to Result, so a failure and a move-only success are returned
// the same way.
Result<std::unique_ptr<int>> MakeNumber(bool fail) {
  if (fail) return Status::NotFound("no number");
  return std::make_unique<int>(7);
}

// Each early return keeps the failure's kind and message; the assign form
// moves a move-only value out.
Status Chain(bool fail_first, bool fail_second, int& seen) {
  QUIRE_TRY(FailWhen(fail_first));
  QUIRE_ASSIGN_OR_RETURN(auto number, MakeNumber(fail_second));
  // Reached only when both calls succeed, so seen stays 0 after either failure.
  seen = *number;
  return Status::Ok();
}

Result<int> ChainResult(bool fail) {
  std::unique_ptr<int> number;
  // The assign form also works on a variable declared earlier. On success number owns the 7, so
  // the function returns 8.
  QUIRE_ASSIGN_OR_RETURN(number, MakeNumber(fail));
  return *number + 1;
}

TEST(StatusTest, TryAndAssignReturnTheFailureUnchanged) {
  int seen = 0;
  Status first = Chain(true, false, seen);
  EXPECT_TRUE(first.IsCorruption());
  EXPECT_EQ(first.message(), "broken");
  Status second = Chain(false, true, seen);
  EXPECT_TRUE(second.IsNotFound());
  EXPECT_EQ(second.message(), "no number");
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(Chain(false, false, seen).ok());
  EXPECT_EQ(seen, 7);

  EXPECT_TRUE(ChainResult(true).status().IsNotFound());
  EXPECT_EQ(ChainResult(false).value(), 8);
}

TEST(StatusTest, KindsAreDistinctAndSurviveRewording) {
  struct Case {
    Status status;
    Status::Kind kind;
  };
  const Case kCases[] = {
      {Status::Error("e"), Status::Kind::kError},
      {Status::NotFound("e"), Status::Kind::kNotFound},
      {Status::Corruption("e"), Status::Kind::kCorruption},
      {Status::NotAnExecutable("e"), Status::Kind::kNotAnExecutable},
      {Status::NotABook("e"), Status::Kind::kNotABook},
      {Status::IoError("e"), Status::Kind::kIoError},
      {Status::InvalidArgument("e"), Status::Kind::kInvalidArgument},
  };
  for (const Case& row : kCases) {
    EXPECT_FALSE(row.status.ok());
    EXPECT_EQ(row.status.kind(), row.kind);
    const Status prefixed = row.status.Prefixed("book.exe: ");
    EXPECT_EQ(prefixed.kind(), row.kind);
    EXPECT_EQ(prefixed.message(), "book.exe: e");
    EXPECT_EQ(row.status.WithMessage("other").kind(), row.kind);
  }
  // Prefixed on an Ok status stays Ok and adds no message.
  EXPECT_TRUE(Status::Ok().Prefixed("x").ok());
  EXPECT_EQ(Status::Ok().Prefixed("x").message(), "");
}

}  // namespace
}  // namespace quire
