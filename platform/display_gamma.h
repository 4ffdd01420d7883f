#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// The colour lookup table of one display controller: 16-bit output levels per channel, all three of
// the controller's own size.
struct GammaRamp {
    std::vector<uint16_t> red;
    std::vector<uint16_t> green;
    std::vector<uint16_t> blue;

    size_t size() const { return red.size(); }
    bool operator==(const GammaRamp&) const = default;
};

// One connector that shows a display, and the controller (lookup table) that drives it.
struct DisplayOutput {
    std::string name;    // the connector's name: "eDP-1", "HDMI-2"...
    uint32_t table = 0;  // 0: no controller drives it

    bool operator==(const DisplayOutput&) const = default;
};

// The hardware lookup tables behind the displays, for dimming in software. Calls may come from any
// thread.
class DisplayGamma {
  public:
    virtual ~DisplayGamma() = default;

    // Whether lookup tables can be read and set at all; when false every call fails.
    virtual bool available() const = 0;

    // The connectors of a display (an id of `Displays`); empty when it has none or is unknown.
    virtual std::vector<DisplayOutput> outputs(uint32_t displayID) = 0;
    // A table's current contents; absent when it cannot be read or has no entries.
    virtual std::optional<GammaRamp> ramp(uint32_t table) = 0;
    // Replaces a table's contents; true only when the table took them (the ramp has the table's size).
    virtual bool setRamp(uint32_t table, const GammaRamp& ramp) = 0;
};

// Whether a connector name is that of a panel built into the computer (embedded DisplayPort, LVDS,
// MIPI DSI), whose backlight the brightness keys drive.
bool isBuiltInPanelOutput(std::string_view name);
// Whether any connector of a display is a built-in panel.
bool isBuiltInPanel(const std::vector<DisplayOutput>& outputs);

}  // namespace tavlin
