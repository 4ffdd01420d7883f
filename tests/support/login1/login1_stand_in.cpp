#include "tests/support/login1/login1_stand_in.h"

#include <vector>

namespace tavlin {

namespace {

std::vector<std::string> argumentsOf(const Login1StandIn::Options& options) {
    std::vector<std::string> args = {"--session-id", options.sessionID};
    if (options.locked) args.push_back("--locked");
    if (options.refuse) args.push_back("--refuse");
    if (options.locker) args.push_back("--locker");
    return args;
}

}  // namespace

Login1StandIn::Login1StandIn(Options options) : process_(TAVLIN_LOGIN1_STAND_IN, argumentsOf(options)) {}

bool Login1StandIn::setLocked(bool locked) {
    return process_.command(locked ? "lock" : "unlock", "ok");
}

bool Login1StandIn::prepareForSleep(bool start) {
    return process_.command(start ? "sleep" : "wake", "ok");
}

bool Login1StandIn::expectCall(const std::string& call) {
    return !error() && process_.expectLine("called " + call);
}

}  // namespace tavlin
