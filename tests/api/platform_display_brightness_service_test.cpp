// The brightness service over fake displays, a recording poster and scripted gamma tables.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <limits>

#include "TavlinMac/api/platform_display_brightness_service.h"
#include "platform/media_keys.h"
#include "tests/support/fake_display_gamma.h"
#include "tests/support/fake_displays.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace tavlin {
namespace {

using Service = PlatformDisplayBrightnessService;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The display's own ramp before any dimming: distinct from every dimmed one.
const GammaRamp profile = linearRamp(256, 60000);

std::string setLine(uint32_t table, float ceiling) {
    return "SET " + std::to_string(table) + " top=" + std::to_string(std::lround(double(ceiling) * 65535));
}

// Main display 1 (an external monitor on table 11) at the origin, display 2 to its right (a built-in
// panel on table 12); the pointer starts on the main display.
class BrightnessTest : public ::testing::Test {
  protected:
    BrightnessTest() {
        displays = std::make_shared<FakeDisplays>(std::vector<DisplayInfo>{
            makeDisplay(1, {0, 0, 1920, 1080}, true), makeDisplay(2, {1920, 0, 1440, 900})});
        poster = std::make_shared<FakeEventPoster>(nullptr, Point{100, 100});
        gamma = std::make_shared<FakeDisplayGamma>();
        gamma->setOutputs(1, {{"HDMI-1", 11}});
        gamma->setOutputs(2, {{"eDP-1", 12}});
        gamma->setTable(11, profile);
        gamma->setTable(12, profile);
    }

    std::unique_ptr<Service> make(std::optional<std::filesystem::path> dimmingRecord = std::nullopt) {
        return std::make_unique<Service>(
            Service::Dependencies{displays, poster, gamma, [this] { return trusted; }, dimmingRecord});
    }

    void pointAtBuiltIn() { poster->setPointer(Point{2000, 100}); }

    // The brightness keys posted, as "up"/"down" words in order, one a press.
    std::vector<std::string> presses() const {
        std::vector<std::string> words;
        for (const PostedEvent& posted : poster->events()) {
            const auto* event = std::get_if<SystemDefinedEvent>(&posted.event);
            if (!event || event->modifierFlags != 0xA00) continue;
            const auto key = event->data1 >> 16;
            words.push_back(key == MediaKey::brightnessUp     ? "up"
                            : key == MediaKey::brightnessDown ? "down"
                                                              : "?");
        }
        return words;
    }

    std::shared_ptr<FakeDisplays> displays;
    std::shared_ptr<FakeEventPoster> poster;
    std::shared_ptr<FakeDisplayGamma> gamma;
    bool trusted = true;
};

TEST(BrightnessArithmetic, GammaCeilingKeepsAQuarterAndHandsTheTopBackToTheDisplay) {
    const struct {
        double scalar;
        std::optional<float> ceiling;
    } cases[] = {
        {0.0, 0.26f}, {0.5, 0.63f}, {0.25, 0.445f}, {-3.0, 0.26f}, {0.984, 0.98816f}, {0.985, {}},
        {0.99, {}},   {1.0, {}},    {nan, {}},      {inf, {}},     {-inf, 0.26f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scalar);
        const auto ceiling = Service::gammaCeiling(c.scalar);
        ASSERT_EQ(ceiling.has_value(), c.ceiling.has_value());
        if (ceiling) {
            EXPECT_NEAR(*ceiling, *c.ceiling, 1e-6);
        }
    }
}

TEST(BrightnessArithmetic, DimmedRampRisesEvenlyFromZeroToTheCeiling) {
    const GammaRamp ramp = Service::dimmedRamp(256, 0.63f);
    ASSERT_EQ(ramp.size(), 256u);
    EXPECT_EQ(ramp.red, ramp.green);
    EXPECT_EQ(ramp.red, ramp.blue);
    EXPECT_EQ(ramp.red.front(), 0);
    EXPECT_EQ(ramp.red.back(), 41287);  // 0.63 of 65535
    EXPECT_EQ(ramp.red[51], std::lround(0.63 * 65535 * 51 / 255));
    for (size_t i = 1; i < ramp.size(); ++i) ASSERT_LE(ramp.red[i - 1], ramp.red[i]);

    EXPECT_EQ(Service::dimmedRamp(1, 0.5f).red, std::vector<uint16_t>{32768});
    EXPECT_EQ(Service::dimmedRamp(2, 1.0f).red, (std::vector<uint16_t>{0, 65535}));
    EXPECT_EQ(Service::dimmedRamp(0, 0.5f).size(), 0u);
}

TEST(BrightnessArithmetic, TargetPressesRoundHalfAwayAndStopAtFour) {
    const struct {
        double previous, target;
        int presses;
    } cases[] = {
        {0.75, 0.25, 4},    {0.75, 0.75, 0}, {0.75, 0.78, 0}, {0.75, 0.78125, 1},
        {0.75, 0.71875, 1}, {0.5, 0.625, 2}, {0.0, 1.0, 4},   {1.0, 0.8125, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.previous) + " -> " + std::to_string(c.target));
        EXPECT_EQ(Service::targetPresses(c.previous, c.target), c.presses);
    }
}

