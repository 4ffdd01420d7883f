#pragma once

// The rules every JSON model of the API follows, written once. A model is a plain struct that lists its
// fields in a static jsonFields() table (key, member, and how a missing value is read):
//
//   static constexpr auto jsonFields() {
//       return std::tuple{field("ok", &PairResponse::ok).orDefault(always<false>),
//                         field("mac_name", &PairResponse::macName).orKey("host_name"), ...};
//   }
//
// Reading: a non-optional field without a default is required (absent or null fails the read); a field with
// orDefault() takes its default when absent or null (the lenient models); a std::optional field stays absent.
// A present value of the wrong type always fails. orKey() names a key read only when the main key is absent
// or null, and never written. Unknown keys are ignored. Writing follows table order and leaves absent
// optionals out. Equality compares texts under canonical equivalence and doubles by IEEE equality.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "kit/enum_support.h"
#include "kit/json_support.h"
#include "kit/json_text.h"

namespace tavlin {

template <class M>
concept JSONModel = requires {
    M::jsonFields();
};

template <JSONModel M>
M readModel(const JSONReader& reader);
template <JSONModel M>
void writeModel(JSONWriter& writer, const M& model);
template <JSONModel M>
bool modelEqual(const M& a, const M& b);
template <JSONModel M>
std::size_t modelHash(const M& model);

inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// How one field type is read, written, compared and hashed.
template <class T>
struct JSONCoding;

template <>
struct JSONCoding<bool> {
    static constexpr std::string_view typeName = "Bool";
    static bool read(const JSONReader& r) { return r.readBool(); }
    static void write(JSONWriter& w, bool v) { w.writeBool(v); }
    static bool equal(bool a, bool b) { return a == b; }
    static std::size_t hash(bool v) { return std::hash<bool>{}(v); }
};

// The integer types a model field may have, by their names in error texts.
template <class I>
constexpr std::string_view integerTypeName() {
    if constexpr (std::is_same_v<I, int64_t>) return "Int";
    if constexpr (std::is_same_v<I, int32_t>) return "Int32";
    if constexpr (std::is_same_v<I, uint16_t>) return "UInt16";
    if constexpr (std::is_same_v<I, uint32_t>) return "UInt32";
    return {};
}

template <class I>
concept JSONInteger = !integerTypeName<I>().empty();

template <JSONInteger I>
struct JSONCoding<I> {
    static constexpr std::string_view typeName = integerTypeName<I>();
    static I read(const JSONReader& r) {
        return static_cast<I>(
            r.readInteger(std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), typeName));
    }
    static void write(JSONWriter& w, I v) { w.writeInteger(static_cast<int64_t>(v)); }
    static bool equal(I a, I b) { return a == b; }
    static std::size_t hash(I v) { return std::hash<I>{}(v); }
};

template <>
struct JSONCoding<double> {
    static constexpr std::string_view typeName = "Double";
    static double read(const JSONReader& r) { return r.readDouble(); }
    static void write(JSONWriter& w, double v) { w.writeDouble(v); }
    static bool equal(double a, double b) { return a == b; }
    // 0.0 and -0.0 are equal, so they hash alike.
    static std::size_t hash(double v) { return v == 0.0 ? 0 : std::hash<double>{}(v); }
};

template <>
struct JSONCoding<std::string> {
    static constexpr std::string_view typeName = "String";
    static std::string read(const JSONReader& r) { return r.readString(); }
    static void write(JSONWriter& w, const std::string& v) { w.writeString(v); }
    static bool equal(const std::string& a, const std::string& b) { return canonicallyEqual(a, b); }
    static std::size_t hash(const std::string& v) { return canonicalHash(v); }
};

// Enumerations travel as their wire text. An EnumInfo that offers fromWireText(text) reads any text through
// it (lenient); otherwise only the exact wire values are accepted.
template <TextRawEnum E>
struct JSONCoding<E> {
    static constexpr std::string_view typeName = "String";
    static E read(const JSONReader& r) {
        const std::string text = r.readString();
        if constexpr (requires { EnumInfo<E>::fromWireText(std::string_view{}); }) {
            return EnumInfo<E>::fromWireText(text);
        } else {
            if (auto value = fromRaw<E>(text)) return *value;
            r.failUnknownValue();
        }
    }
    static void write(JSONWriter& w, E v) { w.writeString(rawValue(v)); }
    static bool equal(E a, E b) { return a == b; }
    static std::size_t hash(E v) { return std::hash<std::string_view>{}(rawValue(v)); }
};

template <class T>
struct JSONCoding<std::vector<T>> {
    static constexpr std::string_view typeName = "an array";
    static std::vector<T> read(const JSONReader& r) {
        const std::size_t count = r.arraySize();
        std::vector<T> out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const JSONReader element = r.element(i);
            out.push_back(JSONCoding<T>::read(element));
        }
        return out;
    }
    static void write(JSONWriter& w, const std::vector<T>& values) {
        w.beginArray();
        for (const T& value : values) {
            JSONWriter element = w.appendElement();
            JSONCoding<T>::write(element, value);
        }
    }
    static bool equal(const std::vector<T>& a, const std::vector<T>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!JSONCoding<T>::equal(a[i], b[i])) return false;
        }
        return true;
    }
    static std::size_t hash(const std::vector<T>& values) {
        std::size_t seed = values.size();
        for (const T& value : values) hashCombine(seed, JSONCoding<T>::hash(value));
        return seed;
    }
};

// Optional fields are read and written by the field rules; this gives their comparison.
template <class T>
struct JSONCoding<std::optional<T>> {
    static bool equal(const std::optional<T>& a, const std::optional<T>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || JSONCoding<T>::equal(*a, *b);
    }
    static std::size_t hash(const std::optional<T>& v) { return v ? JSONCoding<T>::hash(*v) * 31 + 1 : 0; }
};

template <JSONModel M>
struct JSONCoding<M> {
    static constexpr std::string_view typeName = "an object";
    static M read(const JSONReader& r) { return readModel<M>(r); }
    static void write(JSONWriter& w, const M& v) { writeModel(w, v); }
    static bool equal(const M& a, const M& b) { return modelEqual(a, b); }
    static std::size_t hash(const M& v) { return modelHash(v); }
};

template <class T>
inline constexpr bool isOptionalField = false;
template <class T>
inline constexpr bool isOptionalField<std::optional<T>> = true;

// One row of a model's key table.
template <class M, class T>
struct JSONField {
    std::string_view key;
    T M::*member;
    std::string_view alternativeKey{};
    T (*fallback)(const M&) = nullptr;

    // A second key, read only when `key` is absent or null; never written.
    constexpr JSONField orKey(std::string_view alternative) const {
        JSONField copy = *this;
        copy.alternativeKey = alternative;
        return copy;
    }
    // The value an absent or null key reads as. It sees the fields read before it (table order).
    constexpr JSONField orDefault(T (*makeDefault)(const M&)) const requires(!isOptionalField<T>) {
        JSONField copy = *this;
        copy.fallback = makeDefault;
        return copy;
    }
};

template <class M, class T>
constexpr JSONField<M, T> field(std::string_view key, T M::*member) {
    return {key, member};
}

// A fixed default for orDefault(): always<false>, always<int64_t{48000}>.
template <auto V>
inline constexpr auto always = [](const auto&) { return V; };

namespace json_detail {

template <class M, class T>
void readField(const JSONReader& object, M& model, const JSONField<M, T>& f) {
    std::optional<JSONReader> value = object.member(f.key);
    if (!value && !f.alternativeKey.empty()) value = object.member(f.alternativeKey);
    if constexpr (isOptionalField<T>) {
        if (value) model.*f.member = JSONCoding<typename T::value_type>::read(*value);
    } else if (value) {
        model.*f.member = JSONCoding<T>::read(*value);
    } else if (f.fallback != nullptr) {
        model.*f.member = f.fallback(model);
    } else {
        throw object.missingMember(f.key, JSONCoding<T>::typeName);
    }
}

template <class M, class T>
void writeField(JSONWriter& object, const M& model, const JSONField<M, T>& f) {
    const T& value = model.*f.member;
    if constexpr (isOptionalField<T>) {
        if (!value) return;
        JSONWriter member = object.member(f.key);
        JSONCoding<typename T::value_type>::write(member, *value);
    } else {
        JSONWriter member = object.member(f.key);
        JSONCoding<T>::write(member, value);
    }
}

}  // namespace json_detail

template <JSONModel M>
M readModel(const JSONReader& reader) {
    reader.requireObject();
    M model{};
    // Fields are read in table order, so a default may depend on an earlier field.
    std::apply([&](const auto&... f) { (json_detail::readField(reader, model, f), ...); }, M::jsonFields());
    return model;
}

template <JSONModel M>
void writeModel(JSONWriter& writer, const M& model) {
    writer.beginObject();
    std::apply([&](const auto&... f) { (json_detail::writeField(writer, model, f), ...); }, M::jsonFields());
}

template <JSONModel M>
bool modelEqual(const M& a, const M& b) {
    return std::apply(
        [&](const auto&... f) {
            return (JSONCoding<std::remove_cvref_t<decltype(a.*f.member)>>::equal(a.*f.member, b.*f.member) &&
                    ...);
        },
        M::jsonFields());
}

template <JSONModel M>
std::size_t modelHash(const M& model) {
    std::size_t seed = 0;
    std::apply(
        [&](const auto&... f) {
            (hashCombine(seed,
                         JSONCoding<std::remove_cvref_t<decltype(model.*f.member)>>::hash(model.*f.member)),
             ...);
        },
        M::jsonFields());
    return seed;
}

// For std::hash specialisations of the hashable models.
template <JSONModel M>
struct JSONModelHash {
    std::size_t operator()(const M& model) const { return modelHash(model); }
};

// ---- Entry points ----

template <JSONModel M>
M fromJSON(const JSONValue& value) {
    const JSONReader reader(value);
    return readModel<M>(reader);
}

template <JSONModel M>
void toJSON(const M& model, JSONValue& out) {
    JSONWriter writer(out);
    writeModel(writer, model);
}

// Reads a body; throws JSONModelError and nothing else for any input text.
template <JSONModel M>
M decodeJSON(std::string_view body) {
    const JSONDocument document = JSONDocument::parse(body);
    return fromJSON<M>(document.root());
}

// Compact text, keys in table order; throws JSONModelError::nonFiniteNumber for a NaN or infinite Double.
template <JSONModel M>
std::string encodeJSON(const M& model) {
    JSONDocument document;
    toJSON(model, document.root());
    return document.dump();
}

// The body of a response: the model's text, or jsonFallbackResponseBody when it cannot be written.
template <JSONModel M>
std::string encodeResponseBody(const M& model) noexcept {
    try {
        return encodeJSON(model);
    } catch (...) {
        return std::string(jsonFallbackResponseBody);
    }
}

}  // namespace tavlin
