#include "kit/crypto_error.h"

namespace tavlin {

const char* CVCryptoError::what() const noexcept {
    switch (kind_) {
        case Case::invalidSecret:
            return "Invalid device secret (expected 32-byte base64).";
        case Case::invalidCiphertext:
            return "Ciphertext is malformed or shorter than 16-byte authentication tag.";
        case Case::invalidNonce:
            return "Failed to construct 12-byte ChaCha20-Poly1305 nonce.";
        case Case::authenticationFailed:
            return "ChaCha20-Poly1305 authentication or decryption failed.";
        case Case::invalidSignature:
            return "Control-plane HMAC signature is invalid.";
    }
    return "";
}

}  // namespace tavlin
