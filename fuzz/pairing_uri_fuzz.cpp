// The pairing URI: a scanned text that parses writes back to a URI that parses to the same record,
// and a record written as a URI parses back to itself (or to nothing, when it cannot be a pairing).
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_check.h"
#include "kit/pairing_uri.h"
#include "kit/track_config.h"
#include "kit/utf8.h"

namespace tavlin {
namespace {

const std::string& scheme() {
    static const std::string s = TLTrackConfig::current().pairingURIScheme;
    return s;
}

void checkScannedText(std::string_view text) {
    const auto parsed = PairingURI::parse(text, scheme());
    if (!parsed) return;
    FUZZ_CHECK(!parsed->code.empty() && !parsed->host.empty() && parsed->tcpPort != 0);
    const std::string written = parsed->uriString(scheme());
    const auto again = PairingURI::parse(written, scheme());
    FUZZ_CHECK(again && *again == *parsed);
    FUZZ_CHECK(again->uriString(scheme()) == written);
    FUZZ_CHECK(parsed->url() == written);
    (void)parsed->effectiveUDPPort();
}

// What a record reads as once written: empty optional texts vanish and an empty name is the
// platform's; a record without code, host or ports, or with texts that are not UTF-8, is no pairing.
std::optional<PairingURI> expectedAfterWriting(PairingURI record) {
    if (record.code.empty() || record.host.empty() || record.tcpPort == 0) return std::nullopt;
    if (record.udpPort && *record.udpPort == 0) return std::nullopt;
    for (const std::string* text : {&record.code, &record.host, &record.macName}) {
        if (!isValidUTF8(*text)) return std::nullopt;
    }
    if (record.certFingerprint && !isValidUTF8(*record.certFingerprint)) return std::nullopt;
    if (record.certFingerprint && record.certFingerprint->empty()) record.certFingerprint.reset();
    if (record.macName.empty()) record.macName = std::string(info(record.platform).localizedName(false));
    return record;
}

void checkWrittenRecord(FuzzedDataProvider& in) {
    PairingURI record;
    record.code = in.ConsumeRandomLengthString(24);
    record.host = in.ConsumeRandomLengthString(24);
    record.tcpPort = in.ConsumeIntegral<uint16_t>();
    if (in.ConsumeBool()) record.udpPort = in.ConsumeIntegral<uint16_t>();
    record.macName = in.ConsumeRandomLengthString(24);
    record.platform = in.PickValueInArray(EnumInfo<HostPlatform>::all);
    if (in.ConsumeBool()) record.certFingerprint = in.ConsumeRandomLengthString(24);

    const auto parsed = PairingURI::parse(record.uriString(scheme()), scheme());
    const auto expected = expectedAfterWriting(record);
    FUZZ_CHECK(parsed.has_value() == expected.has_value());
    if (parsed) FUZZ_CHECK(*parsed == *expected);
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tavlin::checkScannedText(tavlin::fuzz::asText(data, size));
    FuzzedDataProvider in(data, size);
    tavlin::checkWrittenRecord(in);
    return 0;
}
