#pragma once

// Builds XSETTINGS blobs as a settings manager publishes them, in either byte order.

#include <cstdint>
#include <string>
#include <vector>

namespace tavlin {

class XSettingsBlob {
  public:
    explicit XSettingsBlob(bool bigEndian = false) : bigEndian_(bigEndian) {
        bytes_ = {uint8_t(bigEndian ? 1 : 0), 0, 0, 0};
        number(7, 4);  // serial
        number(0, 4);  // count, set as entries come
    }
    XSettingsBlob& integer(const std::string& name, int32_t value) {
        header(0, name);
        number(uint32_t(value), 4);
        return counted();
    }
    XSettingsBlob& string(const std::string& name, const std::string& value) {
        header(1, name);
        number(uint32_t(value.size()), 4);
        text(value);
        return counted();
    }
    XSettingsBlob& color(const std::string& name) {
        header(2, name);
        for (int i = 0; i < 4; ++i) number(0x8000, 2);
        return counted();
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    void header(uint8_t type, const std::string& name) {
        bytes_.push_back(type);
        bytes_.push_back(0);
        number(uint32_t(name.size()), 2);
        text(name);
        number(3, 4);  // last-change serial
    }
    XSettingsBlob& counted() {
        ++count_;
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian_ ? 8 * (3 - i) : 8 * i;
            bytes_[8 + i] = uint8_t(count_ >> shift);
        }
        return *this;
    }
    void text(const std::string& value) {
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    void number(uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = bigEndian_ ? 8 * (width - 1 - i) : 8 * i;
            bytes_.push_back(uint8_t(value >> shift));
        }
    }

    bool bigEndian_;
    uint32_t count_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace tavlin
