#include "TavlinMac/services/engine_types.h"

#include <array>
#include <utility>

namespace tavlin {

namespace {

constexpr std::array<std::pair<EngineMouseButton, std::string_view>, 3> buttonNames = {{
    {EngineMouseButton::left, "left"},
    {EngineMouseButton::right, "right"},
    {EngineMouseButton::middle, "middle"},
}};

constexpr std::array<std::pair<WindowControlAction, std::string_view>, 3> actionNames = {{
    {WindowControlAction::close, "close"},
    {WindowControlAction::minimize, "minimize"},
    {WindowControlAction::fullwin, "fullwin"},
}};

template <class E, std::size_t N>
std::optional<E> fromName(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view raw) {
    for (const auto& [value, name] : table)
        if (name == raw) return value;
    return std::nullopt;
}

template <class E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [candidate, name] : table)
        if (candidate == value) return name;
    return {};
}

}  // namespace

std::optional<EngineMouseButton> engineMouseButtonFromRaw(std::string_view raw) {
    return fromName(buttonNames, raw);
}
std::string_view rawValue(EngineMouseButton button) {
    return nameOf(buttonNames, button);
}

std::optional<WindowControlAction> windowControlActionFromRaw(std::string_view raw) {
    return fromName(actionNames, raw);
}
std::string_view rawValue(WindowControlAction action) {
    return nameOf(actionNames, action);
}

}  // namespace tavlin
