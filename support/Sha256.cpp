/*
 * Hashes the whole input with nettle in one pass, then renders the 32-byte digest as text by
 * appending each byte's two lower-case hexadecimal digits in order.
 */
#include "support/Sha256.h"

#include <nettle/sha2.h>

#include "support/Ascii.h"

namespace quire {

std::array<std::uint8_t, 32> Sha256(std::string_view bytes) {
  static_assert(SHA256_DIGEST_SIZE == 32);
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::array<std::uint8_t, 32> digest{};
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

std::string Sha256Hex(std::string_view bytes) {
  std::string hex;
  for (const std::uint8_t byte : Sha256(bytes)) AppendHexByte(hex, byte, HexCase::kLower);
  return hex;
}

}  // namespace quire
