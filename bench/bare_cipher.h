// The least any opener of a frame has to do, as the baseline of the frame and UDP benchmarks: one
// ChaCha20-Poly1305 context keyed once, only the nonce reset per frame.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "kit/crypto.h"

namespace bench_support {

class BareCipher {
  public:
    BareCipher(std::span<const uint8_t> key, const tavlin::CVNonce& nonce, bool encrypting)
        : cipher_(EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr)), ctx_(EVP_CIPHER_CTX_new()) {
        if (encrypting) {
            EVP_EncryptInit_ex2(ctx_, cipher_, key.data(), nonce.data(), nullptr);
        } else {
            EVP_DecryptInit_ex2(ctx_, cipher_, key.data(), nonce.data(), nullptr);
        }
    }
    ~BareCipher() {
        EVP_CIPHER_CTX_free(ctx_);
        EVP_CIPHER_free(cipher_);
    }
    BareCipher(const BareCipher&) = delete;
    BareCipher& operator=(const BareCipher&) = delete;

    EVP_CIPHER_CTX* context() const { return ctx_; }

    // Opens a frame (19-byte header as additional data, then ciphertext and tag) into `plain`,
    // which holds at least the ciphertext's length. False when the tag does not authenticate.
    bool openFrame(const tavlin::CVNonce& nonce, std::span<const uint8_t> frame, uint8_t* plain) const {
        constexpr std::size_t header = 19, tagLength = 16;
        const std::size_t n = frame.size() - header - tagLength;
        uint8_t tag[tagLength];
        int len = 0;
        EVP_DecryptInit_ex2(ctx_, nullptr, nullptr, nonce.data(), nullptr);
        EVP_DecryptUpdate(ctx_, nullptr, &len, frame.data(), header);
        EVP_DecryptUpdate(ctx_, plain, &len, frame.data() + header, static_cast<int>(n));
        std::copy(frame.end() - tagLength, frame.end(), tag);
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, tagLength, tag);
        return EVP_DecryptFinal_ex(ctx_, plain + n, &len) == 1;
    }

  private:
    EVP_CIPHER* cipher_;
    EVP_CIPHER_CTX* ctx_;
};

}  // namespace bench_support
