#include "TavlinMac/api/dimming_record.h"

#include <unistd.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "TavlinMac/transport/device_store/device_store.h"
#include "base/logger.h"
#include "kit/base64.h"

namespace tavlin {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A channel as base64 of its 16-bit levels, little-endian: a quarter of the size of a number list.
std::string encodeChannel(const std::vector<uint16_t>& levels) {
    std::vector<uint8_t> bytes;
    bytes.reserve(levels.size() * 2);
    for (uint16_t level : levels) {
        bytes.push_back(static_cast<uint8_t>(level & 0xFF));
        bytes.push_back(static_cast<uint8_t>(level >> 8));
    }
    return base64Encode(bytes);
}

std::optional<std::vector<uint16_t>> decodeChannel(const json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto bytes = base64Decode(value.get_ref<const std::string&>());
    if (!bytes || bytes->empty() || bytes->size() % 2 != 0 || bytes->size() / 2 > DimmingRecord::maxRampSize)
        return std::nullopt;
    std::vector<uint16_t> levels(bytes->size() / 2);
    for (size_t i = 0; i < levels.size(); ++i) {
        levels[i] = static_cast<uint16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
    }
    return levels;
}

std::optional<DimmedTable> decodeTable(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto output = entry.find("output");
    const auto table = entry.find("table");
    if (output == entry.end() || !output->is_string() || table == entry.end() || !table->is_number_unsigned())
        return std::nullopt;
    const auto number = table->get<uint64_t>();
    if (number == 0 || number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    DimmedTable decoded;
    decoded.output = output->get<std::string>();
    decoded.table = static_cast<uint32_t>(number);
    for (auto [name, channel] : {std::pair{"red", &decoded.ramp.red}, std::pair{"green", &decoded.ramp.green},
                                 std::pair{"blue", &decoded.ramp.blue}}) {
        const auto found = entry.find(name);
        if (found == entry.end()) return std::nullopt;
        auto levels = decodeChannel(*found);
        if (!levels) return std::nullopt;
        *channel = std::move(*levels);
    }
    const size_t size = decoded.ramp.size();
    if (decoded.ramp.green.size() != size || decoded.ramp.blue.size() != size) return std::nullopt;
    return decoded;
}

}  // namespace

DimmingRecord::DimmingRecord(fs::path file) : file_(std::move(file)) {}

void DimmingRecord::save(std::vector<DimmedTable> tables) {
    queue_.async([file = file_, tables = std::move(tables)] {
        if (!DeviceStore::writeFileAtomically(encode(tables), file, 0600, true)) {
            logFor("brightness").error("the dimming record could not be written");
        }
    });
}

void DimmingRecord::discard() {
    queue_.async([file = file_] {
        std::error_code error;
        fs::remove(file, error);
        if (error) logFor("brightness").error("the dimming record could not be removed: " + error.message());
    });
}

DimmingRecord::Contents DimmingRecord::load(const fs::path& file) {
    Contents contents;
    std::error_code error;
    const auto status = fs::symlink_status(file, error);
    if (error || status.type() == fs::file_type::not_found) return contents;
    contents.present = true;
    const auto text = DeviceStore::readOwnedFile(file, static_cast<uint32_t>(::getuid()), maxFileSize);
    if (!text) {
        contents.error =
            "not a readable file of this user's within " + std::to_string(maxFileSize) + " bytes";
        return contents;
    }
    auto tables = decode(*text);
    if (!tables) {
        contents.error = "not a dimming record";
        return contents;
    }
    contents.tables = std::move(*tables);
    return contents;
}

std::string DimmingRecord::encode(const std::vector<DimmedTable>& tables) {
    json list = json::array();
    for (const DimmedTable& table : tables) {
        list.push_back({{"output", table.output},
                        {"table", table.table},
                        {"red", encodeChannel(table.ramp.red)},
                        {"green", encodeChannel(table.ramp.green)},
                        {"blue", encodeChannel(table.ramp.blue)}});
    }
    return json{{"tables", list}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::vector<DimmedTable>> DimmingRecord::decode(std::string_view text) {
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto list = doc.find("tables");
    if (list == doc.end() || !list->is_array() || list->size() > maxTables) return std::nullopt;
    std::vector<DimmedTable> tables;
    for (const json& entry : *list) {
        auto table = decodeTable(entry);
        if (!table) return std::nullopt;
        tables.push_back(std::move(*table));
    }
    return tables;
}

}  // namespace tavlin