TEST_F(BrightnessTest, AFreshServiceReportsThreeQuartersOfTheMainDisplay) {
    auto service = make();
    const auto current = service->currentBrightness();
    EXPECT_EQ(current.scalar, 0.75);
    EXPECT_FALSE(current.isBuiltIn);
    EXPECT_TRUE(gamma->lines().empty());
    EXPECT_TRUE(poster->events().empty());
}

TEST_F(BrightnessTest, AnExternalDisplayIsDimmedByItsRampFromTheModel) {
    // Each row starts from a fresh service (model 0.75); `ceiling` absent: the display's own ramp.
    const struct {
        int steps;
        std::optional<double> target;
        double scalar;
        std::optional<float> ceiling;
    } cases[] = {
        {2, {}, 0.875, 0.9075f},
        {10, {}, 1.0, {}},
        {-20, {}, 0.0, 0.26f},
        {-4, {}, 0.5, 0.63f},
        {0, {}, 0.75, 0.815f},        // set again for the unchanged value
        {0, 1.5, 0.75, 0.815f},       // a target out of range leaves the model alone
        {-1, nan, 0.6875, 0.76875f},  // an unusable target falls back to the steps
        {3, -0.1, 0.9375, 0.95375f},
        {0, 0.5, 0.5, 0.63f},
        {5, 0.5, 0.5, 0.63f},  // a valid target wins over the steps
        {0, 0.99, 0.99, {}},
        {0, 0.0, 0.0, 0.26f},
        {std::numeric_limits<int>::min(), {}, 0.0, 0.26f},
        {std::numeric_limits<int>::max(), {}, 1.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " " + (c.target ? std::to_string(*c.target) : "none"));
        gamma->setTable(11, profile);
        gamma->clearLines();
        auto service = make();
        const auto result = service->adjust(c.steps, c.target);
        EXPECT_DOUBLE_EQ(result.scalar, c.scalar);
        EXPECT_FALSE(result.isBuiltIn);
        EXPECT_DOUBLE_EQ(service->currentBrightness().scalar, c.scalar);
        EXPECT_EQ(service->softwareDimActive(), c.ceiling.has_value());
        if (c.ceiling) {
            EXPECT_EQ(gamma->ramp(11), Service::dimmedRamp(256, *c.ceiling));
            EXPECT_EQ(gamma->lines(), std::vector<std::string>{setLine(11, *c.ceiling)});
        } else {
            EXPECT_EQ(gamma->ramp(11), profile);
            EXPECT_TRUE(gamma->lines().empty());
        }
        EXPECT_TRUE(poster->events().empty());
    }
}

TEST_F(BrightnessTest, TheRampFirstReplacedIsTheOneEveryEndOfDimmingPutsBack) {
    auto service = make();
    service->adjust(0, 0.5);
    service->adjust(0, 0.25);
    EXPECT_EQ(gamma->ramp(11), Service::dimmedRamp(256, *Service::gammaCeiling(0.25)));
    // The top of the rail ends dimming with the display's own ramp, not the first dimmed one.
    service->adjust(0, 0.985);
    EXPECT_EQ(gamma->ramp(11), profile);
    EXPECT_FALSE(service->softwareDimActive());

    // A display change ends it too; a second one, with nothing dimmed, changes nothing.
    service->adjust(-2, std::nullopt);
    ASSERT_TRUE(service->softwareDimActive());
    gamma->clearLines();
    displays->emitChange();
    EXPECT_EQ(gamma->ramp(11), profile);
    displays->emitChange();
    service->restoreDisplayGamma();
    EXPECT_EQ(gamma->lines(), std::vector<std::string>{"SET 11 top=60000"});

    // So does the service's end, and after it no display change reaches it.
    service->adjust(-2, std::nullopt);
    service.reset();
    EXPECT_EQ(gamma->ramp(11), profile);
    EXPECT_EQ(displays->observerCount(), 0u);
}

