#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tavlin {

// The one error of reading and writing JSON models; what() is a clear English text naming where in the body
// the problem sits (for example "devices[0].device_id"). A failed read never yields a half-filled model.
class JSONModelError : public std::exception {
  public:
    enum class Case : uint8_t {
        invalidJSON,       // the text is not JSON at all
        typeMismatch,      // a value of the wrong JSON type
        keyNotFound,       // a required key is missing
        valueNotFound,     // a required key holds null
        numberDoesNotFit,  // a fraction or an out-of-range number for an integer, or a non-finite number
        unknownValue,      // a text that is none of an enumeration's wire values
        nonFiniteNumber,   // writing: a Double that JSON cannot carry
    };

    static JSONModelError invalidJSON(uint64_t byteOffset);
    // A number too large for any model field (1e999).
    static JSONModelError numberTooLarge();
    static JSONModelError typeMismatch(std::string path, std::string_view expected, std::string_view found);
    static JSONModelError keyNotFound(std::string path);
    static JSONModelError valueNotFound(std::string path, std::string_view expected);
    static JSONModelError numberDoesNotFit(std::string path, std::string_view type);
    static JSONModelError unknownValue(std::string path);
    static JSONModelError nonFiniteNumber(std::string path);

    Case kind() const { return kind_; }
    // Coding path of the offending value; empty for the body itself.
    const std::string& path() const { return path_; }
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

  private:
    JSONModelError(Case kind, std::string path, std::string message)
        : kind_(kind), path_(std::move(path)), message_(std::move(message)) {}

    Case kind_;
    std::string path_;
    std::string message_;
};

}  // namespace tavlin
