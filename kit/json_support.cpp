#include "kit/json_support.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tavlin {

namespace {

std::string_view foundText(const JSONValue& value) {
    switch (value.type()) {
        case JSONValue::value_t::null:
            return "null";
        case JSONValue::value_t::boolean:
            return "a bool";
        case JSONValue::value_t::number_integer:
        case JSONValue::value_t::number_unsigned:
        case JSONValue::value_t::number_float:
            return "a number";
        case JSONValue::value_t::string:
            return "a string";
        case JSONValue::value_t::array:
            return "an array";
        case JSONValue::value_t::object:
            return "an object";
        default:
            return "an unsupported value";
    }
}

// One step of a coding path such as "devices[2].device_id"; paths are built only when an error needs one.
void appendStep(std::string& out, std::string_view key, std::size_t index, bool isIndex) {
    if (isIndex) {
        out += '[';
        out += std::to_string(index);
        out += ']';
    } else {
        if (!out.empty()) out += '.';
        out += key;
    }
}

const JSONValue* findMember(const JSONValue& object, std::string_view key) {
    // Parsing keeps one entry per key (a repeated key's last value wins), so the first match is the one.
    for (const auto& entry : object.get_ref<const JSONValue::object_t&>()) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

}  // namespace

// ---- JSONReader ----

std::string JSONReader::path() const {
    if (parent_ == nullptr) return {};
    std::string out = parent_->path();
    appendStep(out, key_, index_, index_ != noIndex);
    return out;
}

void JSONReader::failType(std::string_view expected) const {
    if (value_->is_null()) throw JSONModelError::valueNotFound(path(), expected);
    throw JSONModelError::typeMismatch(path(), expected, foundText(*value_));
}

void JSONReader::failUnknownValue() const {
    throw JSONModelError::unknownValue(path());
}

void JSONReader::requireObject() const {
    if (!value_->is_object()) failType("an object");
}

std::optional<JSONReader> JSONReader::member(std::string_view key) const {
    requireObject();
    const JSONValue* found = findMember(*value_, key);
    if (found == nullptr || found->is_null()) return std::nullopt;
    return JSONReader(found, this, key, noIndex);
}

JSONModelError JSONReader::missingMember(std::string_view key, std::string_view expected) const {
    std::string memberPath = path();
    appendStep(memberPath, key, 0, false);
    if (value_->is_object() && findMember(*value_, key) != nullptr) {
        return JSONModelError::valueNotFound(memberPath, expected);
    }
    return JSONModelError::keyNotFound(memberPath);
}

bool JSONReader::readBool() const {
    if (!value_->is_boolean()) failType("Bool");
    return value_->get<bool>();
}

int64_t JSONReader::readInteger(int64_t min, int64_t max, std::string_view typeName) const {
    if (value_->is_number_unsigned()) {
        const uint64_t v = value_->get<uint64_t>();
        if (max >= 0 && v <= static_cast<uint64_t>(max)) return static_cast<int64_t>(v);
        throw JSONModelError::numberDoesNotFit(path(), typeName);
    }
    if (value_->is_number_integer()) {
        const int64_t v = value_->get<int64_t>();
        if (v >= min && v <= max) return v;
        throw JSONModelError::numberDoesNotFit(path(), typeName);
    }
    if (value_->is_number_float()) throw JSONModelError::numberDoesNotFit(path(), typeName);
    failType(typeName);
}

double JSONReader::readDouble() const {
    if (!value_->is_number()) failType("Double");
    const double v = value_->get<double>();
    if (!std::isfinite(v)) throw JSONModelError::numberDoesNotFit(path(), "Double");
    return v;
}

std::string JSONReader::readString() const {
    if (!value_->is_string()) failType("String");
    return value_->get_ref<const std::string&>();
}

std::size_t JSONReader::arraySize() const {
    if (!value_->is_array()) failType("an array");
    return value_->size();
}

JSONReader JSONReader::element(std::size_t index) const {
    if (!value_->is_array()) failType("an array");
    return JSONReader(&(*value_)[index], this, {}, index);
}

// ---- JSONWriter ----

std::string JSONWriter::path() const {
    if (parent_ == nullptr) return {};
    std::string out = parent_->path();
    appendStep(out, key_, index_, index_ != noIndex);
    return out;
}

void JSONWriter::beginObject() {
    *target_ = JSONValue::object();
}

JSONWriter JSONWriter::member(std::string_view key) {
    if (!target_->is_object()) beginObject();
    auto& object = target_->get_ref<JSONValue::object_t&>();
    object.emplace_back(std::string(key), nullptr);
    return JSONWriter(&object.back().second, this, key, noIndex);
}

void JSONWriter::beginArray() {
    *target_ = JSONValue::array();
}

JSONWriter JSONWriter::appendElement() {
    if (!target_->is_array()) beginArray();
    auto& array = target_->get_ref<JSONValue::array_t&>();
    array.emplace_back(nullptr);
    return JSONWriter(&array.back(), this, {}, array.size() - 1);
}

void JSONWriter::writeBool(bool value) {
    *target_ = value;
}
void JSONWriter::writeInteger(int64_t value) {
    *target_ = value;
}

void JSONWriter::writeDouble(double value) {
    if (!std::isfinite(value)) throw JSONModelError::nonFiniteNumber(path());
    *target_ = value;
}

void JSONWriter::writeString(std::string_view value) {
    *target_ = std::string(value);
}

// ---- JSONDocument ----

JSONDocument::JSONDocument() : root_(std::make_unique<JSONValue>()) {}
JSONDocument::~JSONDocument() = default;
JSONDocument::JSONDocument(JSONDocument&&) noexcept = default;
JSONDocument& JSONDocument::operator=(JSONDocument&&) noexcept = default;

JSONDocument JSONDocument::parse(std::string_view text) {
    JSONDocument doc;
    try {
        *doc.root_ = JSONValue::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        throw JSONModelError::invalidJSON(e.byte);
    } catch (const nlohmann::json::out_of_range&) {
        throw JSONModelError::numberTooLarge();
    } catch (const nlohmann::json::exception&) {
        throw JSONModelError::invalidJSON(0);
    }
    return doc;
}

std::string JSONDocument::dump() const {
    return dumpJSON(*root_);
}

std::string dumpJSON(const JSONValue& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavlin
