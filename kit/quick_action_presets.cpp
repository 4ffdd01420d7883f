#include "kit/quick_action_presets.h"

#include <utf8proc.h>

#include <nlohmann/json.hpp>

#include "kit/text_diff_unicode.h"

namespace tavlin {

namespace {

bool isWhiteSpace(utf8proc_int32_t cp) {
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
    const auto category = utf8proc_category(cp);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

// Trims white space and line breaks from both ends and lower-cases the rest. Bytes that are not
// UTF-8 are kept as they are.
std::string trimmedLowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t keep = 0;  // length of `out` up to its last character that is not white space
    std::size_t i = 0;
    while (i < text.size()) {
        const UnicodeScalar scalar = decodeScalar(text, i);
        const std::string_view bytes = text.substr(i, scalar.bytes);
        i += scalar.bytes;
        if (scalar.valid && isWhiteSpace(scalar.codepoint)) {
            if (!out.empty()) out.append(bytes);  // inner white space stays; trailing is cut below
            continue;
        }
        if (scalar.valid) {
            utf8proc_uint8_t lowered[4];
            const utf8proc_ssize_t len = utf8proc_encode_char(utf8proc_tolower(scalar.codepoint), lowered);
            out.append(reinterpret_cast<const char*>(lowered), static_cast<std::size_t>(len));
        } else {
            out.append(bytes);
        }
        keep = out.size();
    }
    out.resize(keep);
    return out;
}

bool equalTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!canonicallyEqual(a[i], b[i])) return false;
    }
    return true;
}

void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Hashes the canonical form so that equivalent texts hash alike.
std::size_t textHash(std::string_view text) {
    return std::hash<std::string>{}(canonicalComposition(text));
}

template <class E>
void enumFromJSON(const nlohmann::json& j, E& value, const char* typeName) {
    if (!j.is_string()) {
        throw nlohmann::json::type_error::create(302, std::string(typeName) + " must be a string", &j);
    }
    const auto parsed = fromRaw<E>(j.get_ref<const std::string&>());
    if (!parsed) {
        throw nlohmann::json::type_error::create(
            302, "unknown " + std::string(typeName) + " \"" + j.get<std::string>() + "\"", &j);
    }
    value = *parsed;
}

}  // namespace

QuickActionItem QuickActionItem::keyCombo(std::string id, std::string title, std::string titleZh,
                                          std::string icon, std::string combo) {
    return {std::move(id),   std::move(title),          std::move(titleZh),
            std::move(icon), QuickActionKind::keyCombo, std::move(combo)};
}

QuickActionItem QuickActionItem::openApp(std::string id, std::string title, std::string titleZh,
                                         std::string icon, std::string app) {
    return {std::move(id),   std::move(title),         std::move(titleZh),
            std::move(icon), QuickActionKind::openApp, std::move(app)};
}

QuickActionItem QuickActionItem::sheet(std::string id, std::string title, std::string titleZh,
                                       std::string icon, QuickActionSheet sheet) {
    return {std::move(id),   std::move(title),       std::move(titleZh),
            std::move(icon), QuickActionKind::sheet, std::string(rawValue(sheet))};
}

std::optional<QuickActionSheet> QuickActionItem::sheetValue() const {
    if (kind != QuickActionKind::sheet) return std::nullopt;
    return fromRaw<QuickActionSheet>(value);
}

bool QuickActionItem::operator==(const QuickActionItem& other) const {
    return canonicallyEqual(id, other.id) && canonicallyEqual(title, other.title) &&
           canonicallyEqual(titleZh, other.titleZh) && canonicallyEqual(icon, other.icon) &&
           kind == other.kind && canonicallyEqual(value, other.value);
}

const std::string& title(const QuickActionItem& item, bool chinese) {
    return chinese ? item.titleZh : item.title;
}

bool CVAppContextPreset::operator==(const CVAppContextPreset& other) const {
    return canonicallyEqual(id, other.id) && canonicallyEqual(name, other.name) &&
           canonicallyEqual(nameZh, other.nameZh) && canonicallyEqual(icon, other.icon) &&
           equalTexts(bundleIDs, other.bundleIDs) && actions == other.actions;
}

const CVAppContextPreset& CVContextPresets::preset(std::optional<std::string_view> bundleID) {
    return preset(bundleID, all(), defaultPreset());
}

