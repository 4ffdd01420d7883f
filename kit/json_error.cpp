#include "kit/json_error.h"

namespace tavlin {

namespace {
std::string where(const std::string& path) {
    return path.empty() ? "the body" : "\"" + path + "\"";
}
}  // namespace

JSONModelError JSONModelError::invalidJSON(uint64_t byteOffset) {
    return {
        Case::invalidJSON, {}, "The data is not valid JSON (at byte " + std::to_string(byteOffset) + ")."};
}

JSONModelError JSONModelError::numberTooLarge() {
    return {Case::invalidJSON, {}, "The data is not valid JSON (a number is too large)."};
}

JSONModelError JSONModelError::typeMismatch(std::string path, std::string_view expected,
                                            std::string_view found) {
    std::string text = "Expected " + std::string(expected) + " for " + where(path) + " but found " +
                       std::string(found) + ".";
    return {Case::typeMismatch, std::move(path), std::move(text)};
}

JSONModelError JSONModelError::keyNotFound(std::string path) {
    std::string text = "No value for the required key " + where(path) + ".";
    return {Case::keyNotFound, std::move(path), std::move(text)};
}

JSONModelError JSONModelError::valueNotFound(std::string path, std::string_view expected) {
    std::string text = "Expected " + std::string(expected) + " for " + where(path) + " but found null.";
    return {Case::valueNotFound, std::move(path), std::move(text)};
}

JSONModelError JSONModelError::numberDoesNotFit(std::string path, std::string_view type) {
    std::string text = "The number for " + where(path) + " does not fit in " + std::string(type) + ".";
    return {Case::numberDoesNotFit, std::move(path), std::move(text)};
}

JSONModelError JSONModelError::unknownValue(std::string path) {
    std::string text = "The text for " + where(path) + " is not one of its known values.";
    return {Case::unknownValue, std::move(path), std::move(text)};
}

JSONModelError JSONModelError::nonFiniteNumber(std::string path) {
    std::string text = "The number for " + where(path) + " is not finite and cannot be written as JSON.";
    return {Case::nonFiniteNumber, std::move(path), std::move(text)};
}

}  // namespace tavlin
