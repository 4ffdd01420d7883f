#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/enum_support.h"

namespace tavlin {

// Which screenshot backend to use.
enum class ScreenCapturePreference : uint8_t { automatic, screenCaptureKit, clipboardOnly };

template <>
struct EnumInfo<ScreenCapturePreference> {
    static constexpr std::array all = {ScreenCapturePreference::automatic,
                                       ScreenCapturePreference::screenCaptureKit,
                                       ScreenCapturePreference::clipboardOnly};
    static constexpr std::array<std::string_view, 3> raw = {"automatic", "screenCaptureKit", "clipboardOnly"};
};

// Screenshots and the shot store; the routes use it, the server only holds it.
class ScreenCaptureService {
  public:
    virtual ~ScreenCaptureService() = default;

    // Whether this process may capture the screen, without asking the user; false until a capture
    // backend says otherwise.
    virtual bool hasCapturePermission() { return false; }
};

}  // namespace tavlin
