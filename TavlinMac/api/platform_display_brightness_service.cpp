#include "TavlinMac/api/platform_display_brightness_service.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

#include "base/logger.h"
#include "platform/media_keys.h"

namespace tavlin {

PlatformDisplayBrightnessService::PlatformDisplayBrightnessService(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {
    if (!dependencies_.accessibilityTrusted) {
        dependencies_.accessibilityTrusted = [poster = dependencies_.poster] {
            return poster && poster->available();
        };
    }
    if (dependencies_.dimmingRecord) {
        record_ = std::make_unique<DimmingRecord>(*dependencies_.dimmingRecord);
        restoreRecordedDimming();
    }
    if (!dependencies_.displays) return;
    if (auto main = dependencies_.displays->mainDisplay()) {
        state_.withLock([&](State& s) { s.activeDisplayID = main->id; });
    }
    // Table assignments may change with the screen setup: a dimmed display gets its own ramp back.
    displayObserver_ = dependencies_.displays->addChangeObserver([this] { restoreDisplayGamma(); });
}

PlatformDisplayBrightnessService::~PlatformDisplayBrightnessService() {
    if (displayObserver_) dependencies_.displays->removeChangeObserver(*displayObserver_);
    restoreDisplayGamma();
}

DisplayBrightnessService::Adjustment PlatformDisplayBrightnessService::adjust(int steps,
                                                                              std::optional<double> target) {
    const auto display = displayUnderPointer();
    const auto outputs = outputsOf(display);
    const bool builtIn = isBuiltInPanel(outputs);
    const bool validTarget = target && std::isfinite(*target) && *target >= 0 && *target <= 1;

    double previous = 0;
    const double scalar = state_.withLock([&](State& s) {
        s.activeDisplayID = display ? display->id : 0;
        previous = s.modelScalar;
        if (validTarget) {
            s.modelScalar = *target;
        } else if (steps != 0) {
            s.modelScalar = std::clamp(s.modelScalar + steps * stepSize, 0.0, 1.0);
        }
        return s.modelScalar;
    });

    bool followed = true;
    if (!builtIn) {
        followed = applyGammaDim(outputs, scalar);
    } else if (validTarget) {
        // A target decides the presses by itself, whatever steps came with it.
        if (const int presses = targetPresses(previous, *target); presses > 0) {
            followed = postBrightnessKeys(*target >= previous, presses);
        }
    } else if (steps != 0) {
        const auto magnitude = std::min<int64_t>(std::abs(static_cast<int64_t>(steps)), maxKeyPresses);
        followed = postBrightnessKeys(steps > 0, static_cast<int>(magnitude));
    }
    return {scalar, builtIn, followed ? std::nullopt : std::optional<std::string>(unavailableError)};
}

DisplayBrightnessService::Adjustment PlatformDisplayBrightnessService::currentBrightness() {
    const double scalar = state_.withLock([](const State& s) { return s.modelScalar; });
    const auto main = dependencies_.displays ? dependencies_.displays->mainDisplay() : std::nullopt;
    return {scalar, isBuiltInPanel(outputsOf(main)), std::nullopt};
}

void PlatformDisplayBrightnessService::restoreDisplayGamma() {
    std::lock_guard lock(gammaMutex_);
    const bool wasDimming =
        state_.withLock([](State& s) { return std::exchange(s.softwareDimActive, false); });
    if (wasDimming) restoreSavedRamps();
}

bool PlatformDisplayBrightnessService::softwareDimActive() const {
    return state_.withLock([](const State& s) { return s.softwareDimActive; });
}

void PlatformDisplayBrightnessService::flushDimmingRecord() {
    if (record_) record_->flush();
}

std::optional<float> PlatformDisplayBrightnessService::gammaCeiling(double scalar) {
    if (!(scalar < undimmedFrom)) return std::nullopt;  // NaN too: never dim on a value that means nothing
    const float clamped = static_cast<float>(std::max(scalar, 0.0));
    return 0.26f + 0.74f * clamped;
}

GammaRamp PlatformDisplayBrightnessService::dimmedRamp(size_t size, float ceiling) {
    std::vector<uint16_t> levels(size);
    const double top = std::clamp(static_cast<double>(ceiling), 0.0, 1.0) * 65535.0;
    for (size_t i = 0; i < size; ++i) {
        const double position = size > 1 ? static_cast<double>(i) / static_cast<double>(size - 1) : 1.0;
        levels[i] = static_cast<uint16_t>(std::lround(position * top));
    }
    return {levels, levels, levels};
}

int PlatformDisplayBrightnessService::targetPresses(double previous, double target) {
    const double steps = std::round(std::abs(target - previous) / stepSize);
    return static_cast<int>(std::min(steps, static_cast<double>(maxTargetPresses)));
}

std::optional<DisplayInfo> PlatformDisplayBrightnessService::displayUnderPointer() {
    if (!dependencies_.displays) return std::nullopt;
    const auto displays = dependencies_.displays->activeDisplays();
    if (const auto pointer = dependencies_.poster ? dependencies_.poster->pointerLocation() : std::nullopt) {
        for (const DisplayInfo& display : displays) {
            if (display.bounds.contains(*pointer)) return display;
        }
    }
    for (const DisplayInfo& display : displays) {
        if (display.isMain) return display;
    }
    return std::nullopt;
}

std::vector<DisplayOutput> PlatformDisplayBrightnessService::outputsOf(
    const std::optional<DisplayInfo>& display) {
    if (!display || !dependencies_.gamma) return {};
    return dependencies_.gamma->outputs(display->id);
}

bool PlatformDisplayBrightnessService::postBrightnessKeys(bool up, int count) {
    if (!dependencies_.poster || !dependencies_.accessibilityTrusted()) return false;
    postMediaKeyPresses(*dependencies_.poster, up ? MediaKey::brightnessUp : MediaKey::brightnessDown,
                        std::clamp(count, 1, maxKeyPresses));
    return true;
}

bool PlatformDisplayBrightnessService::applyGammaDim(const std::vector<DisplayOutput>& outputs,
                                                     double scalar) {
    const auto ceiling = gammaCeiling(scalar);
    if (!ceiling) {
        restoreDisplayGamma();
        return true;
    }
    DisplayGamma* gamma = dependencies_.gamma.get();
    std::set<uint32_t> tables;
    for (const DisplayOutput& output : outputs) {
        if (output.table != 0) tables.insert(output.table);
    }
    if (!gamma || tables.empty()) {
        logFor("brightness").debug("the display under the pointer has no gamma ramp to dim");
        return false;
    }

    std::lock_guard lock(gammaMutex_);
    // The ramps this change replaces for the first time; a dimmed table's own ramp is saved already.
    std::map<uint32_t, DimmedTable> replaced;
    for (uint32_t table : tables) {
        if (savedRamps_.contains(table)) continue;
        auto ramp = gamma->ramp(table);
        if (!ramp) return false;
        const auto output = std::find_if(outputs.begin(), outputs.end(),
                                         [table](const DisplayOutput& o) { return o.table == table; });
        replaced.emplace(table, DimmedTable{output->name, table, std::move(*ramp)});
    }
    for (uint32_t table : tables) {
        const auto saved = savedRamps_.find(table);
        const size_t size =
            saved != savedRamps_.end() ? saved->second.ramp.size() : replaced.at(table).ramp.size();
        if (!gamma->setRamp(table, dimmedRamp(size, *ceiling))) {
            // A refused change leaves everything as it was.
            for (const auto& [replacedTable, dimmed] : replaced) gamma->setRamp(replacedTable, dimmed.ramp);
            logFor("brightness").notice("a gamma ramp was refused; the display is not dimmed");
            return false;
        }
    }
    if (!replaced.empty()) {
        savedRamps_.merge(replaced);
        if (record_) {
            std::vector<DimmedTable> recorded;
            for (const auto& [table, dimmed] : savedRamps_) recorded.push_back(dimmed);
            record_->save(std::move(recorded));
        }
    }
    state_.withLock([](State& s) { s.softwareDimActive = true; });
    return true;
}

void PlatformDisplayBrightnessService::restoreSavedRamps() {
    for (const auto& [table, dimmed] : savedRamps_) {
        // A table that went with a display change has nothing left to restore.
        if (!dependencies_.gamma->setRamp(table, dimmed.ramp)) {
            logFor("brightness").debug("a saved gamma ramp could not be put back");
        }
    }
    savedRamps_.clear();
    if (record_) record_->discard();
}

void PlatformDisplayBrightnessService::restoreRecordedDimming() {
    const auto& log = logFor("brightness");
    const auto contents = DimmingRecord::load(record_->file());
    if (!contents.present) return;
    if (contents.error) {
        log.error("the dimming record left by an earlier run is ignored and removed: " + *contents.error);
        record_->discard();
        record_->flush();
        return;
    }
    DisplayGamma* gamma = dependencies_.gamma.get();
    if (!gamma || !gamma->available()) {
        log.notice("displays left dimmed by an earlier run cannot be reached; their record is kept");
        return;
    }
    // Tables may have been handed around since: a connector's current table comes first.
    std::map<std::string, uint32_t> tableOfOutput;
    if (dependencies_.displays) {
        for (const DisplayInfo& display : dependencies_.displays->activeDisplays()) {
            for (const DisplayOutput& output : gamma->outputs(display.id)) {
                if (output.table != 0) tableOfOutput.emplace(output.name, output.table);
            }
        }
    }
    size_t restored = 0;
    for (const DimmedTable& dimmed : contents.tables) {
        const auto current = tableOfOutput.find(dimmed.output);
        const uint32_t table = current != tableOfOutput.end() ? current->second : dimmed.table;
        if (gamma->setRamp(table, dimmed.ramp)) {
            ++restored;
        } else {
            log.notice("the gamma ramp of " + dimmed.output +
                       " left dimmed by an earlier run could not be put back");
        }
    }
    log.notice("put back " + std::to_string(restored) + " of " + std::to_string(contents.tables.size()) +
               " gamma ramps left dimmed by an earlier run");
    record_->discard();
    record_->flush();
}

}  // namespace tavlin
