#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kit/json_error.h"

namespace tavlin {

// Models are written with their keys in table order, so the DOM keeps insertion order.
using JSONValue = nlohmann::ordered_json;

// The body the HTTP engine sends in place of a response model that cannot be written.
inline constexpr std::string_view jsonFallbackResponseBody = R"({"ok":false})";

// Reads one value of a parsed body and knows its coding path for error texts. Every read checks the JSON
// type and throws JSONModelError; nothing else escapes. A reader returned by member() or element() refers
// to the reader it came from, so keep that one alive (a named local) while the child is in use.
class JSONReader {
  public:
    explicit JSONReader(const JSONValue& value) noexcept : value_(&value) {}

    // The member under `key` (exact, case-sensitive), or none when it is absent or null.
    // Throws typeMismatch when this value is not an object.
    std::optional<JSONReader> member(std::string_view key) const;
    // The error for a required key that member() did not give: keyNotFound or valueNotFound.
    JSONModelError missingMember(std::string_view key, std::string_view expected) const;
    void requireObject() const;

    bool readBool() const;
    // Only a JSON integer within [min, max]; a fraction or an out-of-range number gives numberDoesNotFit.
    int64_t readInteger(int64_t min, int64_t max, std::string_view typeName) const;
    // Any JSON number, finite.
    double readDouble() const;
    std::string readString() const;

    // Throws typeMismatch when this value is not an array.
    std::size_t arraySize() const;
    JSONReader element(std::size_t index) const;

    [[noreturn]] void failUnknownValue() const;
    std::string path() const;

  private:
    JSONReader(const JSONValue* value, const JSONReader* parent, std::string_view key,
               std::size_t index) noexcept
        : value_(value), parent_(parent), key_(key), index_(index) {}

    [[noreturn]] void failType(std::string_view expected) const;

    static constexpr std::size_t noIndex = static_cast<std::size_t>(-1);
    const JSONValue* value_;
    const JSONReader* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = noIndex;
};

// Builds one value of a body. Children refer to their parent (for error paths) and to storage inside it:
// finish writing a child before adding its next sibling.
class JSONWriter {
  public:
    explicit JSONWriter(JSONValue& target) noexcept : target_(&target) {}

    void beginObject();
    // Appends `key` to this object and returns a writer for its value.
    JSONWriter member(std::string_view key);
    void beginArray();
    JSONWriter appendElement();

    void writeBool(bool value);
    void writeInteger(int64_t value);
    // Throws nonFiniteNumber for NaN and infinities, which JSON cannot carry.
    void writeDouble(double value);
    void writeString(std::string_view value);

    std::string path() const;

  private:
    JSONWriter(JSONValue* target, const JSONWriter* parent, std::string_view key, std::size_t index) noexcept
        : target_(target), parent_(parent), key_(key), index_(index) {}

    static constexpr std::size_t noIndex = static_cast<std::size_t>(-1);
    JSONValue* target_;
    const JSONWriter* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = noIndex;
};

// Owns a DOM so that callers of the model functions need not include the JSON library.
class JSONDocument {
  public:
    JSONDocument();
    ~JSONDocument();
    JSONDocument(JSONDocument&&) noexcept;
    JSONDocument& operator=(JSONDocument&&) noexcept;

    // Throws JSONModelError::invalidJSON for anything that is not one complete JSON text.
    static JSONDocument parse(std::string_view text);

    const JSONValue& root() const { return *root_; }
    JSONValue& root() { return *root_; }
    // Compact text, keys in insertion order. Bytes that are not UTF-8 are written as U+FFFD.
    std::string dump() const;

  private:
    std::unique_ptr<JSONValue> root_;
};

std::string dumpJSON(const JSONValue& value);

}  // namespace tavlin
