// The paired-device list and removal.
#include <gtest/gtest.h>

#include "TavlinMac/api/device_routes.h"
#include "tests/api/api_router_fixture.h"

namespace tavlin {
namespace {

using DeviceRoutesTest = ApiRouterTest;

TEST_F(DeviceRoutesTest, TheListGivesEveryDeviceWithTimesTransportAndPresence) {
    const StoredDeviceRecord first = pairDevice("phone-1", "First");
    clock->advance(10);
    pairDevice("phone-2", "Second");
    fakes.deviceStore->markSeen("phone-1", CVTransportKind::usb, clock->now());
    clock->advance(121);  // phone-2 was seen 131 s ago (its pairing), phone-1 121 s ago

    HTTPResponse answer = route(request("GET", "/api/v2/devices"));
    ASSERT_EQ(answer.statusCode, 200);
    nlohmann::json body = bodyJSON(answer);
    EXPECT_EQ(body["ok"], true);
    EXPECT_FALSE(body.contains("error"));
    const auto devices = fakes.deviceStore->pairedDevices(clock->now());
    ASSERT_EQ(body["devices"].size(), devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        const nlohmann::json& row = body["devices"][i];
        EXPECT_EQ(row["device_id"], devices[i].id);
        EXPECT_EQ(row["name"], devices[i].name);
        EXPECT_EQ(row["bound_at"], devices[i].boundAt);
        EXPECT_EQ(row["last_seen"], devices[i].lastSeen);
        EXPECT_EQ(row["is_online"], false);
        EXPECT_EQ(row.contains("transport"), devices[i].lastTransport.has_value());
    }
    EXPECT_EQ(first.boundAt, startTime);

    fakes.deviceStore->markSeen("phone-1", CVTransportKind::usb, clock->now());
    body = bodyJSON(route(request("GET", "/api/v2/devices")));
    bool sawOnline = false;
    for (const nlohmann::json& row : body["devices"]) {
        if (row["device_id"] != "phone-1") continue;
        sawOnline = true;
        EXPECT_EQ(row["is_online"], true);
        EXPECT_EQ(row["transport"], "usb");
        EXPECT_EQ(row["last_seen"], clock->now());
    }
    EXPECT_TRUE(sawOnline);
}

TEST_F(DeviceRoutesTest, RowsKeepTheStoresOrderAndLeaveAnAbsentTransportOut) {
    const std::vector<MacPairedDevice> devices = {
        {"b", "Bee", 1.5, 2.5, true, CVTransportKind::awdl},
        {"a", "Ant", 3.0, 4.0, false, std::nullopt},
    };
    const std::vector<PairedDeviceInfo> expected = {
        {"b", "Bee", 1.5, 2.5, CVTransportKind::awdl, true},
        {"a", "Ant", 3.0, 4.0, std::nullopt, false},
    };
    EXPECT_EQ(pairedDeviceRows(devices), expected);
    EXPECT_EQ(encodeJSON(expected[1]),
              R"({"device_id":"a","name":"Ant","bound_at":3.0,"last_seen":4.0,"is_online":false})");
}

TEST_F(DeviceRoutesTest, RemovalAnswersRemovedNotFoundOrMissingDeviceID) {
    pairDevice("phone-1");
    struct Case {
        std::string body;
        int status;
        nlohmann::json answer;
    };
    const nlohmann::json missing = {{"ok", false}, {"error", "missing device_id"}};
    const std::vector<Case> cases = {
        {"", 400, missing},
        {"nope", 400, missing},
        {"{}", 400, missing},
        {R"({"device_id":7})", 400, missing},
        {R"({"device_id":""})", 400, missing},
        // Not trimmed: a padded id names no device.
        {R"({"device_id":" phone-1"})", 200, {{"ok", true}, {"message", "not_found"}}},
        {R"({"device_id":"phone-1"})", 200, {{"ok", true}, {"message", "removed"}}},
        {R"({"device_id":"phone-1"})", 200, {{"ok", true}, {"message", "not_found"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const HTTPResponse answer = route(request("POST", "/api/v2/devices/remove", c.body));
        EXPECT_EQ(answer.statusCode, c.status);
        EXPECT_EQ(bodyJSON(answer), c.answer);
    }
    EXPECT_TRUE(fakes.deviceStore->pairedDevices(clock->now()).empty());
    EXPECT_FALSE(fakes.deviceStore->sessionKey("phone-1"));
}

}  // namespace
}  // namespace tavlin