const CVAppContextPreset& CVContextPresets::preset(std::optional<std::string_view> bundleID,
                                                   const std::vector<CVAppContextPreset>& among,
                                                   const CVAppContextPreset& fallback) {
    if (!bundleID) return fallback;
    std::string text = trimmedLowercase(*bundleID);
    if (text.empty()) return fallback;
    // Windows hosts report process names such as "Code.exe".
    constexpr std::string_view exe = ".exe";
    if (text.ends_with(exe)) text.resize(text.size() - exe.size());

    for (const auto& p : among) {
        for (const auto& entry : p.bundleIDs) {
            if (trimmedLowercase(entry) == text) return p;
        }
    }
    // Helpers and variants of an application carry further dotted parts.
    for (const auto& p : among) {
        for (const auto& entry : p.bundleIDs) {
            const std::string lowered = trimmedLowercase(entry);
            if (text.size() > lowered.size() && text.starts_with(lowered) && text[lowered.size()] == '.')
                return p;
        }
    }
    return fallback;
}

const std::vector<QuickActionItem>& CVContextPresets::actions(std::optional<std::string_view> bundleID) {
    return preset(bundleID).actions;
}

void to_json(nlohmann::json& j, QuickActionKind kind) {
    j = rawValue(kind);
}
void from_json(const nlohmann::json& j, QuickActionKind& kind) {
    enumFromJSON(j, kind, "QuickActionKind");
}
void to_json(nlohmann::json& j, QuickActionSheet sheet) {
    j = rawValue(sheet);
}
void from_json(const nlohmann::json& j, QuickActionSheet& sheet) {
    enumFromJSON(j, sheet, "QuickActionSheet");
}

void to_json(nlohmann::json& j, const QuickActionItem& item) {
    j = nlohmann::json::object();
    j["id"] = item.id;
    j["title"] = item.title;
    j["titleZh"] = item.titleZh;
    j["icon"] = item.icon;
    j["kind"] = item.kind;
    j["value"] = item.value;
}

void from_json(const nlohmann::json& j, QuickActionItem& item) {
    // Read into a fresh value so that a failed read leaves the target untouched.
    QuickActionItem read;
    j.at("id").get_to(read.id);
    j.at("title").get_to(read.title);
    j.at("titleZh").get_to(read.titleZh);
    j.at("icon").get_to(read.icon);
    j.at("kind").get_to(read.kind);
    j.at("value").get_to(read.value);
    item = std::move(read);
}

void to_json(nlohmann::json& j, const CVAppContextPreset& preset) {
    j = nlohmann::json::object();
    j["id"] = preset.id;
    j["name"] = preset.name;
    j["nameZh"] = preset.nameZh;
    j["icon"] = preset.icon;
    j["bundleIDs"] = preset.bundleIDs;
    j["actions"] = preset.actions;
}

void from_json(const nlohmann::json& j, CVAppContextPreset& preset) {
    CVAppContextPreset read;
    j.at("id").get_to(read.id);
    j.at("name").get_to(read.name);
    j.at("nameZh").get_to(read.nameZh);
    j.at("icon").get_to(read.icon);
    j.at("bundleIDs").get_to(read.bundleIDs);
    j.at("actions").get_to(read.actions);
    preset = std::move(read);
}

}  // namespace tavlin

std::size_t std::hash<tavlin::QuickActionItem>::operator()(const tavlin::QuickActionItem& item) const {
    using tavlin::combine;
    std::size_t seed = 0;
    for (const auto* text : {&item.id, &item.title, &item.titleZh, &item.icon})
        combine(seed, tavlin::textHash(*text));
    combine(seed, static_cast<std::size_t>(item.kind));
    combine(seed, tavlin::textHash(item.value));
    return seed;
}

std::size_t std::hash<tavlin::CVAppContextPreset>::operator()(
    const tavlin::CVAppContextPreset& preset) const {
    using tavlin::combine;
    std::size_t seed = 0;
    for (const auto* text : {&preset.id, &preset.name, &preset.nameZh, &preset.icon}) {
        combine(seed, tavlin::textHash(*text));
    }
    for (const auto& entry : preset.bundleIDs) combine(seed, tavlin::textHash(entry));
    for (const auto& item : preset.actions) combine(seed, std::hash<tavlin::QuickActionItem>{}(item));
    return seed;
}
