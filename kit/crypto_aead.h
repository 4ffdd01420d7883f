#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kit/crypto_error.h"
#include "kit/wire_enums.h"

namespace tavlin {

// The 12-byte ChaCha20-Poly1305 nonce of a frame: 4 prefix bytes, then seq big-endian.
using CVNonce = std::array<uint8_t, 12>;

// A symmetric ChaCha20-Poly1305 key (the per-device session key).
//
// Copies are cheap and share one immutable record: the key bytes and two cipher contexts, one for
// sealing and one for opening, each keyed on first use and afterwards only given a new nonce.
// Any copy may seal and open on any thread at the same time as the others. Each context has its
// own lock, so opening never waits for sealing; a thread that finds the context it needs busy
// does not wait either, but keys a context of its own for that one operation (about 15 % dearer)
// and wipes it afterwards.
class CVSessionKey {
  public:
    static constexpr std::size_t byteCount = 32;
    static constexpr std::size_t tagLength = 16;

    // Any length is kept; sealing and opening with a key that is not 32 bytes fail as the
    // cipher does.
    explicit CVSessionKey(std::span<const uint8_t> bytes);

    std::span<const uint8_t> bytes() const;
    std::size_t size() const { return bytes().size(); }

    // Seals `plaintext` into `out` (exactly plaintext.size() + 16 bytes: ciphertext, then tag).
    // False on any failure of the cipher; `out` then holds nothing meaningful.
    bool sealInto(const CVNonce& nonce, std::span<const uint8_t> aad, std::span<const uint8_t> plaintext,
                  std::span<uint8_t> out) const;
    // Opens `sealed` (ciphertext, then the 16-byte tag) into `out` (exactly sealed.size() - 16
    // bytes). False for a short input, a tag that does not authenticate or any cipher failure;
    // `out` must then be discarded.
    bool openInto(const CVNonce& nonce, std::span<const uint8_t> aad, std::span<const uint8_t> sealed,
                  std::span<uint8_t> out) const;

    // Constant time over equal lengths.
    bool operator==(const CVSessionKey& other) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The nonce prefix of a direction: its raw value, "CVC2" or "CVS2" read big-endian.
constexpr uint32_t noncePrefix(CVPacketDirection direction) {
    return static_cast<uint32_t>(direction);
}

namespace CVCrypto {

// The 12-byte nonce: prefix big-endian, then seq big-endian. A 12-byte nonce is always
// accepted by the cipher, so this cannot fail.
CVNonce makeNonce(uint32_t prefix, uint64_t seq);

// Ciphertext followed by the 16-byte tag. Throws CVCryptoError::authenticationFailed when the
// cipher fails (a key that is not 32 bytes).
std::vector<uint8_t> seal(std::span<const uint8_t> plaintext, const CVSessionKey& key, uint32_t noncePrefix,
                          uint64_t seq, std::span<const uint8_t> aad);
std::vector<uint8_t> seal(std::span<const uint8_t> plaintext, const CVSessionKey& key,
                          CVPacketDirection direction, uint64_t seq, std::span<const uint8_t> aad);

// The plaintext of ciphertext-plus-tag. Throws CVCryptoError: invalidCiphertext for fewer
// than 16 bytes, authenticationFailed for anything that does not authenticate.
std::vector<uint8_t> open(std::span<const uint8_t> sealed, const CVSessionKey& key, uint32_t noncePrefix,
                          uint64_t seq, std::span<const uint8_t> aad);
std::vector<uint8_t> open(std::span<const uint8_t> sealed, const CVSessionKey& key,
                          CVPacketDirection direction, uint64_t seq, std::span<const uint8_t> aad);

}  // namespace CVCrypto

}  // namespace tavlin
