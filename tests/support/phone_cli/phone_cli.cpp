// A command-line phone for end-to-end runs against the built program, on loopback:
//
//   tavlin-phone --link URI [--id DEVICE] [--name NAME] [--move DX,DY]... [--click] [--wait-ms N]
//                [--heartbeats N]
//
// It pairs with the code in the pairing link, asks for a signed ping and checks the server proof,
// then sends the sealed packets in the order given. One line per step on stdout ("paired",
// "ping 200 proof=ok", "sent move 10,5", "sent click"); exit status 0 only when every step worked.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "kit/constants.h"
#include "kit/pairing_uri.h"
#include "kit/request_signature.h"
#include "tests/support/simulated_phone.h"

namespace {

using namespace tavlin;

int fail(const std::string& why) {
    std::cout << "error " << why << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string link;
    std::string id = "cli-phone";
    std::string name = "CLI Phone";
    struct Step {
        bool click = false;
        float dx = 0, dy = 0;
        int waitMs = 0;
        int heartbeats = 0;  // sent one second apart
    };
    std::vector<Step> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--link" && hasValue) {
            link = argv[++i];
        } else if (argument == "--id" && hasValue) {
            id = argv[++i];
        } else if (argument == "--name" && hasValue) {
            name = argv[++i];
        } else if (argument == "--move" && hasValue) {
            Step step;
            if (std::sscanf(argv[++i], "%f,%f", &step.dx, &step.dy) != 2) return fail("bad --move");
            steps.push_back(step);
        } else if (argument == "--click") {
            steps.push_back({true, 0, 0, 0, 0});
        } else if (argument == "--wait-ms" && hasValue) {
            steps.push_back({false, 0, 0, std::atoi(argv[++i]), 0});
        } else if (argument == "--heartbeats" && hasValue) {
            steps.push_back({false, 0, 0, 0, std::atoi(argv[++i])});
        } else {
            return fail("unknown argument " + argument);
        }
    }
    const auto uri = PairingURI::parse(link, "tavlin");
    if (!uri) return fail("not a pairing link");

    SimulatedPhone phone(id);
    if (!phone.pairOverHTTP(uri->tcpPort, uri->code, name)) return fail("pairing refused");
    std::cout << "paired" << std::endl;

    if (!phone.connect(uri->tcpPort)) return fail("no connection");
    auto ping = phone.request("GET", CVConstants::Route::ping);
    if (!ping) return fail("no ping answer");
    const std::string* proof = ping->header("x-cv-server-proof");
    const bool proofOK = proof && CVCrypto::verifyServerProof(id, phone.lastNonce(), *proof, phone.secret());
    std::cout << "ping " << ping->status << " proof=" << (proofOK ? "ok" : "bad") << std::endl;
    if (ping->status != 200 || !proofOK) return 1;

    if (!phone.connectUDP(uri->effectiveUDPPort())) return fail("no UDP socket");
    for (const auto& step : steps) {
        if (step.waitMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.waitMs));
            continue;
        }
        bool sent = false;
        if (step.heartbeats > 0) {
            const auto start = std::chrono::steady_clock::now();
            for (int n = 0; n < step.heartbeats; ++n) {
                std::this_thread::sleep_until(start + std::chrono::seconds(n));
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch());
                if (!phone.sendPacket(
                        CVPacket::heartbeat{static_cast<uint32_t>(n), static_cast<uint64_t>(ms.count())})) {
                    return fail("send failed");
                }
            }
            std::cout << "sent " << step.heartbeats << " heartbeats" << std::endl;
            continue;
        }
        if (step.click) {
            sent = phone.sendPacket(CVPacket::button{CVMouseButton::left, CVButtonAction::click, 1});
            std::cout << "sent click" << std::endl;
        } else {
            sent = phone.sendPacket(CVPacket::move{step.dx, step.dy, 8});
            std::cout << "sent move " << step.dx << "," << step.dy << std::endl;
        }
        if (!sent) return fail("send failed");
    }
    return 0;
}
