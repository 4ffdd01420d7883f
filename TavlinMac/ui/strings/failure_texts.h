#pragma once

#include <string>
#include <string_view>

#include "TavlinMac/services/coordinator_services.h"

namespace tavlin {

// Where each kind of failure keeps its texts in the string tables: the key is the prefix and the
// failure's word.
inline constexpr std::string_view preLoginFailurePrefix = "settings.prelogin.error.";
inline constexpr std::string_view loginItemFailurePrefix = "settings.login_error.";
inline constexpr std::string_view serverStartFailurePrefix = "connect.paused.error.";
inline constexpr std::string_view relaunchFailurePrefix = "settings.relaunch_error.";

// What the desk starts that may fail, each with its own texts: turning the camera on and off,
// installing and removing the phone microphone.
enum class DeskAction { cameraOn, cameraOff, micInstall, micRemove };
// The key prefix of a desk action's failure texts, and the key of its alert's title.
std::string_view deskActionFailurePrefix(DeskAction action);
std::string_view deskActionFailureTitleKey(DeskAction action);

// A service's failure in the language chosen in Settings: the text of `prefix` + its word, with its
// detail put in for "%1". A text that names a detail has a second one, under the same key followed by
// "_plain", for a failure that came without it. A word the tables do not hold is told by
// "common.failure.other", which names the word; the service's own text is never shown. The word is
// the failure's finer reason where it has one.
std::string failureText(std::string_view prefix, const ServiceActionResult& failure);

// Why a restart did not happen, in the chosen language: the text of its word, with the system's own
// reason put in where it gave one.
std::string relaunchFailureText(const ServiceActionResult& failure);

}  // namespace tavlin
