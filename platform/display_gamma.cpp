#include "platform/display_gamma.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavlin {

bool isBuiltInPanelOutput(std::string_view name) {
    static constexpr std::array<std::string_view, 3> prefixes = {"edp", "lvds", "dsi"};
    return std::any_of(prefixes.begin(), prefixes.end(), [name](std::string_view prefix) {
        if (name.size() < prefix.size()) return false;
        return std::equal(prefix.begin(), prefix.end(), name.begin(),
                          [](char p, char c) { return p == std::tolower(static_cast<unsigned char>(c)); });
    });
}

bool isBuiltInPanel(const std::vector<DisplayOutput>& outputs) {
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const DisplayOutput& output) { return isBuiltInPanelOutput(output.name); });
}

}  // namespace tavlin
