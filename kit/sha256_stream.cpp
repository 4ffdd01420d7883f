#include "kit/sha256_stream.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tavlin::CVCrypto {

namespace {

// Fetched once for the process and never freed.
EVP_MD* sha256Algorithm() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// A failure here means OpenSSL itself is broken; a wrong digest must never pass for a right one.
[[noreturn]] void hashingFailed() {
    throw std::runtime_error("SHA-256 failed");
}

}  // namespace

struct SHA256Stream::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
    void reset() {
        if (ctx == nullptr || sha256Algorithm() == nullptr ||
            EVP_DigestInit_ex2(ctx, sha256Algorithm(), nullptr) != 1) {
            hashingFailed();
        }
    }
};

SHA256Stream::SHA256Stream() : context_(std::make_unique<Context>()) {
    context_->reset();
}

SHA256Stream::~SHA256Stream() = default;
SHA256Stream::SHA256Stream(SHA256Stream&&) noexcept = default;
SHA256Stream& SHA256Stream::operator=(SHA256Stream&&) noexcept = default;

void SHA256Stream::update(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) hashingFailed();
}

Digest SHA256Stream::finish() {
    Digest out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx, out.data(), &length) != 1 || length != out.size()) hashingFailed();
    context_->reset();
    return out;
}

std::string SHA256Stream::finishHex() {
    const Digest digest = finish();
    return hexLower(digest);
}

}  // namespace tavlin::CVCrypto
