#include "TavlinMac/commands/injection_command_engine.h"

#include <utility>

#include "TavlinMac/probes/injection_engine.h"

namespace tavlin {

namespace {

class InjectionCommandEngine final : public CommandEngine {
  public:
    InjectionCommandEngine(std::shared_ptr<InjectionEngine> engine,
                           std::shared_ptr<ClipboardService> clipboard)
        : engine_(std::move(engine)), clipboard_(std::move(clipboard)) {}

    SessionSecurityState sessionSecurityState() override { return engine_->sessionSecurityState(); }
    void moveRelative(std::optional<double> gain, int samples, double dx, double dy) override {
        engine_->moveRelative(0, gain, samples, dx, dy);
    }
    void gotoXY(bool emitMove, double x, double y) override { engine_->gotoXY(emitMove, x, y); }
    void scroll(double dx, double dy) override { engine_->scroll(0, 0, dx, dy); }
    void mediaScrub(CVMediaScrubPhase phase, double deltaX, double precision) override {
        engine_->mediaScrub(phase, nullptr, deltaX, precision);
    }
    void zoom(int steps) override { engine_->zoom(steps); }
    void click(EngineMouseButton button, int count, std::optional<int> clickState) override {
        engine_->click(button, count, clickState);
    }
    void buttonDown(EngineMouseButton button) override { engine_->buttonDown(button); }
    void buttonUp(EngineMouseButton button) override { engine_->buttonUp(button); }
    void keyCombo(const std::string& spec, int repeatCount) override { engine_->keyCombo(spec, repeatCount); }
    void keyComboSync(const std::string& spec, int repeatCount) override {
        engine_->keyComboSync(spec, repeatCount);
    }
    bool paste() override { return engine_->paste(); }
    void typeText(const std::string& text) override { engine_->typeText(text, clipboard_); }
    void typeDelta(int backspaces, const std::string& text, bool pressReturn) override {
        engine_->typeDelta(backspaces, text, pressReturn);
    }
    void typeText(const std::string& text, const std::string& senderID) override {
        engine_->typeText(text, clipboard_, senderID);
    }
    void typeDelta(int backspaces, const std::string& text, bool pressReturn,
                   const std::string& senderID) override {
        engine_->typeDelta(backspaces, text, pressReturn, senderID);
    }
    void releaseAll() override { engine_->releaseAll(); }
    ShakeResult shakeCursor() override { return engine_->shakeCursor(); }
    void editableAt(bool useCache, std::function<void(EditableCheckResult)> completion) override {
        engine_->editableAt(useCache, std::move(completion));
    }

  private:
    std::shared_ptr<InjectionEngine> engine_;
    std::shared_ptr<ClipboardService> clipboard_;
};

}  // namespace

std::shared_ptr<CommandEngine> makeInjectionCommandEngine(std::shared_ptr<InjectionEngine> engine,
                                                          std::shared_ptr<ClipboardService> clipboard) {
    return std::make_shared<InjectionCommandEngine>(std::move(engine), std::move(clipboard));
}

}  // namespace tavlin
