#include "tests/support/login1/screen_saver_stand_in.h"

#include <vector>

namespace tavlin {

ScreenSaverStandIn::ScreenSaverStandIn(Options options)
    : process_(TAVLIN_SCREEN_SAVER_STAND_IN,
               options.active ? std::vector<std::string>{"--active"} : std::vector<std::string>{}) {}

bool ScreenSaverStandIn::setActive(bool active) {
    return process_.command(active ? "activate" : "deactivate", "ok");
}

}  // namespace tavlin
