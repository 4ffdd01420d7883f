// Sealing and opening of a `move` frame, the packet sent for every pointer sample, beside a bare
// ChaCha20-Poly1305 open and seal of the same bytes on one reused OpenSSL context. The ratios at
// the end compare them within the same run (target: open + decode at most 1.5 times the bare open).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// The least any opener has to do: reset the nonce on a keyed context, feed header and
// ciphertext, check the tag.
struct BareCipher {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    BareCipher(bool encrypting) {
        const auto key = sessionKey().bytes();
        const auto nonce = tavlin::CVCrypto::makeNonce(kClient, kSeq);
        if (encrypting) {
            EVP_EncryptInit_ex2(ctx, cipher, key.data(), nonce.data(), nullptr);
        } else {
            EVP_DecryptInit_ex2(ctx, cipher, key.data(), nonce.data(), nullptr);
        }
    }
    ~BareCipher() {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
};

void BM_Baseline_BareOpenMove(benchmark::State& state) {
    BareCipher bare(false);
    const auto& frame = moveFrame();
    const auto nonce = tavlin::CVCrypto::makeNonce(kClient, kSeq);
    uint8_t plain[11];
    uint8_t tag[16];
    for (auto _ : state) {
        int len = 0;
        EVP_DecryptInit_ex2(bare.ctx, nullptr, nullptr, nonce.data(), nullptr);
        EVP_DecryptUpdate(bare.ctx, nullptr, &len, frame.data(), 19);
        EVP_DecryptUpdate(bare.ctx, plain, &len, frame.data() + 19, 11);
        std::copy(frame.end() - 16, frame.end(), tag);
        EVP_CIPHER_CTX_ctrl(bare.ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag);
        if (EVP_DecryptFinal_ex(bare.ctx, plain + 11, &len) != 1) state.SkipWithError("bare open failed");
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
    BareCipher bare(true);
    const auto payload = kMove.encodePayload();
    const auto header = moveFrame();
    uint64_t seq = kSeq;
    uint8_t out[11 + 16];
    for (auto _ : state) {
        int len = 0;
        const auto nonce = tavlin::CVCrypto::makeNonce(kClient, ++seq);
        EVP_EncryptInit_ex2(bare.ctx, nullptr, nullptr, nonce.data(), nullptr);
        EVP_EncryptUpdate(bare.ctx, nullptr, &len, header.data(), 19);
        EVP_EncryptUpdate(bare.ctx, out, &len, payload.data(), 11);
        EVP_EncryptFinal_ex(bare.ctx, out + 11, &len);
        EVP_CIPHER_CTX_ctrl(bare.ctx, EVP_CTRL_AEAD_GET_TAG, 16, out + 11);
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

// Prints the console table, then the ratios of each measurement to its bare baseline.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (!run.error_occurred && run.iterations > 0)
                times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("open+decode move / bare open", "BM_OpenDecodeMove", "BM_Baseline_BareOpenMove", 1.5);
        ratio("replay-guarded open+decode move / bare open", "BM_OpenDecodeMoveReplayGuarded",
              "BM_Baseline_BareOpenMove", 0);
        ratio("seal move frame / bare seal", "BM_SealMove", "BM_Baseline_BareSealMove", 0);
    }

  private:
    void ratio(const char* label, const std::string& name, const std::string& base, double target) {
        // With --benchmark_repetitions the medians are compared.
        auto find = [&](const std::string& n) {
            const auto median = times_.find(n + "_median");
            return median != times_.end() ? median : times_.find(n);
        };
        const auto a = find(name);
        const auto b = find(base);
        if (a == times_.end() || b == times_.end() || b->second <= 0) return;
        const double r = a->second / b->second;
        std::printf("ratio %-45s %.2f", label, r);
        if (target > 0) std::printf("  (target <= %.2f: %s)", target, r <= target ? "met" : "NOT met");
        std::printf("\n");
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
