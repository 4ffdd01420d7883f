#pragma once

#include <cstdint>
#include <exception>
#include <functional>

namespace tavlin {

// Errors of the crypto helpers; what() is the fixed English text.
class CVCryptoError : public std::exception {
  public:
    enum class Case : uint8_t {
        invalidSecret,
        invalidCiphertext,
        invalidNonce,
        authenticationFailed,
        invalidSignature,
    };

    explicit CVCryptoError(Case kind) : kind_(kind) {}

    static CVCryptoError invalidSecret() { return CVCryptoError(Case::invalidSecret); }
    static CVCryptoError invalidCiphertext() { return CVCryptoError(Case::invalidCiphertext); }
    static CVCryptoError invalidNonce() { return CVCryptoError(Case::invalidNonce); }
    static CVCryptoError authenticationFailed() { return CVCryptoError(Case::authenticationFailed); }
    static CVCryptoError invalidSignature() { return CVCryptoError(Case::invalidSignature); }

    Case kind() const { return kind_; }
    const char* what() const noexcept override;

    bool operator==(const CVCryptoError& other) const { return kind_ == other.kind_; }

  private:
    Case kind_;
};

}  // namespace tavlin

template <>
struct std::hash<tavlin::CVCryptoError> {
    std::size_t operator()(const tavlin::CVCryptoError& e) const noexcept {
        return std::hash<uint8_t>{}(static_cast<uint8_t>(e.kind()));
    }
};
