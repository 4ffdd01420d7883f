#include "kit/packet.h"

#include <bit>
#include <cstring>

#include "kit/utf8.h"

namespace tavlin {

uint32_t cgScrollPhase(CVScrollPhase phase) {
    switch (phase) {
        case CVScrollPhase::none: return 0;
        case CVScrollPhase::began: return 1;
        case CVScrollPhase::changed: return 2;
        case CVScrollPhase::ended: return 4;
        case CVScrollPhase::cancelled: return 8;
        case CVScrollPhase::mayBegin: return 128;
    }
    return 0;
}

uint32_t cgMomentumPhase(CVScrollPhase phase) {
    switch (phase) {
        case CVScrollPhase::none: return 0;
        case CVScrollPhase::began: return 1;
        case CVScrollPhase::changed: return 2;
        case CVScrollPhase::ended: return 3;
        case CVScrollPhase::cancelled: return 3;
        case CVScrollPhase::mayBegin: return 0;
    }
    return 0;
}

namespace {

// The codec describes each packet once, as a list of field operations in wire order; the
// Writer and the Reader give those operations their meaning.

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

    void u8(const uint8_t& v) { out_.push_back(v); }
    void i8(const int8_t& v) { out_.push_back(static_cast<uint8_t>(v)); }
    void u16(const uint16_t& v) { putBE(v, 2); }
    void u32(const uint32_t& v) { putBE(v, 4); }
    void u64(const uint64_t& v) { putBE(v, 8); }
    void f32(const float& v) { putBE(std::bit_cast<uint32_t>(v), 4); }
    void boolean(const bool& v) { out_.push_back(v ? 1 : 0); }
    // A byte where anything but 0 reads as true.
    void looseBool(const bool& v) { boolean(v); }
    // A byte of which only bit 0 counts.
    void bit0(const bool& v) { boolean(v); }
    template <class E>
    void enumeration(const E& v, const char*) {
        out_.push_back(static_cast<uint8_t>(caseIndex(v)));
    }
    void transport(const CVTransportKind& v) { out_.push_back(code(v)); }
    template <class... B>
    void flags(const B&... bits) {
        uint8_t byte = 0;
        int i = 0;
        ((byte = static_cast<uint8_t>(byte | ((bits ? 1 : 0) << i++))), ...);
        out_.push_back(byte);
    }
    void string(const std::string& s) {
        // Text that is not UTF-8 (a window title in a legacy encoding, say) goes out with U+FFFD for
        // its bad bytes: the other side refuses a whole packet over one invalid string.
        if (!isValidUTF8(s)) {
            validText(validUTF8(s));
        } else {
            validText(s);
        }
    }
    void validText(std::string_view s) {
        if (s.size() > CVPacket::maxStringBytes) {
            throw CVPacketError::stringTooLong(CVPacket::maxStringBytes, static_cast<int64_t>(s.size()));
        }
        u16(static_cast<uint16_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }
    void trailingString(const std::string& s) {
        if (!s.empty()) string(s);
    }
    void audioBytes(const std::vector<uint8_t>& b) {
        checkAudio(b);
        u16(static_cast<uint16_t>(b.size()));
        out_.insert(out_.end(), b.begin(), b.end());
    }
    void u16le(const uint16_t& v) { putLE(v, 2); }
    void u32le(const uint32_t& v) { putLE(v, 4); }
    void reserved() { out_.push_back(0); }
    void audioBytesLE(const std::vector<uint8_t>& b) {
        checkAudio(b);
        u16le(static_cast<uint16_t>(b.size()));
        out_.insert(out_.end(), b.begin(), b.end());
    }

private:
    static void checkAudio(const std::vector<uint8_t>& b) {
        if (b.size() > CVPacket::maxAudioBytes) {
            throw CVPacketError::stringTooLong(CVPacket::maxAudioBytes, static_cast<int64_t>(b.size()));
        }
    }
    void putBE(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void putLE(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    std::vector<uint8_t>& out_;
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> in) : in_(in) {}

    std::size_t remaining() const { return in_.size() - pos_; }

    const uint8_t* take(std::size_t k) {
        if (remaining() < k) {
            throw CVPacketError::truncatedPayload(static_cast<int64_t>(k), static_cast<int64_t>(remaining()));
        }
        const uint8_t* p = in_.data() + pos_;
        pos_ += k;
        return p;
    }

    void u8(uint8_t& v) { v = *take(1); }
    void i8(int8_t& v) { v = static_cast<int8_t>(*take(1)); }
    void u16(uint16_t& v) { v = static_cast<uint16_t>(getBE(2)); }
    void u32(uint32_t& v) { v = static_cast<uint32_t>(getBE(4)); }
    void u64(uint64_t& v) { v = getBE(8); }
    void f32(float& v) { v = std::bit_cast<float>(static_cast<uint32_t>(getBE(4))); }
    void boolean(bool& v) {
        const uint8_t b = *take(1);
        if (b > 1) throw CVPacketError::invalidEnumValue("bool", b);
        v = b == 1;
    }
    void looseBool(bool& v) { v = *take(1) != 0; }
    void bit0(bool& v) { v = (*take(1) & 1) != 0; }
    template <class E>
    void enumeration(E& v, const char* word) {
        const uint8_t b = *take(1);
        auto e = fromIndex<E>(b);
        if (!e) throw CVPacketError::invalidEnumValue(word, b);
        v = *e;
    }
    void transport(CVTransportKind& v) {
        const uint8_t b = *take(1);
        auto t = transportKindFromCode(b);
        if (!t) throw CVPacketError::invalidEnumValue("transport", b);
        v = *t;
    }
    template <class... B>
    void flags(B&... bits) {
        const uint8_t byte = *take(1);
        int i = 0;
        ((bits = ((byte >> i++) & 1) != 0), ...);
    }
    void string(std::string& s) {
        uint16_t n;
        u16(n);
        const uint8_t* p = take(n);
        std::string_view view(reinterpret_cast<const char*>(p), n);
        if (!isValidUTF8(view)) throw CVPacketError::invalidUTF8();
        s.assign(view);
    }
    void trailingString(std::string& s) {
        if (remaining() >= 1) {
            string(s);
        } else {
            s.clear();
        }
    }
    void audioBytes(std::vector<uint8_t>& b) {
        uint16_t n;
        u16(n);
        const uint8_t* p = take(n);
        b.assign(p, p + n);
    }
    void u16le(uint16_t& v) { v = static_cast<uint16_t>(getLE(2)); }
    void u32le(uint32_t& v) { v = static_cast<uint32_t>(getLE(4)); }
    void reserved() { take(1); }
    void audioBytesLE(std::vector<uint8_t>& b) {
        uint16_t n;
        u16le(n);
        if (n == 0) {
            b.clear();
            return;
        }
        const uint8_t* p = take(n);
        b.assign(p, p + n);
    }

private:
    uint64_t getBE(int n) {
        const uint8_t* p = take(static_cast<std::size_t>(n));
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }
    uint64_t getLE(int n) {
        const uint8_t* p = take(static_cast<std::size_t>(n));
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    }

    std::span<const uint8_t> in_;
    std::size_t pos_ = 0;
};

// ---- Wire order of each packet ----
// Q is the packet type, const for the Writer.

template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::move> {
    a.f32(p.dx); a.f32(p.dy); a.u16(p.dtMs);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::scroll> {
    a.f32(p.dx); a.f32(p.dy); a.enumeration(p.phase, "phase"); a.enumeration(p.momentum, "momentum");
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::magnify> {
    a.f32(p.delta); a.enumeration(p.phase, "phase");
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::button> {
    a.enumeration(p.button, "button"); a.enumeration(p.action, "action"); a.u8(p.clickState);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::winDrag> {
    a.f32(p.dx); a.f32(p.dy); a.f32(p.scale);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::typeDelta> {
    a.u16(p.backspaces); a.boolean(p.pressReturn); a.string(p.text);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::keyCombo> {
    a.u8(p.repeatCount); a.string(p.spec);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::heartbeat> {
    a.u32(p.seq); a.u64(p.clientTimeMs);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::ack> {
    a.u32(p.seq); a.u64(p.echoClientTimeMs); a.boolean(p.trusted); a.transport(p.transport);
    a.string(p.frontAppName); a.string(p.frontBundleID); a.trailingString(p.frontWindowTitle);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::shotFrame> {
    a.boolean(p.show); a.u32(p.displayID); a.f32(p.x); a.f32(p.y); a.f32(p.width); a.f32(p.height);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::audioPCM> {
    a.u16(p.streamID); a.u32(p.seq); a.u32(p.sampleRate); a.audioBytes(p.pcm16);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::micDemand> {
    a.boolean(p.active);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::micState> {
    a.flags(p.driverReady, p.needsUpdate, p.standby, p.demanding);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::mediaScrub> {
    a.enumeration(p.phase, "mediaScrubPhase"); a.f32(p.deltaX); a.f32(p.precision);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::mediaState> {
    a.flags(p.videoActive, p.hasDirectBar); a.f32(p.progress);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::sessionState> {
    a.enumeration(p.mode, "sessionMode"); a.bit0(p.secureInput);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::siriState> {
    a.boolean(p.active);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::camDemand> {
    a.boolean(p.active);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::camState> {
    a.flags(p.extReady, p.needsApproval, p.standby, p.demanding, p.streaming);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::cursorTerrain> {
    a.enumeration(p.kind, "cursorTerrainKind"); a.u8(p.edgeMask);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::eyedropperColor> {
    a.boolean(p.active); a.u8(p.r); a.u8(p.g); a.u8(p.b);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::audioAura> {
    a.boolean(p.active); a.u8(p.bass); a.u8(p.mid);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::presenterState> {
    a.boolean(p.active); a.u16(p.slideIndex); a.u16(p.slideTotal);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::presenterPointer> {
    a.enumeration(p.mode, "presenterPointerMode"); a.f32(p.x); a.f32(p.y);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::mixerControl> {
    a.enumeration(p.rail, "mixerRail"); a.i8(p.deltaSteps); a.f32(p.scalar);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::shieldState> {
    a.flags(p.active, p.muteAudio);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::speakerAudio> {
    a.u32le(p.seq); a.u32le(p.sampleRate); a.u8(p.channels); a.u8(p.codec); a.u8(p.flags.rawValue);
    a.reserved(); a.audioBytesLE(p.payload);
}
template <class A, class Q> void fields(A& a, Q& p) requires std::is_same_v<std::remove_const_t<Q>, CVPacket::speakerControl> {
    a.looseBool(p.active); a.looseBool(p.muteHost); a.u8(p.flags);
}

template <std::size_t... I>
CVPacket decodeCase(uint8_t typeByte, Reader& r, std::index_sequence<I...>) {
    CVPacket packet;
    // Exactly one index matches the type byte; emplace that alternative and read its fields.
    (void)((typeByte == I + 1
                ? (fields(r, packet.value.emplace<I>()), true)
                : false) ||
           ...);
    return packet;
}

}  // namespace

void CVPacket::encodePayload(std::vector<uint8_t>& out) const {
    const std::size_t start = out.size();
    try {
        Writer w(out);
        out.push_back(static_cast<uint8_t>(type()));
        std::visit([&](const auto& p) { fields(w, p); }, value);
    } catch (...) {
        out.resize(start);
        throw;
    }
}

std::vector<uint8_t> CVPacket::encodePayload() const {
    std::vector<uint8_t> out;
    out.reserve(32);
    encodePayload(out);
    return out;
}

CVPacket CVPacket::decodePayload(std::span<const uint8_t> payload) {
    Reader r(payload);
    uint8_t typeByte;
    r.u8(typeByte);
    if (typeByte == 0 || typeByte > std::variant_size_v<Value>) throw CVPacketError::unknownPacketType(typeByte);
    CVPacket packet = decodeCase(typeByte, r, std::make_index_sequence<std::variant_size_v<Value>>{});
    if (r.remaining() > 0) throw CVPacketError::trailingBytes(static_cast<int64_t>(r.remaining()));
    return packet;
}

}  // namespace tavlin
