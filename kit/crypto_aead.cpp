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

// One reusable cipher context and the lock that gives one thread at a time its use.
struct CipherSlot {
    std::mutex mutex;
    EVP_CIPHER_CTX* ctx = nullptr;

    ~CipherSlot() { EVP_CIPHER_CTX_free(ctx); }

    void discard() {
        EVP_CIPHER_CTX_free(ctx);
        ctx = nullptr;
    }
};

}  // namespace

struct CVSessionKey::State {
    std::vector<uint8_t> bytes;
    CipherSlot sealing;
    CipherSlot opening;

    ~State() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

    // Makes the slot's context ready for one operation under `nonce`: the first use sets cipher
    // and key, later ones only the nonce, which also resets the context's AEAD state.
    // Call with the slot's mutex held.
    bool prepare(CipherSlot& slot, bool encrypting, const CVNonce& nonce) {
        if (bytes.size() != byteCount || aeadCipher() == nullptr) return false;
        auto init = encrypting ? EVP_EncryptInit_ex2 : EVP_DecryptInit_ex2;
        if (slot.ctx != nullptr) {
            if (init(slot.ctx, nullptr, nullptr, nonce.data(), nullptr) == 1) return true;
            slot.discard();
        }
        slot.ctx = EVP_CIPHER_CTX_new();
        if (slot.ctx == nullptr) return false;
        if (init(slot.ctx, aeadCipher(), bytes.data(), nonce.data(), nullptr) != 1) {
            slot.discard();
            return false;
        }
        return true;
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
    CipherSlot& slot = state_->sealing;
    std::lock_guard lock(slot.mutex);
    if (!state_->prepare(slot, true, nonce)) return false;
    int len = 0;
    bool ok = aad.empty() ||
              EVP_EncryptUpdate(slot.ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
    if (ok && !plaintext.empty()) {
        ok = EVP_EncryptUpdate(slot.ctx, out.data(), &len, plaintext.data(),
                               static_cast<int>(plaintext.size())) == 1;
    }
    ok = ok && EVP_EncryptFinal_ex(slot.ctx, out.data() + plaintext.size(), &len) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(slot.ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tagLength),
                                   out.data() + plaintext.size()) == 1;
    if (!ok) slot.discard();
    return ok;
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

    CipherSlot& slot = state_->opening;
    std::lock_guard lock(slot.mutex);
    if (!state_->prepare(slot, false, nonce)) return false;
    int len = 0;
    bool ok = aad.empty() ||
              EVP_DecryptUpdate(slot.ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
    if (ok && !ciphertext.empty()) {
        ok = EVP_DecryptUpdate(slot.ctx, out.data(), &len, ciphertext.data(),
                               static_cast<int>(ciphertext.size())) == 1;
    }
    ok = ok && EVP_CIPHER_CTX_ctrl(slot.ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tagLength), tag) == 1;
    // A tag mismatch is the ordinary failure here and leaves the context fit for the next nonce.
    ok = ok && EVP_DecryptFinal_ex(slot.ctx, out.data() + ciphertext.size(), &len) == 1;
    return ok;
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
