#include "tests/support/fake_display_gamma.h"

#include <cmath>

namespace tavlin {

bool FakeDisplayGamma::available() const {
    return state_.withLock([](const State& s) { return s.available; });
}

std::vector<DisplayOutput> FakeDisplayGamma::outputs(uint32_t displayID) {
    return state_.withLock([&](const State& s) {
        const auto found = s.outputs.find(displayID);
        return s.available && found != s.outputs.end() ? found->second : std::vector<DisplayOutput>{};
    });
}

std::optional<GammaRamp> FakeDisplayGamma::ramp(uint32_t table) {
    return state_.withLock([&](const State& s) -> std::optional<GammaRamp> {
        const auto found = s.tables.find(table);
        if (!s.available || found == s.tables.end() || found->second.ramp.size() == 0) return std::nullopt;
        return found->second.ramp;
    });
}

bool FakeDisplayGamma::setRamp(uint32_t table, const GammaRamp& ramp) {
    return state_.withLock([&](State& s) {
        const auto found = s.tables.find(table);
        if (!s.available || found == s.tables.end() || found->second.refusing) return false;
        if (ramp.size() != found->second.ramp.size() || ramp.green.size() != ramp.size() ||
            ramp.blue.size() != ramp.size())
            return false;
        found->second.ramp = ramp;
        s.lines.push_back("SET " + std::to_string(table) +
                          " top=" + std::to_string(ramp.size() ? ramp.red.back() : 0));
        return true;
    });
}

void FakeDisplayGamma::setOutputs(uint32_t displayID, std::vector<DisplayOutput> outputs) {
    state_.withLock([&](State& s) { s.outputs[displayID] = std::move(outputs); });
}

void FakeDisplayGamma::setTable(uint32_t table, GammaRamp ramp) {
    state_.withLock([&](State& s) { s.tables[table].ramp = std::move(ramp); });
}

void FakeDisplayGamma::setRefusing(uint32_t table, bool refusing) {
    state_.withLock([&](State& s) { s.tables[table].refusing = refusing; });
}

void FakeDisplayGamma::setAvailable(bool available) {
    state_.withLock([&](State& s) { s.available = available; });
}

std::vector<std::string> FakeDisplayGamma::lines() const {
    return state_.withLock([](const State& s) { return s.lines; });
}

void FakeDisplayGamma::clearLines() {
    state_.withLock([](State& s) { s.lines.clear(); });
}

GammaRamp linearRamp(size_t size, uint16_t top) {
    std::vector<uint16_t> levels(size);
    for (size_t i = 0; i < size; ++i) {
        levels[i] =
            size > 1 ? static_cast<uint16_t>(std::lround(double(top) * double(i) / double(size - 1))) : top;
    }
    return {levels, levels, levels};
}

}  // namespace tavlin
