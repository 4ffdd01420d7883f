#include "TavlinMac/overlays/stage_presenter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/overlays/pptx_builder.h"
#include "tests/support/ax_tree_builder.h"
#include "tests/support/fake_displays.h"
#include "tests/support/fake_window_system.h"
#include "tests/support/manual_main_actor.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

constexpr int32_t impress = 4242;

class CountingSpotlight final : public PresenterSpotlightOverlay {
  public:
    void update(CVPresenterPointerMode, float, float) override {}
    void hide() override { ++hides; }
    int hides = 0;
};

struct PresenterRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualMainActor> main = std::make_shared<ManualMainActor>(clock);
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
    std::shared_ptr<FakeDisplays> displays =
        std::make_shared<FakeDisplays>(std::vector<DisplayInfo>{{1, "A", {0, 0, 1440, 900}, true}});
    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>();
    std::shared_ptr<CountingSpotlight> spotlight = std::make_shared<CountingSpotlight>();
    std::optional<std::filesystem::path> document;
    std::shared_ptr<StagePresenter> presenter;
    std::mutex mutex;
    std::vector<std::string> notified;

    PresenterRig() {
        StagePresenter::Dependencies d;
        d.windows = windows;
        d.displays = displays;
        d.accessibility = ax;
        d.spotlight = spotlight;
        d.mainActor = main;
        d.clock = clock;
        d.findDocument = [this](int32_t, const std::string&) { return document; };
        presenter = StagePresenter::create(std::move(d));
        presenter->setOnStateChange([this](bool active, uint16_t index, uint16_t total) {
            std::lock_guard lock(mutex);
            notified.push_back((active ? "on " : "off ") + std::to_string(index) + "/" + std::to_string(total));
        });
    }

    std::vector<std::string> notes() {
        std::lock_guard lock(mutex);
        return notified;
    }

    void showWindow(Rect frame, std::string title = "", int layer = 0) {
        WindowInfo w;
        w.windowID = 7;
        w.pid = impress;
        w.title = std::move(title);
        w.frame = frame;
        w.onScreen = true;
        w.layer = layer;
        windows->setWindows({w});
    }

    void front(const std::string& bundle = "libreoffice-impress", int32_t pid = impress) {
        presenter->frontApplicationChanged({bundle, "LibreOffice Impress", pid, "deck.pptx - Impress"});
        presenter->drain();
    }

    void poll() {
        clock->advance(StagePresenter::pollSeconds);
        presenter->drain();
    }
};

TEST(StagePresenter, AWindowCoveringADisplayStartsTheSlideshow) {
    struct Case {
        Rect frame;
        std::string title;
        int layer;
        bool slideshow;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1440, 900}, "", 0, true},                             // full display, no name
        {{0, 0, 1383, 847}, "", 0, true},                             // 0.96 × 0.94 just reached
        {{0, 0, 1382, 900}, "", 0, false},                            // too narrow
        {{0, 0, 1440, 845}, "", 0, false},                            // too low
        {{0, 0, 1440, 900}, "deck.pptx - Impress", 0, false},         // an editor window
        {{0, 0, 1440, 900}, "Presenting: Slide Show", 0, true},
        {{0, 0, 1440, 900}, "Presenter Console", 0, true},
        {{0, 0, 1440, 900}, "deck.pptx - Impress", 3, true},          // above the normal layer
        {{0, 0, 1440, 900}, "", -1, false},                           // below the desktop
        {{0, 0, 590, 390}, "", 0, false},                             // small display, small window
    };
    for (const Case& c : cases) {
        PresenterRig rig;
        if (c.frame.width < 600) rig.displays->setDisplays({{1, "S", {0, 0, 600, 400}, true}});
        rig.showWindow(c.frame, c.title, c.layer);
        rig.front();
        EXPECT_EQ(rig.presenter->notesSnapshot().active, c.slideshow) << c.title << " " << c.frame.width;
    }
}