TEST_F(BrightnessTest, ARefusedRampChangesNothing) {
    gamma->setRefusing(11, true);
    auto service = make();
    const auto refused = service->adjust(0, 0.5);
    EXPECT_EQ(refused.scalar, 0.5);
    EXPECT_EQ(refused.error, "unavailable");
    EXPECT_FALSE(service->softwareDimActive());
    EXPECT_EQ(gamma->ramp(11), profile);

    // A display on two controllers, the second refusing: the first gets its own ramp back.
    gamma->setRefusing(11, false);
    gamma->setTable(13, profile);
    gamma->setRefusing(13, true);
    gamma->setOutputs(1, {{"DP-1", 11}, {"DP-2", 13}, {"DP-3", 0}});
    EXPECT_EQ(service->adjust(0, 0.3).error, "unavailable");
    EXPECT_FALSE(service->softwareDimActive());
    EXPECT_EQ(gamma->ramp(11), profile);
    EXPECT_EQ(gamma->ramp(13), profile);

    // A display without controllers, or no gamma at all, cannot be dimmed either.
    gamma->setOutputs(1, {{"VIRTUAL-1", 0}});
    EXPECT_EQ(service->adjust(0, 0.3).error, "unavailable");
    gamma->setAvailable(false);
    EXPECT_EQ(service->adjust(0, 0.3).error, "unavailable");
    EXPECT_FALSE(service->softwareDimActive());
    // At the top of the rail the display shows its own ramp again: nothing to refuse.
    EXPECT_EQ(service->adjust(0, 1.0).error, std::nullopt);
}

