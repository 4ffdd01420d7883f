#include <cstddef>

#include "platform/animation_setting.h"

namespace tavlin::platform {

namespace {

// Reads the blob's numbers in its own byte order, refusing to run past its end.
class Reader {
  public:
    Reader(std::span<const uint8_t> blob, bool bigEndian) : blob_(blob), bigEndian_(bigEndian) {}

    bool skip(size_t n) {
        if (n > blob_.size() - at_) return false;
        at_ += n;
        return true;
    }
    std::optional<uint32_t> number(size_t width) {
        if (width > blob_.size() - at_) return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            const uint32_t byte = blob_[at_ + (bigEndian_ ? i : width - 1 - i)];
            value = (value << 8) | byte;
        }
        at_ += width;
        return value;
    }
    std::optional<std::string_view> text(size_t length) {
        if (length > blob_.size() - at_) return std::nullopt;
        std::string_view view(reinterpret_cast<const char*>(blob_.data() + at_), length);
        at_ += length;
        return view;
    }

  private:
    std::span<const uint8_t> blob_;
    bool bigEndian_;
    size_t at_ = 0;
};

constexpr size_t padded(size_t n) {
    return (n + 3) & ~size_t(3);
}

enum : uint8_t { settingInteger = 0, settingString = 1, settingColor = 2 };

}  // namespace

std::optional<int32_t> xsettingsInteger(std::span<const uint8_t> blob, std::string_view name) {
    if (blob.size() < 12 || blob[0] > 1) return std::nullopt;
    Reader reader(blob, blob[0] == 1);
    reader.skip(4);  // byte order and padding
    if (!reader.number(4)) return std::nullopt;  // serial
    const std::optional<uint32_t> count = reader.number(4);
    if (!count) return std::nullopt;
    for (uint32_t i = 0; i < *count; ++i) {
        const std::optional<uint32_t> type = reader.number(1);
        if (!type || !reader.skip(1)) return std::nullopt;
        const std::optional<uint32_t> nameLength = reader.number(2);
        if (!nameLength) return std::nullopt;
        const std::optional<std::string_view> settingName = reader.text(*nameLength);
        if (!settingName || !reader.skip(padded(*nameLength) - *nameLength)) return std::nullopt;
        if (!reader.number(4)) return std::nullopt;  // last-change serial
        switch (*type) {
            case settingInteger: {
                const std::optional<uint32_t> value = reader.number(4);
                if (!value) return std::nullopt;
                if (*settingName == name) return static_cast<int32_t>(*value);
                break;
            }
            case settingString: {
                const std::optional<uint32_t> length = reader.number(4);
                if (!length || !reader.skip(*length) || !reader.skip(padded(*length) - *length))
                    return std::nullopt;
                break;
            }
            case settingColor:
                if (!reader.skip(8)) return std::nullopt;
                break;
            default:
                return std::nullopt;  // an entry of unknown size: nothing after it can be found
        }
    }
    return std::nullopt;
}

}  // namespace tavlin::platform
