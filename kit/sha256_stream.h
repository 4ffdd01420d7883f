#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kit/crypto.h"

namespace tavlin::CVCrypto {

// SHA-256 over bytes that arrive piece by piece, so a large body is hashed as it is written without
// being held whole.
class SHA256Stream {
  public:
    SHA256Stream();
    ~SHA256Stream();
    SHA256Stream(SHA256Stream&&) noexcept;
    SHA256Stream& operator=(SHA256Stream&&) noexcept;

    void update(std::span<const uint8_t> bytes);
    // The digest of everything fed so far; the stream starts again empty afterwards.
    Digest finish();
    // The same as 64 lower-case hexadecimal digits.
    std::string finishHex();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace tavlin::CVCrypto