TEST(StagePresenter, OnlyPresentationProgramsAreFollowed) {
    PresenterRig rig;
    rig.showWindow({0, 0, 1440, 900});
    rig.presenter->frontApplicationChanged({"org.gnome.gedit", "Text Editor", impress, ""});
    rig.presenter->drain();
    EXPECT_FALSE(rig.presenter->notesSnapshot().active);
    rig.presenter->frontApplicationChanged({"wps", "WPS Office", impress, "talk.pptx"});
    rig.presenter->drain();
    EXPECT_TRUE(rig.presenter->notesSnapshot().active);
}

TEST(StagePresenter, PollsNoticeTheSlideshowStartingAndEnding) {
    PresenterRig rig;
    rig.showWindow({100, 100, 800, 600}, "deck.pptx - Impress");
    rig.front();
    EXPECT_TRUE(rig.notes().empty());
    rig.showWindow({0, 0, 1440, 900});
    rig.poll();
    EXPECT_EQ(rig.notes(), (std::vector<std::string>{"on 1/0"}));
    rig.poll();
    EXPECT_EQ(rig.notes().size(), 1u);  // still presenting: no news
    rig.showWindow({100, 100, 800, 600}, "deck.pptx - Impress");
    rig.poll();
    EXPECT_EQ(rig.notes(), (std::vector<std::string>{"on 1/0", "off 0/0"}));
    rig.main->runPending();
    EXPECT_EQ(rig.spotlight->hides, 1);
}

TEST(StagePresenter, AnotherProgramInFrontEndsPresentingAtOnce) {
    PresenterRig rig;
    rig.showWindow({0, 0, 1440, 900});
    rig.front();
    rig.presenter->frontApplicationChanged({"org.gnome.Nautilus", "Files", 99, ""});
    EXPECT_EQ(rig.notes(), (std::vector<std::string>{"on 1/0", "off 0/0"}));
    rig.presenter->drain();
    rig.poll();
    EXPECT_EQ(rig.notes().size(), 2u);
}

TEST(StagePresenter, DisablingNotifiesOnceAndIgnoresFrontChanges) {
    PresenterRig rig;
    rig.showWindow({0, 0, 1440, 900});
    rig.front();
    rig.presenter->setEnabled(false);
    rig.presenter->setEnabled(false);
    rig.poll();
    rig.front();
    rig.poll();
    EXPECT_EQ(rig.notes(), (std::vector<std::string>{"on 1/0", "off 0/0"}));
}

TEST(StagePresenter, SlidesStepWithinTheTotal) {
    TempDir dir;
    std::vector<PptxPart> parts;
    for (int i = 1; i <= 10; ++i) parts.push_back(slidePart(i));
    writePptx(dir.path() / "deck.pptx", parts);
    PresenterRig rig;
    rig.document = dir.path() / "deck.pptx";
    rig.showWindow({0, 0, 1440, 900});
    rig.front();
    rig.presenter->stepSlide(9);
    rig.presenter->stepSlide(1);
    rig.presenter->stepSlide(-7);
    rig.presenter->stepSlide(-5);
    EXPECT_EQ(rig.notes(), (std::vector<std::string>{"on 1/10", "on 10/10", "on 10/10", "on 3/10", "on 1/10"}));
}

TEST(StagePresenter, WithoutATotalSlidesHaveNoUpperBoundButTheWireCapsThem) {
    PresenterRig rig;
    rig.showWindow({0, 0, 1440, 900});
    rig.front();
    rig.presenter->stepSlide(70000);
    EXPECT_EQ(rig.notes().back(), "on 65535/0");
    EXPECT_EQ(rig.presenter->notesSnapshot().slideIndex, 70001);
    rig.presenter->setEnabled(false);
    rig.presenter->stepSlide(1);  // not presenting: nothing changes, nobody hears
    EXPECT_EQ(rig.notes().back(), "off 0/0");
}

class PresenterNotesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<PptxPart> parts;
        for (int i = 1; i <= 3; ++i) parts.push_back(slidePart(i));
        parts.push_back(notesPart(1, {"Welcome", "everyone"}));
        parts.push_back(notesPart(3, {"Thanks"}));
        writePptx(deck, parts);
        rig.document = deck;
        rig.showWindow({0, 0, 1440, 900});
    }
    void refreshAfterStep(int delta) {
        rig.presenter->stepSlide(delta);
        rig.clock->advance(StagePresenter::notesRefreshDelay);
        rig.presenter->drain();
    }

    TempDir dir;
    std::filesystem::path deck = dir.path() / "deck.pptx";
    PresenterRig rig;
};

