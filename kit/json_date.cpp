#include "kit/json_date.h"

#include "base/clock.h"

namespace tavlin {

ReferenceDate ReferenceDate::now() {
    return fromUnixSeconds(Clock::system()->now());
}

}  // namespace tavlin
