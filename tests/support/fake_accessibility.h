#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "platform/accessibility.h"
#include "platform/accessibility_notifications.h"

namespace tavlin {

// A scripted element tree. Every message to an element's application takes the scripted latency
// on the manual clock; a message slower than the element's messaging time-out gives up at the
// time-out and reads absent, as a stalled application would. Change reports are scripted with post().
class FakeAccessibility final : public Accessibility, public AccessibilityNotifications {
  public:
    struct Node {
        int32_t pid = 0;
        std::map<std::string, AccessibilityValue> attributes;
        std::set<std::string> settable;
        std::vector<std::string> actions;
        AccessibilityElement parent;  // id 0: none
    };

    // One item of a scripted menu: its title, further attributes (key equivalents) and a submenu.
    struct MenuItemScript {
        std::string title;
        std::map<std::string, AccessibilityValue> attributes;
        std::vector<MenuItemScript> submenu;
    };
    // One top-level menu of a scripted menu bar.
    struct MenuScript {
        std::string title;
        std::vector<MenuItemScript> items;
    };

    // Without a clock, latency costs nothing and nothing times out.
    explicit FakeAccessibility(std::shared_ptr<ManualClock> clock = nullptr);

    AccessibilityElement add(Node node);
    // Links the nodes, leaf first, each to the next as its parent, all in process `pid`, and makes
    // the leaf the element found anywhere in `area`. Returns the leaf.
    AccessibilityElement addChain(int32_t pid, std::vector<std::map<std::string, AccessibilityValue>> nodes,
                                  Rect area = {0, 0, 100000, 100000});
    // The element at points in `area`; later areas win over earlier ones.
    void placeAt(Rect area, AccessibilityElement element);
    void setTrusted(bool trusted);
    // How long every message takes.
    void setLatency(double seconds);
    // How long messages to this one element take, whatever the latency of the others.
    void setLatency(AccessibilityElement element, double seconds);

    // Gives process `pid` a menu bar laid out as applications lay theirs out: the application holds
    // an "AXMenuBar" whose children are the top-level menus; each holds one untitled menu whose
    // children are the items, and an item with a submenu holds one untitled menu in turn. The
    // application element is made when the process has none. Returns the menu bar.
    AccessibilityElement addMenuBar(int32_t pid, const std::vector<MenuScript>& menus);
    // Changes an attribute as the application itself would, settable or not.
    void putAttribute(AccessibilityElement element, const std::string& name, AccessibilityValue value);
    // The elements below `element` ("AXChildren"), in order.
    std::vector<AccessibilityElement> childrenOf(AccessibilityElement element) const;
    // Scripts an attribute's value (whether or not the element lets clients set it).
    void setValue(AccessibilityElement element, const std::string& name, AccessibilityValue value);
    void setParent(AccessibilityElement element, AccessibilityElement parent);
    // The desktop-wide element; id 0: none.
    void setSystemWide(AccessibilityElement element);
    // While held, every message waits (in real time) until released, as a hung application would.
    void holdMessages();
    void releaseMessages();
    // Messages waiting on the hold now.
    int heldMessageCount() const;

    // Messages sent (hit tests, reads, writes, actions), and the time-out last set per element.
    int messageCount() const;
    int messageCount(AccessibilityElement element) const;
    std::optional<double> messagingTimeout(AccessibilityElement element) const;
    std::map<std::string, AccessibilityValue> attributesOf(AccessibilityElement element) const;

    // Reports a change of `element` to the subscribers of its process, on the calling thread.
    void post(AccessibilityElement element, const std::string& notification);
    // Subscriptions now open.
    size_t subscriptionCount() const;

    uint64_t subscribe(int32_t pid, Callback callback) override;
    void unsubscribe(uint64_t id) override;

    bool isTrusted() override;
    std::optional<AccessibilityElement> systemWideElement() override;
    std::optional<AccessibilityElement> elementAtPoint(Point point, double timeout) override;
    std::optional<AccessibilityElement> applicationElement(int32_t pid) override;
    std::optional<int32_t> pid(AccessibilityElement element) override;
    void setMessagingTimeout(AccessibilityElement element, double seconds) override;
    std::optional<AccessibilityValue> attribute(AccessibilityElement element,
                                                const std::string& name) override;
    std::optional<AccessibilityValue> parameterizedAttribute(AccessibilityElement element,
                                                             const std::string& name,
                                                             const AccessibilityValue& parameter) override;
    bool isAttributeSettable(AccessibilityElement element, const std::string& name) override;
    bool setAttribute(AccessibilityElement element, const std::string& name,
                      const AccessibilityValue& value) override;
    std::vector<std::string> actionNames(AccessibilityElement element) override;
    bool performAction(AccessibilityElement element, const std::string& name) override;

  private:
    struct State {
        std::map<uint64_t, Node> nodes;
        std::map<uint64_t, double> timeouts;
        std::vector<std::pair<Rect, AccessibilityElement>> areas;
        std::map<uint64_t, double> elementLatency;
        std::map<uint64_t, int> elementMessages;
        uint64_t nextID = 1;
        bool trusted = true;
        double latency = 0;
        int messages = 0;
        AccessibilityElement systemWide;
        std::map<uint64_t, std::pair<int32_t, Callback>> subscriptions;
        uint64_t nextSubscription = 1;
    };

    struct Hold {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
        int waiting = 0;
    };

    void waitWhileHeld();

    // Spends one message's time on the clock; false when it timed out (or the element is unknown).
    bool message(std::optional<AccessibilityElement> element, double timeout);

    std::shared_ptr<ManualClock> clock_;
    Guarded<State> state_;
    mutable Hold hold_;
};

}  // namespace tavlin
