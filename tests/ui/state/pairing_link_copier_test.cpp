// The pairing-link copier on a recording clipboard and the coordinator rig: one write with the secret
// hint, a beep without a link, and the link taken off the clipboard when its code expires or is
// replaced, but only while the clipboard still holds it. The copy button's copied look.
#include "TavlinMac/ui/state/pairing_link_copier.h"

#include <gtest/gtest.h>

#include "tests/shell/coordinator_fakes.h"
#include "tests/support/fake_pasteboard.h"

namespace tavlin {
namespace {

struct CopierRig {
    CopierRig() {
        rig.make();
        copier = std::make_unique<PairingLinkCopier>(*rig.coordinator, pasteboard, [this] { ++beeps; });
    }
    std::optional<std::string> clipboardText() { return pasteboard->data(pasteboard_type::text, 1 << 16); }
    const std::optional<std::string>& link() const { return rig.coordinator->state().pairURI(); }

    CoordinatorRig rig;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    int beeps = 0;
    std::unique_ptr<PairingLinkCopier> copier;
};

TEST(PairingLinkCopier, WithoutALinkItBeepsAndWritesNothing) {
    CopierRig r;
    ASSERT_FALSE(r.link());
    EXPECT_FALSE(r.copier->copy());
    EXPECT_EQ(r.beeps, 1);
    EXPECT_TRUE(r.pasteboard->operations().empty());
}

TEST(PairingLinkCopier, WritesTheLinkWithTheSecretHintInOneWrite) {
    CopierRig r;
    r.rig.startAndSucceed();
    ASSERT_TRUE(r.link());
    EXPECT_TRUE(r.copier->copy());
    EXPECT_EQ(r.beeps, 0);
    EXPECT_EQ(r.pasteboard->writes(), std::vector<std::string>{"WRITE text/plain x-kde-passwordManagerHint"});
    EXPECT_EQ(r.clipboardText(), r.link());
    EXPECT_EQ(r.pasteboard->data(PairingLinkCopier::secretHintType, 64),
              std::optional<std::string>("secret"));
}

TEST(PairingLinkCopier, ARefusedWriteBeeps) {
    CopierRig r;
    r.rig.startAndSucceed();
    r.pasteboard->refuseWrites(true);
    EXPECT_FALSE(r.copier->copy());
    EXPECT_EQ(r.beeps, 1);
}

TEST(PairingLinkCopier, TheLinkLeavesTheClipboardWhenItsCodeExpiresOrIsReplaced) {
    struct Case {
        const char* name;
        std::function<void(CopierRig&)> act;
    } cases[] = {
        {"expiry", [](CopierRig& r) { r.rig.actor->advance(61); }},
        {"replaced",
         [](CopierRig& r) {
             r.rig.coordinator->regeneratePairingToken();
             r.rig.actor->runPending();
         }},
        {"service stopped", [](CopierRig& r) { r.rig.coordinator->stop(); }},
    };
    for (const auto& test : cases) {
        CopierRig r;
        r.rig.startWithCodeFor(60);
        ASSERT_TRUE(r.copier->copy());
        r.rig.actor->advance(59);
        EXPECT_EQ(r.clipboardText(), r.link()) << test.name;
        test.act(r);
        const auto ops = r.pasteboard->operations();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "CLEAR"), 1) << test.name;
        EXPECT_FALSE(r.clipboardText()) << test.name;
    }
}

TEST(PairingLinkCopier, WhatWasCopiedInBetweenStays) {
    struct Case {
        const char* name;
        std::function<void(CopierRig&)> replace;
    } cases[] = {
        {"another program",
         [](CopierRig& r) {
             r.pasteboard->setForeignContent({{"text/plain", "mine"}});
         }},
        {"this program",
         [](CopierRig& r) {
             r.pasteboard->write({{"text/plain", "mine"}});
         }},
    };
    for (const auto& test : cases) {
        CopierRig r;
        r.rig.startWithCodeFor(60);
        ASSERT_TRUE(r.copier->copy());
        test.replace(r);
        r.rig.actor->advance(61);
        r.rig.actor->runPending();
        EXPECT_EQ(r.clipboardText(), std::optional<std::string>("mine")) << test.name;
        const auto ops = r.pasteboard->operations();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "CLEAR"), 0) << test.name;
    }
}

TEST(CopiedLook, TwoCopiesASecondApartEndTheLookWithTheFirstTimer) {
    auto clock = std::make_shared<ManualClock>();
    ManualMainActor actor(clock);
    int changes = 0;
    CopiedLook look(actor, [&] { ++changes; });
    look.start();
    EXPECT_TRUE(look.active());
    actor.advance(1);
    look.start();
    actor.advance(0.79);
    EXPECT_TRUE(look.active());
    actor.advance(0.02);
    EXPECT_FALSE(look.active());
    actor.advance(2);
    EXPECT_FALSE(look.active());
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace tavlin
