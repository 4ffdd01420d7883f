#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"

namespace tavlin {

// Passes every call on to another accessibility service; a test derives from it and overrides only
// the calls it watches or holds up. Reads of several attributes at once keep the interface's default,
// so they go through the overrides one attribute at a time.
class ForwardingAccessibility : public Accessibility {
  public:
    explicit ForwardingAccessibility(std::shared_ptr<Accessibility> inner) : inner_(std::move(inner)) {}

    bool isTrusted() override { return inner_->isTrusted(); }
    std::optional<AccessibilityElement> elementAtPoint(Point p, double t) override {
        return inner_->elementAtPoint(p, t);
    }
    std::optional<AccessibilityElement> applicationElement(int32_t pid) override {
        return inner_->applicationElement(pid);
    }
    std::optional<int32_t> pid(AccessibilityElement e) override { return inner_->pid(e); }
    void setMessagingTimeout(AccessibilityElement e, double s) override { inner_->setMessagingTimeout(e, s); }
    std::optional<AccessibilityValue> attribute(AccessibilityElement e, const std::string& n) override {
        return inner_->attribute(e, n);
    }
    std::optional<AccessibilityValue> parameterizedAttribute(AccessibilityElement e, const std::string& n,
                                                             const AccessibilityValue& p) override {
        return inner_->parameterizedAttribute(e, n, p);
    }
    bool isAttributeSettable(AccessibilityElement e, const std::string& n) override {
        return inner_->isAttributeSettable(e, n);
    }
    bool setAttribute(AccessibilityElement e, const std::string& n, const AccessibilityValue& v) override {
        return inner_->setAttribute(e, n, v);
    }
    std::vector<std::string> actionNames(AccessibilityElement e) override { return inner_->actionNames(e); }
    bool performAction(AccessibilityElement e, const std::string& n) override {
        return inner_->performAction(e, n);
    }

  protected:
    std::shared_ptr<Accessibility> inner_;
};

}  // namespace tavlin
