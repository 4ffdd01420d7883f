#include "platform/display_gamma.h"

#include <algorithm>

#include "base/strings.h"

namespace tavlin {

bool isBuiltInPanelOutput(std::string_view name) {
    return startsWithIgnoringASCIICase(name, "edp") || startsWithIgnoringASCIICase(name, "lvds") ||
           startsWithIgnoringASCIICase(name, "dsi");
}

bool isBuiltInPanel(const std::vector<DisplayOutput>& outputs) {
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const DisplayOutput& output) { return isBuiltInPanelOutput(output.name); });
}

}  // namespace tavlin
