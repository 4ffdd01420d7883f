#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "platform/display_gamma.h"

namespace tavlin {

// Scripted lookup tables. Each table starts with the ramp it is given; every accepted change is kept
// and described as a line "SET <table> top=<last red level>".
class FakeDisplayGamma final : public DisplayGamma {
  public:
    bool available() const override;
    std::vector<DisplayOutput> outputs(uint32_t displayID) override;
    std::optional<GammaRamp> ramp(uint32_t table) override;
    bool setRamp(uint32_t table, const GammaRamp& ramp) override;

    void setOutputs(uint32_t displayID, std::vector<DisplayOutput> outputs);
    void setTable(uint32_t table, GammaRamp ramp);
    // A refusing table keeps its contents and answers false.
    void setRefusing(uint32_t table, bool refusing);
    void setAvailable(bool available);

    std::vector<std::string> lines() const;
    void clearLines();

  private:
    struct Table {
        GammaRamp ramp;
        bool refusing = false;
    };
    struct State {
        std::map<uint32_t, std::vector<DisplayOutput>> outputs;
        std::map<uint32_t, Table> tables;
        std::vector<std::string> lines;
        bool available = true;
    };
    Guarded<State> state_;
};

// A ramp of that size whose levels rise evenly from 0 to `top` on every channel.
GammaRamp linearRamp(size_t size, uint16_t top = 65535);

}  // namespace tavlin