TEST_F(BrightnessTest, ABuiltInPanelGetsBrightnessKeysThatFollowTheTarget) {
    // Each row starts from a fresh service (model 0.75) with the pointer on the built-in panel.
    const struct {
        int steps;
        std::optional<double> target;
        double scalar;
        std::vector<std::string> presses;
    } cases[] = {
        {0, 0.25, 0.25, {"down", "down", "down", "down"}},  // 8 steps away, at most 4 presses
        {0, 0.75, 0.75, {}},                                // no change, no press
        {0, 0.78, 0.78, {}},                                // rounds to no press
        {0, 0.875, 0.875, {"up", "up"}},
        {2, 0.5, 0.5, {"down", "down", "down", "down"}},  // the target, not the steps, decides
        {-3, 0.75, 0.75, {}},
        {3, {}, 0.9375, {"up", "up", "up"}},
        {-20, {}, 0.0, std::vector<std::string>(8, "down")},
        {std::numeric_limits<int>::min(), {}, 0.0, std::vector<std::string>(8, "down")},
        {0, 1.5, 0.75, {}},
        {0, nan, 0.75, {}},
        {-1, inf, 0.6875, {"down"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " " + (c.target ? std::to_string(*c.target) : "none"));
        poster->clear();
        pointAtBuiltIn();
        auto service = make();
        const auto result = service->adjust(c.steps, c.target);
        EXPECT_DOUBLE_EQ(result.scalar, c.scalar);
        EXPECT_TRUE(result.isBuiltIn);
        EXPECT_EQ(result.error, std::nullopt);
        EXPECT_EQ(presses(), c.presses);
        EXPECT_TRUE(gamma->lines().empty());
        EXPECT_FALSE(service->softwareDimActive());
    }
}

TEST_F(BrightnessTest, APressIsADownAndAnUpOfTheSpecialKey) {
    pointAtBuiltIn();
    auto service = make();
    service->adjust(-1, std::nullopt);
    const auto events = poster->events();
    ASSERT_EQ(events.size(), 2u);
    const SystemDefinedEvent down{8, 0xA00, (3 << 16) | 0xA00, -1, EventTap::hid};
    const SystemDefinedEvent up{8, 0xB00, (3 << 16) | 0xB00, -1, EventTap::hid};
    EXPECT_EQ(std::get<SystemDefinedEvent>(events[0].event), down);
    EXPECT_EQ(std::get<SystemDefinedEvent>(events[1].event), up);
}

TEST_F(BrightnessTest, WithoutTrustTheModelMovesButNoKeyIsPosted) {
    trusted = false;
    pointAtBuiltIn();
    auto service = make();
    const auto untrusted = service->adjust(3, std::nullopt);
    EXPECT_EQ(untrusted.scalar, 0.9375);
    EXPECT_EQ(untrusted.error, "unavailable");
    EXPECT_EQ(service->currentBrightness().scalar, 0.9375);
    EXPECT_TRUE(poster->events().empty());
}

TEST_F(BrightnessTest, ThePointerPicksTheDisplayAndTheMainOneStandsInWhenItIsNowhere) {
    auto service = make();
    pointAtBuiltIn();
    EXPECT_TRUE(service->adjust(1, std::nullopt).isBuiltIn);
    // The main display's kind is what the current brightness reports, wherever the pointer is.
    EXPECT_FALSE(service->currentBrightness().isBuiltIn);

    for (std::optional<Point> nowhere : {std::optional<Point>{Point{-50, -50}}, std::optional<Point>{}}) {
        poster->setPointer(nowhere);
        gamma->clearLines();
        EXPECT_FALSE(service->adjust(0, 0.5).isBuiltIn);
        EXPECT_EQ(gamma->lines(), std::vector<std::string>{setLine(11, 0.63f)});
    }

    // No display at all: nothing is dimmed and nothing is pressed.
    service->restoreDisplayGamma();
    displays->setAvailable(false);
    poster->clear();
    gamma->clearLines();
    const auto result = service->adjust(0, 0.25);
    EXPECT_EQ(result.scalar, 0.25);
    EXPECT_FALSE(result.isBuiltIn);
    EXPECT_TRUE(gamma->lines().empty());
    EXPECT_TRUE(poster->events().empty());
}

TEST_F(BrightnessTest, DimmingIsRecordedWhileItIsInForce) {
    TempDir dir;
    const auto record = dir.path() / "state" / DimmingRecord::fileName;
    auto service = make(record);
    EXPECT_FALSE(std::filesystem::exists(record));

    service->adjust(0, 0.5);
    service->flushDimmingRecord();
    const auto contents = DimmingRecord::load(record);
    EXPECT_FALSE(contents.error);
    EXPECT_EQ(contents.tables, (std::vector<DimmedTable>{{"HDMI-1", 11, profile}}));
    EXPECT_EQ(std::filesystem::status(record).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    service->restoreDisplayGamma();
    service->flushDimmingRecord();
    EXPECT_FALSE(std::filesystem::exists(record));
    // The service's end removes it as well.
    service->adjust(0, 0.3);
    service.reset();
    EXPECT_EQ(gamma->ramp(11), profile);
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(BrightnessTest, AStartAfterAKillWhileDimmingPutsTheRampsBack) {
    TempDir dir;
    const auto record = dir.path() / DimmingRecord::fileName;
    // A run of its own that dims the external display and is killed before it can undo anything.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto service = make(record);
        service->adjust(0, 0.5);
        service->flushDimmingRecord();
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(record));

    // The display still shows what the killed run set.
    const GammaRamp dimmed = Service::dimmedRamp(256, 0.63f);
    gamma->setTable(11, dimmed);
    auto service = make(record);
    EXPECT_EQ(gamma->ramp(11), profile);
    EXPECT_EQ(gamma->ramp(12), profile);
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_FALSE(service->softwareDimActive());
}

TEST_F(BrightnessTest, ARecordLeftBehindIsPutBackOnceOrIgnoredWhenItIsNoRecord) {
    const GammaRamp dimmed = Service::dimmedRamp(256, 0.26f);
    const std::string valid = DimmingRecord::encode({{"HDMI-1", 11, profile}});
    const std::string sizes =
        R"({"tables":[{"output":"HDMI-1","table":11,"red":"AAA=","green":"AAAAAA==","blue":"AAA="}]})";
    const struct {
        const char* name;
        std::string text;
        bool restored;
    } cases[] = {
        {"a record", valid, true},
        // The connector now on another table: its current one is the one put back.
        {"a connector that moved", DimmingRecord::encode({{"HDMI-1", 99, profile}}), true},
        {"not JSON", "{\"tables\": [", false},
        {"empty", "", false},
        {"channels of unequal sizes", sizes, false},
        {"table 0", R"({"tables":[{"output":"HDMI-1","table":0,"red":"AAA=","green":"AAA=","blue":"AAA="}]})",
         false},
        {"no list", R"({"tables":{}})", false},
        {"a channel that is not base64",
         R"({"tables":[{"output":"x","table":1,"red":"%%","green":"AAA=","blue":"AAA="}]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto record = dir.path() / DimmingRecord::fileName;
        writeTextFile(record, c.text);
        gamma->setTable(11, dimmed);
        gamma->clearLines();
        auto service = make(record);
        EXPECT_EQ(gamma->ramp(11), c.restored ? profile : dimmed);
        EXPECT_EQ(gamma->lines().size(), c.restored ? 1u : 0u);
        EXPECT_FALSE(std::filesystem::exists(record));
        // Dimming goes on as usual afterwards.
        service->adjust(0, 0.5);
        EXPECT_TRUE(service->softwareDimActive());
    }

    // With no display to reach, the record stays for a later start.
    TempDir dir;
    const auto record = dir.path() / DimmingRecord::fileName;
    writeTextFile(record, valid);
    gamma->setAvailable(false);
    make(record);
    EXPECT_TRUE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace tavlin
