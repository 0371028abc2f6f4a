// SHA-256 (FIPS 180-4), for fingerprints of decoded pictures in tools and
// tests. Not for anything secret.
//
// The digest is Debian's nettle (nettle-dev), not our own code: nettle's
// interface is three plain C calls on a context that lives on the stack,
// with nothing to allocate and no error to handle, where OpenSSL's EVP
// interface (libssl-dev) allocates a context that can fail and brings a far
// larger library for one digest.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quire {

std::array<std::uint8_t, 32> Sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace quire
