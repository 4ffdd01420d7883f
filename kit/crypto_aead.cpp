#include "kit/crypto_aead.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace tavlin {

namespace {

// Looking the cipher up by name on every init costs a third of an open, so it is fetched once
// for the whole process and never freed.
const EVP_CIPHER* aeadCipher() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    return cipher;
}

bool fitsInt(std::size_t n) {
    return n <= static_cast<std::size_t>(INT_MAX);
}

using InitFn = int (*)(EVP_CIPHER_CTX*, const EVP_CIPHER*, const unsigned char*, const unsigned char*,
                       const OSSL_PARAM[]);

InitFn initFor(bool encrypting) {
    return encrypting ? EVP_EncryptInit_ex2 : EVP_DecryptInit_ex2;
}

// One reusable cipher context and the lock that gives one thread at a time its use.
struct CipherSlot {
    std::mutex mutex;
    EVP_CIPHER_CTX* ctx = nullptr;

    ~CipherSlot() { EVP_CIPHER_CTX_free(ctx); }

    // Makes the context ready for one operation under `nonce`: the first use sets cipher and
    // key, later ones only the nonce, which also resets the AEAD state. A context that refuses
    // is replaced. Call with the mutex held.
    bool prepare(bool encrypting, std::span<const uint8_t> key, const CVNonce& nonce) {
        const InitFn init = initFor(encrypting);
        if (ctx != nullptr && init(ctx, nullptr, nullptr, nonce.data(), nullptr) == 1) return true;
        EVP_CIPHER_CTX_free(ctx);
        ctx = EVP_CIPHER_CTX_new();
        if (ctx != nullptr && init(ctx, aeadCipher(), key.data(), nonce.data(), nullptr) == 1) return true;
        EVP_CIPHER_CTX_free(ctx);
        ctx = nullptr;
        return false;
    }
};

// A context of this thread's own, for when another thread holds a key's context.
struct SpareContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~SpareContext() { EVP_CIPHER_CTX_free(ctx); }
};

EVP_CIPHER_CTX* spareContext() {
    thread_local SpareContext spare;
    return spare.ctx;
}

}  // namespace

struct CVSessionKey::State {
    std::vector<uint8_t> bytes;
    CipherSlot sealing;
    CipherSlot opening;

    ~State() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

    // Runs `operation` on a context keyed with this key and set to `nonce`. Normally that is the
    // key's own context for the direction of work; when another thread is using it, this thread
    // keys its spare context for the one operation instead of waiting, and wipes it afterwards
    // so no key stays behind.
    template <class Operation>
    bool run(bool encrypting, const CVNonce& nonce, Operation&& operation) {
        if (bytes.size() != byteCount || aeadCipher() == nullptr) return false;
        CipherSlot& slot = encrypting ? sealing : opening;
        std::unique_lock lock(slot.mutex, std::try_to_lock);
        if (lock.owns_lock()) return slot.prepare(encrypting, bytes, nonce) && operation(slot.ctx);

        EVP_CIPHER_CTX* spare = spareContext();
        if (spare == nullptr) return false;
        const bool ok = initFor(encrypting)(spare, aeadCipher(), bytes.data(), nonce.data(), nullptr) == 1 &&
                        operation(spare);
        EVP_CIPHER_CTX_reset(spare);
        return ok;
    }
};

CVSessionKey::CVSessionKey(std::span<const uint8_t> bytes) : state_(std::make_shared<State>()) {
    state_->bytes.assign(bytes.begin(), bytes.end());
}

std::span<const uint8_t> CVSessionKey::bytes() const {
    return state_->bytes;
}

bool CVSessionKey::operator==(const CVSessionKey& other) const {
    const auto a = bytes();
    const auto b = other.bytes();
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

bool CVSessionKey::sealInto(const CVNonce& nonce, std::span<const uint8_t> aad,
                            std::span<const uint8_t> plaintext, std::span<uint8_t> out) const {
    if (out.size() != plaintext.size() + tagLength || !fitsInt(aad.size()) || !fitsInt(plaintext.size())) {
        return false;
    }
    return state_->run(true, nonce, [&](EVP_CIPHER_CTX* ctx) {
        int len = 0;
        uint8_t* tag = out.data() + plaintext.size();
        return (aad.empty() ||
                EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1) &&
               (plaintext.empty() || EVP_EncryptUpdate(ctx, out.data(), &len, plaintext.data(),
                                                       static_cast<int>(plaintext.size())) == 1) &&
               EVP_EncryptFinal_ex(ctx, tag, &len) == 1 &&
               EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tagLength), tag) == 1;
    });
}

bool CVSessionKey::openInto(const CVNonce& nonce, std::span<const uint8_t> aad,
                            std::span<const uint8_t> sealed, std::span<uint8_t> out) const {
    if (sealed.size() < tagLength || out.size() != sealed.size() - tagLength || !fitsInt(aad.size()) ||
        !fitsInt(sealed.size())) {
        return false;
    }
    const auto ciphertext = sealed.first(sealed.size() - tagLength);
    uint8_t tag[tagLength];
    std::memcpy(tag, sealed.data() + ciphertext.size(), tagLength);
    return state_->run(false, nonce, [&](EVP_CIPHER_CTX* ctx) {
        int len = 0;
        return (aad.empty() ||
                EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1) &&
               (ciphertext.empty() || EVP_DecryptUpdate(ctx, out.data(), &len, ciphertext.data(),
                                                        static_cast<int>(ciphertext.size())) == 1) &&
               EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tagLength), tag) == 1 &&
               EVP_DecryptFinal_ex(ctx, out.data() + ciphertext.size(), &len) == 1;
    });
}

namespace CVCrypto {

CVNonce makeNonce(uint32_t prefix, uint64_t seq) {
    CVNonce nonce{};
    for (int i = 0; i < 4; ++i) nonce[i] = static_cast<uint8_t>(prefix >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<uint8_t>(seq >> (56 - 8 * i));
    return nonce;
}

std::vector<uint8_t> seal(std::span<const uint8_t> plaintext, const CVSessionKey& key, uint32_t noncePrefix,
                          uint64_t seq, std::span<const uint8_t> aad) {
    std::vector<uint8_t> out(plaintext.size() + CVSessionKey::tagLength);
    if (!key.sealInto(makeNonce(noncePrefix, seq), aad, plaintext, out))
        throw CVCryptoError::authenticationFailed();
    return out;
}

std::vector<uint8_t> seal(std::span<const uint8_t> plaintext, const CVSessionKey& key,
                          CVPacketDirection direction, uint64_t seq, std::span<const uint8_t> aad) {
    return seal(plaintext, key, tavlin::noncePrefix(direction), seq, aad);
}

std::vector<uint8_t> open(std::span<const uint8_t> sealed, const CVSessionKey& key, uint32_t noncePrefix,
                          uint64_t seq, std::span<const uint8_t> aad) {
    if (sealed.size() < CVSessionKey::tagLength) throw CVCryptoError::invalidCiphertext();
    std::vector<uint8_t> out(sealed.size() - CVSessionKey::tagLength);
    if (!key.openInto(makeNonce(noncePrefix, seq), aad, sealed, out)) {
        OPENSSL_cleanse(out.data(), out.size());
        throw CVCryptoError::authenticationFailed();
    }
    return out;
}

std::vector<uint8_t> open(std::span<const uint8_t> sealed, const CVSessionKey& key,
                          CVPacketDirection direction, uint64_t seq, std::span<const uint8_t> aad) {
    return open(sealed, key, tavlin::noncePrefix(direction), seq, aad);
}

}  // namespace CVCrypto

}  // namespace tavlin