TEST_F(PresenterNotesTest, NotesFollowTheSlidesOfTheFileShown) {
    rig.front();
    PresenterNotesResponse notes = rig.presenter->notesSnapshot();
    EXPECT_EQ(notes.notes, "Welcome everyone");
    EXPECT_EQ(notes.mode, "pptx");
    EXPECT_EQ(notes.slideTotal, 3);
    refreshAfterStep(1);
    EXPECT_EQ(rig.presenter->notesSnapshot().notes, "");
    EXPECT_EQ(rig.presenter->notesSnapshot().mode, "pptx");
    rig.presenter->stepSlide(1);  // the cache answers at once, before the refresh
    EXPECT_EQ(rig.presenter->notesSnapshot().notes, "Thanks");
}

TEST_F(PresenterNotesTest, ASecondSlideshowOfTheSameFileKeepsItsTotalAndAnotherGetsNoNotes) {
    rig.front();
    rig.presenter->frontApplicationChanged({"org.gnome.Nautilus", "Files", 99, ""});
    rig.presenter->drain();
    rig.front();
    EXPECT_EQ(rig.notes(), (std::vector<std::string>{"on 1/3", "off 0/0", "on 1/3"}));
    EXPECT_EQ(rig.presenter->notesSnapshot().notes, "Welcome everyone");

    rig.presenter->frontApplicationChanged({"org.gnome.Nautilus", "Files", 99, ""});
    rig.presenter->drain();
    rig.document.reset();
    rig.front();
    const PresenterNotesResponse notes = rig.presenter->notesSnapshot();
    EXPECT_EQ(notes.notes, "");
    EXPECT_EQ(notes.mode, "blind");
    rig.presenter->stepSlide(2);
    EXPECT_EQ(rig.presenter->notesSnapshot().notes, "");
}

TEST_F(PresenterNotesTest, TheFileIsReadAgainOnlyWhenItChanged) {
    auto writeStored = [&](const std::string& word) {
        writePptx(deck, {slidePart(1), slidePart(2), slidePart(3), notesPart(1, {"Welcome", word})}, false);
    };
    writeStored("everyone");
    rig.front();
    // Same size and time, other contents: the cache stands.
    const auto stamp = std::filesystem::last_write_time(deck);
    writeStored("everyall");
    std::filesystem::last_write_time(deck, stamp);
    rig.poll();
    EXPECT_EQ(rig.presenter->notesSnapshot().notes, "Welcome everyone");
    std::filesystem::last_write_time(deck, stamp + std::chrono::seconds(5));
    rig.poll();
    EXPECT_EQ(rig.presenter->notesSnapshot().notes, "Welcome everyall");
}

TEST_F(PresenterNotesTest, TextInANotesWindowWinsOverTheFile) {
    AXSpec app{{{"AXRole", std::string("AXApplication")}}, {}, {}};
    AXSpec notesWindow{{{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Presenter Notes")}},
                       {AXSpec{{{"AXRole", std::string("AXStaticText")}, {"AXValue", std::string("short")}}, {}, {}},
                        AXSpec{{{"AXRole", std::string("AXGroup")}},
                               {AXSpec{{{"AXRole", std::string("AXTextArea")},
                                        {"AXValue", std::string("  Speak slowly  \n")}},
                                       {},
                                       {}}},
                               {}}},
                       {}};
    const AccessibilityElement appElement = buildAXTree(*rig.ax, impress, app);
    const AccessibilityElement window = buildAXTree(*rig.ax, impress, notesWindow, appElement);
    rig.ax->putAttribute(appElement, "AXWindows", std::vector<AccessibilityElement>{window});
    rig.front();
    const PresenterNotesResponse notes = rig.presenter->notesSnapshot();
    EXPECT_EQ(notes.notes, "Speak slowly");
    EXPECT_EQ(notes.mode, "ax_live");
    EXPECT_EQ(notes.slideTotal, 3);  // the file still gave the total
}

}  // namespace
}  // namespace tavlin
