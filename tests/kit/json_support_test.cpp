// The shared reading and writing helpers under the models: errors and their texts, non-finite numbers, the
// fallback body, and the text rules (canonical equivalence, trimming).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/json_model.h"
#include "kit/json_text.h"
#include "kit/models_display.h"
#include "kit/models_overlay.h"
#include "kit/models_pairing.h"
#include "kit/models_system.h"

namespace tavlin {
namespace {

std::string errorText(std::string_view body) {
    try {
        (void)decodeJSON<DevicesListResponse>(body);
    } catch (const JSONModelError& e) {
        return e.what();
    }
    return "read";
}

TEST(JSONSupport, ErrorTextsNameThePlace) {
    EXPECT_EQ(errorText(R"({"devices":[]})"), R"(No value for the required key "ok".)");
    EXPECT_EQ(errorText(R"({"ok":true,"devices":[{"device_id":"a"},{"device_id":null}]})"),
              R"(Expected String for "devices[1].device_id" but found null.)");
    EXPECT_EQ(errorText(R"({"ok":true,"devices":[{"device_id":"a","is_online":"yes"}]})"),
              R"(Expected Bool for "devices[0].is_online" but found a string.)");
    EXPECT_EQ(errorText(R"({"ok":true,"devices":{}})"),
              R"(Expected an array for "devices" but found an object.)");
    EXPECT_EQ(errorText(R"({"ok":true,"devices":[{"device_id":"a","transport":"wifi"}]})"),
              R"(The text for "devices[0].transport" is not one of its known values.)");
    EXPECT_EQ(errorText("[]"), "Expected an object for the body but found an array.");
    EXPECT_EQ(errorText(R"({"ok":tru})"), "The data is not valid JSON (at byte 10).");
    EXPECT_EQ(errorText(R"({"ok":1e999})"), "The data is not valid JSON (a number is too large).");
    EXPECT_EQ(
        errorText(R"({"ok":true,"devices":[],"error":"\ud800"})").rfind("The data is not valid JSON", 0), 0u);
}

struct PidProbe {
    int32_t pid = 0;
    static constexpr auto jsonFields() { return std::tuple{field("pid", &PidProbe::pid)}; }
};

TEST(JSONSupport, IntegerRanges) {
    struct Case {
        const char* value;
        bool fits;
    };
    const Case cases[] = {
        {"2147483647", true}, {"-2147483648", true}, {"2147483648", false}, {"-2147483649", false},
        {"1.0", false},       {"1e2", false},        {"-0", true},          {"18446744073709551615", false}};
    for (const auto& c : cases) {
        const std::string body = std::string(R"({"pid":)") + c.value + "}";
        bool fits = true;
        try {
            (void)decodeJSON<PidProbe>(body);
        } catch (const JSONModelError& e) {
            fits = false;
            EXPECT_EQ(e.kind(), JSONModelError::Case::numberDoesNotFit) << body;
        }
        EXPECT_EQ(fits, c.fits) << body;
    }
}

TEST(JSONSupport, NonFiniteDoublesAreRefusedOnWrite) {
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        const VolumeStatus volume{true, bad, false, {}};
        try {
            (void)encodeJSON(volume);
            ADD_FAILURE() << "wrote " << bad;
        } catch (const JSONModelError& e) {
            EXPECT_EQ(e.kind(), JSONModelError::Case::nonFiniteNumber);
            EXPECT_EQ(e.path(), "volume");
        }
        EXPECT_EQ(encodeResponseBody(volume), R"({"ok":false})");
    }
    DisplaysResponse nested{
        true, {{1, 0, "a", 1, 1, 0, 0, 1, true}, {2, 1, "b", 1, 1, 0, 0, NAN, false}}, {}};
    try {
        (void)encodeJSON(nested);
        ADD_FAILURE();
    } catch (const JSONModelError& e) {
        EXPECT_EQ(e.path(), "screens[1].scale_factor");
        EXPECT_STREQ(
            e.what(),
            R"(The number for "screens[1].scale_factor" is not finite and cannot be written as JSON.)");
    }
    // An absent optional Double is simply left out; a present non-finite one fails.
    EXPECT_EQ(encodeResponseBody(MixerControlRequest{"volume", std::nullopt, 1}),
              R"({"rail":"volume","deltaSteps":1})");
    EXPECT_EQ(encodeResponseBody(MixerControlRequest{"volume", INFINITY, 1}), jsonFallbackResponseBody);
    EXPECT_EQ(encodeResponseBody(SystemActionRequest{SystemActionKind::sleep, {}, 1e300}),
              R"({"action":"sleep","value":1e+300})");
}

TEST(JSONSupport, TextsAreWrittenAsValidJSON) {
    const SimpleStatusResponse odd{true, std::string("a\"b\\c\n\x01\0d", 9), std::string("bad\xFFutf8")};
    const std::string body = encodeJSON(odd);
    EXPECT_EQ(
        body,
        "{\"ok\":true,\"message\":\"a\\\"b\\\\c\\n\\u0001\\u0000d\",\"error\":\"bad\xEF\xBF\xBDutf8\"}");
    EXPECT_EQ(decodeJSON<SimpleStatusResponse>(body).message, odd.message);
}

TEST(JSONSupport, DocumentAndDOMEntryPoints) {
    const auto document = JSONDocument::parse(R"({"device_id":"d","extra":1})");
    EXPECT_EQ(fromJSON<DeviceRemoveRequest>(document.root()).deviceID, "d");
    JSONDocument out;
    toJSON(DeviceRemoveRequest{"x"}, out.root());
    EXPECT_EQ(out.dump(), R"({"device_id":"x"})");
    EXPECT_THROW(JSONDocument::parse("{} {}"), JSONModelError);
    // A repeated key keeps its last value.
    EXPECT_EQ(decodeJSON<DeviceRemoveRequest>(R"({"device_id":"a","device_id":"b"})").deviceID, "b");
}

TEST(JSONText, CanonicalEquivalence) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const Case cases[] = {
        {"Caf\xC3\xA9", "Cafe\xCC\x81", true},
        {"\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", true},  // Hangul syllable and its jamo
        {"\xE2\x84\xAB", "\xC3\x85", true},                  // ANGSTROM SIGN and Å
        {"q\xCC\xA3\xCC\x87", "q\xCC\x87\xCC\xA3", true},    // combining marks in either order
        {"\xEF\xAC\x81", "fi", false},                       // ligature: compatible, not canonical
        {"abc", "abd", false},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
        {std::string("e\xCC\x81\0", 4), std::string("\xC3\xA9\0", 3), true},
        {"\xFF", "\xFE", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
        if (c.equal) {
            EXPECT_EQ(canonicalHash(c.a), canonicalHash(c.b)) << c.a;
        }
    }
}

}  // namespace
}  // namespace tavlin
