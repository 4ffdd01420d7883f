// Sealing and opening of a `move` frame, the packet sent for every pointer sample, beside a bare
// ChaCha20-Poly1305 open and seal of the same bytes on one reused OpenSSL context. The ratios at
// the end compare them within the same run (target: open + decode at most 1.5 times the bare open).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bare_cipher.h"
#include "bench/ratio_reporter.h"
#include "kit/crypto.h"
#include "kit/frame.h"

namespace {

using tavlin::CVPacket;
using tavlin::CVSessionKey;

constexpr uint32_t kClient = 0x43564332;  // "CVC2"
constexpr uint64_t kSeq = 1'700'000'000'000'000ULL;

const CVPacket kMove = CVPacket::move{1.5f, -0.25f, 8};

const CVSessionKey& sessionKey() {
    static const CVSessionKey key = tavlin::CVCrypto::deriveSessionKey(std::vector<uint8_t>(32, 7));
    return key;
}

const std::vector<uint8_t>& moveFrame() {
    static const std::vector<uint8_t> frame =
        kMove.encrypted(uint64_t{0x1122334455667788}, kSeq, sessionKey(), kClient);
    return frame;
}

void BM_Baseline_BareOpenMove(benchmark::State& state) {
    const auto nonce = tavlin::CVCrypto::makeNonce(kClient, kSeq);
    const bench_support::BareCipher bare(sessionKey().bytes(), nonce, false);
    const auto& frame = moveFrame();
    uint8_t plain[11];
    for (auto _ : state) {
        if (!bare.openFrame(nonce, frame, plain)) state.SkipWithError("bare open failed");
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(BM_Baseline_BareOpenMove);

void BM_OpenDecodeMove(benchmark::State& state) {
    const auto& frame = moveFrame();
    for (auto _ : state) {
        auto opened = CVPacket::decrypt(frame, sessionKey(), kClient);
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(BM_OpenDecodeMove);

void BM_OpenDecodeMoveReplayGuarded(benchmark::State& state) {
    const auto& frame = moveFrame();
    for (auto _ : state) {
        tavlin::ReplayWindow window;
        auto opened = CVPacket::decrypt(frame, sessionKey(), kClient, window);
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(BM_OpenDecodeMoveReplayGuarded);

// Several threads opening under one key take turns on its opening context.
BENCHMARK(BM_OpenDecodeMove)->Threads(4)->UseRealTime();

void BM_Baseline_BareSealMove(benchmark::State& state) {
    const bench_support::BareCipher bare(sessionKey().bytes(), tavlin::CVCrypto::makeNonce(kClient, kSeq),
                                         true);
    const auto payload = kMove.encodePayload();
    const auto header = moveFrame();
    uint64_t seq = kSeq;
    uint8_t out[11 + 16];
    for (auto _ : state) {
        int len = 0;
        const auto nonce = tavlin::CVCrypto::makeNonce(kClient, ++seq);
        EVP_EncryptInit_ex2(bare.context(), nullptr, nullptr, nonce.data(), nullptr);
        EVP_EncryptUpdate(bare.context(), nullptr, &len, header.data(), 19);
        EVP_EncryptUpdate(bare.context(), out, &len, payload.data(), 11);
        EVP_EncryptFinal_ex(bare.context(), out + 11, &len);
        EVP_CIPHER_CTX_ctrl(bare.context(), EVP_CTRL_AEAD_GET_TAG, 16, out + 11);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Baseline_BareSealMove);

void BM_SealMove(benchmark::State& state) {
    uint64_t seq = kSeq;
    for (auto _ : state) {
        auto frame = kMove.encrypted(uint64_t{0x1122334455667788}, ++seq, sessionKey(), kClient);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_SealMove);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"open+decode move / bare open", "BM_OpenDecodeMove", "BM_Baseline_BareOpenMove", 1.5},
         {"replay-guarded open+decode move / bare open", "BM_OpenDecodeMoveReplayGuarded",
          "BM_Baseline_BareOpenMove"},
         {"seal move frame / bare seal", "BM_SealMove", "BM_Baseline_BareSealMove"}});
}
