#pragma once

#include "TavlinMac/screenshots/screenshot_service.h"

namespace tavlin {

// The names and device pixel ratios of the toolkit's screens, matched to the displays by name. Call
// the function on the main thread.
ScreenshotService::ScreenNames qtScreenNames();

}  // namespace tavlin
