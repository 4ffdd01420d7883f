#include "TavlinMac/injection/live_texts.h"

#include <algorithm>

#include "TavlinMac/injection/shortcut_spec.h"
#include "kit/unicode_text.h"

namespace tavlin {

// What one stop cost: the texts it marked that the lane has not let go of yet, and what the others
// dropped. Touched only under the LiveTexts lock.
struct TypedText::StopReport {
    std::size_t pending = 0;
    std::size_t texts = 0;
    std::size_t dropped = 0;
};

LiveTexts::LiveTexts(std::shared_ptr<EventPoster> poster, LogLine log)
    : poster_(std::move(poster)), log_(std::move(log)) {}

std::shared_ptr<TypedText> LiveTexts::admit(std::string senderID, std::string_view text) {
    auto typed =
        std::make_shared<TypedText>(std::move(senderID), unicodeScalars(unifiedLineBreaks(text)).size());
    state_.withLock([&](State& s) { s.live.push_back(typed); });
    return typed;
}

void LiveTexts::type(const std::shared_ptr<TypedText>& text, const std::function<void()>& typing) {
    const bool start = state_.withLock([&](State& s) {
        if (text->stopped()) return false;
        s.running = text;
        return true;
    });
    if (start) typing();
    finish(text);
}

std::shared_ptr<TypedText> LiveTexts::running() const {
    return state_.withLock([](const State& s) { return s.running; });
}

void LiveTexts::stopAll() {
    stopWhere([](const TypedText&) { return true; });
}

void LiveTexts::stopFrom(const std::string& senderID) {
    // A text of no known phone belongs to no removal.
    if (senderID.empty()) return;
    stopWhere([&](const TypedText& text) { return text.senderID() == senderID; });
}

void LiveTexts::stopWhere(const std::function<bool(const TypedText&)>& matches) {
    state_.withLock([&](State& s) {
        auto report = std::make_shared<TypedText::StopReport>();
        for (const std::shared_ptr<TypedText>& text : s.live) {
            if (text->stopped() || !matches(*text)) continue;
            text->stopped_.store(true, std::memory_order_release);
            text->report_ = report;
            ++report->pending;
            ++report->texts;
            // Under the lock the running text cannot change, so the cancel reaches this text or none.
            if (text == s.running) poster_->cancelText();
        }
    });
}

void LiveTexts::finish(const std::shared_ptr<TypedText>& text) {
    std::string line;
    state_.withLock([&](State& s) {
        if (s.running == text) s.running.reset();
        std::erase(s.live, text);
        const std::shared_ptr<TypedText::StopReport> report = std::move(text->report_);
        if (!report) return;
        report->dropped += text->droppedCharacters();
        if (--report->pending > 0) return;
        line = "typing stopped: " + std::to_string(report->dropped) + " characters dropped from " +
               std::to_string(report->texts) + (report->texts == 1 ? " text" : " texts");
    });
    if (!line.empty() && log_) log_(line);
}

}  // namespace tavlin
