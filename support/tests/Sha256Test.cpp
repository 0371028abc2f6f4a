/*
 * Compares Sha256Hex, the lowercase hex of the 32-byte digest, with fixed digests for inputs sized
 * around SHA-256's 64-byte blocks. Padding adds a 0x80 byte and an 8-byte length, so 55 bytes is
 * the longest tail that fits one block (55 + 1 + 8 = 64), and 56 bytes need a second block. An
 * input of 64 bytes fills a block and is padded in one more.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/Sha256.h"

namespace quire {
namespace {

TEST(Sha256Test, KnownDigests) {
  struct Case {
    const char* why;
    std::string input;
    const char* digest;
  };
  const Case kCases[] = {
      {"empty input: padding only", "",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"one short block", "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"56 bytes: the length no longer fits, padding takes a second block",
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"55 bytes: the largest tail padded in one block", std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"64 bytes: a whole block, then a padding block", std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"many blocks", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The million-byte row runs the block loop thousands of times, so it checks that state carries
  // across blocks.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(Sha256Hex(row.input), row.digest);
  }
}

}  // namespace
}  // namespace quire
