#include "tests/support/fake_accessibility.h"

#include <algorithm>

namespace tavlin {

FakeAccessibility::FakeAccessibility(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

AccessibilityElement FakeAccessibility::add(Node node) {
    return state_.withLock([&](State& s) {
        const AccessibilityElement element{s.nextID++};
        s.nodes[element.id] = std::move(node);
        return element;
    });
}

AccessibilityElement FakeAccessibility::addChain(int32_t pid,
                                                 std::vector<std::map<std::string, AccessibilityValue>> nodes,
                                                 Rect area) {
    AccessibilityElement parent;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        Node node;
        node.pid = pid;
        node.attributes = std::move(*it);
        node.parent = parent;
        parent = add(std::move(node));
    }
    if (parent.id != 0) placeAt(area, parent);
    return parent;
}

void FakeAccessibility::placeAt(Rect area, AccessibilityElement element) {
    state_.withLock([&](State& s) { s.areas.emplace_back(area, element); });
}

void FakeAccessibility::setTrusted(bool trusted) {
    state_.withLock([&](State& s) { s.trusted = trusted; });
}

void FakeAccessibility::setLatency(double seconds) {
    state_.withLock([&](State& s) { s.latency = seconds; });
}

void FakeAccessibility::setLatency(AccessibilityElement element, double seconds) {
    state_.withLock([&](State& s) { s.elementLatency[element.id] = seconds; });
}

AccessibilityElement FakeAccessibility::addMenuBar(int32_t pid, const std::vector<MenuScript>& menus) {
    const auto node = [pid](std::string role, AccessibilityElement parent) {
        Node n;
        n.pid = pid;
        n.attributes["AXRole"] = std::move(role);
        n.parent = parent;
        return n;
    };
    // An untitled menu holding `items`, each with its own submenu when it has one.
    const auto addMenu = [&](auto& self, AccessibilityElement owner,
                             const std::vector<MenuItemScript>& items) -> void {
        const AccessibilityElement menu = add(node("AXMenu", owner));
        std::vector<AccessibilityElement> children;
        for (const MenuItemScript& item : items) {
            Node n = node("AXMenuItem", menu);
            // A title among the attributes (of another type, say) wins over `title`.
            n.attributes.insert(item.attributes.begin(), item.attributes.end());
            n.attributes.emplace("AXTitle", item.title);
            const AccessibilityElement element = add(std::move(n));
            if (!item.submenu.empty()) self(self, element, item.submenu);
            children.push_back(element);
        }
        putAttribute(menu, "AXChildren", children);
        putAttribute(owner, "AXChildren", std::vector<AccessibilityElement>{menu});
    };

    AccessibilityElement app = applicationElement(pid).value_or(AccessibilityElement{});
    if (app.id == 0) app = add(node("AXApplication", {}));
    const AccessibilityElement bar = add(node("AXMenuBar", app));
    std::vector<AccessibilityElement> tops;
    for (const MenuScript& menu : menus) {
        Node n = node("AXMenuBarItem", bar);
        n.attributes["AXTitle"] = menu.title;
        const AccessibilityElement top = add(std::move(n));
        addMenu(addMenu, top, menu.items);
        tops.push_back(top);
    }
    putAttribute(bar, "AXChildren", tops);
    putAttribute(app, "AXMenuBar", bar);
    return bar;
}

void FakeAccessibility::putAttribute(AccessibilityElement element, const std::string& name,
                                     AccessibilityValue value) {
    state_.withLock([&](State& s) { s.nodes.at(element.id).attributes[name] = std::move(value); });
}

std::vector<AccessibilityElement> FakeAccessibility::childrenOf(AccessibilityElement element) const {
    const auto attributes = attributesOf(element);
    const auto it = attributes.find("AXChildren");
    if (it == attributes.end()) return {};
    const auto* children = std::get_if<std::vector<AccessibilityElement>>(&it->second);
    return children ? *children : std::vector<AccessibilityElement>{};
}

void FakeAccessibility::setValue(AccessibilityElement element, const std::string& name,
                                 AccessibilityValue value) {
    putAttribute(element, name, std::move(value));
}

void FakeAccessibility::setParent(AccessibilityElement element, AccessibilityElement parent) {
    state_.withLock([&](State& s) { s.nodes.at(element.id).parent = parent; });
}

void FakeAccessibility::setSystemWide(AccessibilityElement element) {
    state_.withLock([&](State& s) { s.systemWide = element; });
}

void FakeAccessibility::holdMessages() {
    std::lock_guard lock(hold_.mutex);
    hold_.held = true;
}

void FakeAccessibility::releaseMessages() {
    {
        std::lock_guard lock(hold_.mutex);
        hold_.held = false;
    }
    hold_.released.notify_all();
}

int FakeAccessibility::heldMessageCount() const {
    std::lock_guard lock(hold_.mutex);
    return hold_.waiting;
}

void FakeAccessibility::waitWhileHeld() {
    std::unique_lock lock(hold_.mutex);
    ++hold_.waiting;
    hold_.released.wait(lock, [&] { return !hold_.held; });
    --hold_.waiting;
}

int FakeAccessibility::messageCount() const {
    return state_.withLock([](const State& s) { return s.messages; });
}

int FakeAccessibility::messageCount(AccessibilityElement element) const {
    return state_.withLock([&](const State& s) {
        const auto it = s.elementMessages.find(element.id);
        return it == s.elementMessages.end() ? 0 : it->second;
    });
}

std::optional<double> FakeAccessibility::messagingTimeout(AccessibilityElement element) const {
    return state_.withLock([&](const State& s) -> std::optional<double> {
        const auto it = s.timeouts.find(element.id);
        if (it == s.timeouts.end()) return std::nullopt;
        return it->second;
    });
}

std::map<std::string, AccessibilityValue> FakeAccessibility::attributesOf(
    AccessibilityElement element) const {
    return state_.withLock([&](const State& s) {
        const auto it = s.nodes.find(element.id);
        return it == s.nodes.end() ? std::map<std::string, AccessibilityValue>{} : it->second.attributes;
    });
}

bool FakeAccessibility::message(std::optional<AccessibilityElement> element, double timeout) {
    waitWhileHeld();
    double cost = 0;
    const bool answered = state_.withLock([&](State& s) {
        ++s.messages;
        if (element) ++s.elementMessages[element->id];
        if (!s.trusted) return false;
        if (element && !s.nodes.contains(element->id)) return false;
        double latency = s.latency;
        if (element) {
            const auto set = s.timeouts.find(element->id);
            timeout = set != s.timeouts.end() && set->second > 0 ? set->second : defaultMessagingTimeout;
            if (const auto own = s.elementLatency.find(element->id); own != s.elementLatency.end())
                latency = own->second;
        }
        if (!clock_) return true;
        cost = std::min(latency, timeout);
        return latency <= timeout;
    });
    // Outside the lock: moving the clock calls its observers.
    if (cost > 0) clock_->advance(cost);
    return answered;
}

bool FakeAccessibility::isTrusted() {
    return state_.withLock([](const State& s) { return s.trusted; });
}

std::optional<AccessibilityElement> FakeAccessibility::systemWideElement() {
    return state_.withLock([](const State& s) -> std::optional<AccessibilityElement> {
        if (!s.trusted || s.systemWide.id == 0) return std::nullopt;
        return s.systemWide;
    });
}

std::optional<AccessibilityElement> FakeAccessibility::elementAtPoint(Point point, double timeout) {
    if (!message(std::nullopt, timeout)) return std::nullopt;
    return state_.withLock([&](const State& s) -> std::optional<AccessibilityElement> {
        for (auto it = s.areas.rbegin(); it != s.areas.rend(); ++it) {
            if (it->first.contains(point)) return it->second;
        }
        return std::nullopt;
    });
}

void FakeAccessibility::post(AccessibilityElement element, const std::string& notification) {
    std::vector<Callback> callbacks;
    state_.withLock([&](const State& s) {
        const auto node = s.nodes.find(element.id);
        if (node == s.nodes.end()) return;
        for (const auto& [id, subscription] : s.subscriptions)
            if (subscription.first == node->second.pid) callbacks.push_back(subscription.second);
    });
    for (const Callback& callback : callbacks) callback(element, notification);
}

size_t FakeAccessibility::subscriptionCount() const {
    return state_.withLock([](const State& s) { return s.subscriptions.size(); });
}

uint64_t FakeAccessibility::subscribe(int32_t pid, Callback callback) {
    return state_.withLock([&](State& s) {
        const uint64_t id = s.nextSubscription++;
        s.subscriptions.emplace(id, std::make_pair(pid, std::move(callback)));
        return id;
    });
}

void FakeAccessibility::unsubscribe(uint64_t id) {
    state_.withLock([&](State& s) { s.subscriptions.erase(id); });
}

std::optional<AccessibilityElement> FakeAccessibility::applicationElement(int32_t pid) {
    return state_.withLock([&](const State& s) -> std::optional<AccessibilityElement> {
        if (!s.trusted) return std::nullopt;
        for (const auto& [id, node] : s.nodes) {
            const auto role = node.attributes.find("AXRole");
            if (node.pid == pid && role != node.attributes.end() &&
                role->second == AccessibilityValue(std::string("AXApplication"))) {
                return AccessibilityElement{id};
            }
        }
        return std::nullopt;
    });
}

std::optional<int32_t> FakeAccessibility::pid(AccessibilityElement element) {
    return state_.withLock([&](const State& s) -> std::optional<int32_t> {
        const auto it = s.nodes.find(element.id);
        if (!s.trusted || it == s.nodes.end()) return std::nullopt;
        return it->second.pid;
    });
}

void FakeAccessibility::setMessagingTimeout(AccessibilityElement element, double seconds) {
    state_.withLock([&](State& s) { s.timeouts[element.id] = seconds; });
}

std::optional<AccessibilityValue> FakeAccessibility::attribute(AccessibilityElement element,
                                                               const std::string& name) {
    if (!message(element, 0)) return std::nullopt;
    return state_.withLock([&](const State& s) -> std::optional<AccessibilityValue> {
        const Node& node = s.nodes.at(element.id);
        if (name == "AXParent") {
            if (node.parent.id == 0) return std::nullopt;
            return node.parent;
        }
        const auto it = node.attributes.find(name);
        if (it == node.attributes.end()) return std::nullopt;
        return it->second;
    });
}

std::optional<AccessibilityValue> FakeAccessibility::parameterizedAttribute(AccessibilityElement element,
                                                                            const std::string& name,
                                                                            const AccessibilityValue&) {
    // A scripted tree answers a parameterized read with the plain attribute of that name.
    return attribute(element, name);
}

bool FakeAccessibility::isAttributeSettable(AccessibilityElement element, const std::string& name) {
    if (!message(element, 0)) return false;
    return state_.withLock([&](const State& s) { return s.nodes.at(element.id).settable.contains(name); });
}

bool FakeAccessibility::setAttribute(AccessibilityElement element, const std::string& name,
                                     const AccessibilityValue& value) {
    if (!message(element, 0)) return false;
    return state_.withLock([&](State& s) {
        Node& node = s.nodes.at(element.id);
        if (!node.settable.contains(name)) return false;
        node.attributes[name] = value;
        return true;
    });
}

std::vector<std::string> FakeAccessibility::actionNames(AccessibilityElement element) {
    if (!message(element, 0)) return {};
    return state_.withLock([&](const State& s) { return s.nodes.at(element.id).actions; });
}

bool FakeAccessibility::performAction(AccessibilityElement element, const std::string& name) {
    if (!message(element, 0)) return false;
    return state_.withLock([&](const State& s) {
        const std::vector<std::string>& actions = s.nodes.at(element.id).actions;
        return std::find(actions.begin(), actions.end(), name) != actions.end();
    });
}

}  // namespace tavlin
