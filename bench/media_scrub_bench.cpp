// Changed phases of a scrub in direct drag (the thumb held on a player's timeline) beside pointer
// moves, both as packets through the engine's handlePacket into a poster that only counts, in the
// same run. A drag step should keep at least 0.8 of the moves' rate (time ratio at most 1.25).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "TavlinMac/media_control/media_scrubber.h"
#include "TavlinMac/probes/injection_engine.h"
#include "bench/ratio_reporter.h"
#include "bench/recording_poster.h"

namespace {

using namespace tavlin;

constexpr int batch = 64;
constexpr int32_t playerPID = 4242;

// One player: an application whose focused window holds a 1000-point timeline at 40 %.
class PlayerTree final : public Accessibility {
  public:
    bool isTrusted() override { return true; }
    std::optional<AccessibilityElement> elementAtPoint(Point, double) override { return std::nullopt; }
    std::optional<AccessibilityElement> applicationElement(int32_t pid) override {
        if (pid != playerPID) return std::nullopt;
        return AccessibilityElement{1};
    }
    std::optional<int32_t> pid(AccessibilityElement) override { return playerPID; }
    void setMessagingTimeout(AccessibilityElement, double) override {}
    std::optional<AccessibilityValue> attribute(AccessibilityElement e, const std::string& name) override {
        static const std::map<std::pair<uint64_t, std::string>, AccessibilityValue> values{
            {{1, "AXFocusedWindow"}, AccessibilityElement{2}},
            {{2, "AXRole"}, std::string("AXWindow")},
            {{2, "AXPosition"}, Point{0, 0}},
            {{2, "AXSize"}, Size{1200, 800}},
            {{2, "AXChildren"}, std::vector<AccessibilityElement>{{3}}},
            {{3, "AXRole"}, std::string("AXSlider")},
            {{3, "AXDescription"}, std::string("playback")},
            {{3, "AXPosition"}, Point{100, 740}},
            {{3, "AXSize"}, Size{1000, 16}},
            {{3, "AXMinValue"}, 0.0},
            {{3, "AXMaxValue"}, 100.0},
            {{3, "AXValue"}, 40.0},
        };
        const auto it = values.find({e.id, name});
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    std::optional<AccessibilityValue> parameterizedAttribute(AccessibilityElement, const std::string&,
                                                             const AccessibilityValue&) override {
        return std::nullopt;
    }
    bool isAttributeSettable(AccessibilityElement, const std::string&) override { return false; }
    bool setAttribute(AccessibilityElement, const std::string&, const AccessibilityValue&) override {
        return false;
    }
    std::vector<std::string> actionNames(AccessibilityElement) override { return {}; }
    bool performAction(AccessibilityElement, const std::string&) override { return false; }
};

class PlayerInFront final : public Workspace {
  public:
    bool available() const override { return true; }
    std::optional<RunningApplication> frontmostApplication() override {
        return RunningApplication{"org.videolan.vlc", "VLC", playerPID, true};
    }
};

using bench_support::RecordingPoster;

struct Rig {
    Rig() {
        auto workspace = std::make_shared<PlayerInFront>();
        MediaSceneDetector::Dependencies scene{std::make_shared<PlayerTree>(), workspace, nullptr, nullptr,
                                               0};
        scrubber = std::make_shared<MediaScrubber>(
            MediaScrubber::Dependencies{std::make_shared<MediaSceneDetector>(scene), nullptr});
        InjectionEngine::Dependencies deps;
        deps.poster = poster;
        deps.workspace = workspace;
        deps.hooks.windowMedia = scrubber;
        engine = std::make_shared<InjectionEngine>(false, std::move(deps));
        scrubber->attach(engine);
    }
    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    std::shared_ptr<MediaScrubber> scrubber;
    std::shared_ptr<InjectionEngine> engine;
};

void BM_MovePackets(benchmark::State& state) {
    Rig rig;
    float sign = 1;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) rig.engine->handlePacket(CVPacket::move{3 * sign, 2 * sign, 8});
        rig.engine->waitUntilIdle();
        sign = -sign;
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_MovePackets)->UseRealTime();

void BM_ScrubDragPackets(benchmark::State& state) {
    Rig rig;
    rig.engine->handlePacket(CVPacket::mediaScrub{CVMediaScrubPhase::began, 0, 1});
    // The lookup, the glide and the press take their real time once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (rig.poster->lastMouse.type != EventType::leftMouseDown &&
           std::chrono::steady_clock::now() < deadline) {
        rig.engine->waitUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (rig.poster->lastMouse.type != EventType::leftMouseDown) {
        state.SkipWithError("the thumb was never pressed");
        return;
    }
    float sign = 1;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            rig.engine->handlePacket(CVPacket::mediaScrub{CVMediaScrubPhase::changed, 3 * sign, 1});
        rig.engine->waitUntilIdle();
        sign = -sign;
    }
    state.SetItemsProcessed(state.iterations() * batch);
    rig.engine->handlePacket(CVPacket::mediaScrub{CVMediaScrubPhase::ended, 0, 1});
    rig.engine->waitUntilIdle();
}
BENCHMARK(BM_ScrubDragPackets)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"scrub drag steps / moves (time per packet)", "BM_ScrubDragPackets/real_time",
          "BM_MovePackets/real_time", 1.25}});
}
