#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "platform/event_poster.h"

namespace tavlin {

// One text handed to the key lane, from the moment it is sent until the lane is done with it. A stop
// marks it from any thread; the lane looks at the mark between the steps of typing and leaves the rest.
class TypedText {
  public:
    // `characters`: the Unicode scalars of the text as typed (a CR LF pair is one line break).
    TypedText(std::string senderID, std::size_t characters)
        : senderID_(std::move(senderID)), characters_(characters) {}

    // The device id of the phone that sent it; empty when no phone is known.
    const std::string& senderID() const { return senderID_; }
    // Any thread.
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }

    // Key lane only: characters handed to the poster, and characters the poster then dropped.
    void noteHanded(std::size_t characters) { handed_ += characters; }
    void noteAllHanded() { handed_ = characters_; }
    void notePosterDropped(std::size_t characters) { posterDropped_ += characters; }
    // What of the text never reached the screen.
    std::size_t droppedCharacters() const {
        return (characters_ > handed_ ? characters_ - handed_ : 0) + posterDropped_;
    }

  private:
    friend class LiveTexts;
    struct StopReport;

    const std::string senderID_;
    const std::size_t characters_;
    std::atomic<bool> stopped_{false};
    std::size_t handed_ = 0;
    std::size_t posterDropped_ = 0;
    // Set by the stop that marked it; read and cleared under the LiveTexts lock.
    std::shared_ptr<StopReport> report_;
};

// The texts queued or typing on the key lane, with their senders, behind one lock. A stop marks texts
// and, when it marks the one typing, tells the poster to cancel it under the same lock the lane takes to
// record and clear its running text, so the cancel never reaches the next text. Each stop that marked
// any text writes one line with the characters they all dropped, once the lane has let the last go.
class LiveTexts {
  public:
    using LogLine = std::function<void(const std::string& line)>;

    LiveTexts(std::shared_ptr<EventPoster> poster, LogLine log);

    // The caller's thread, when the text is sent.
    std::shared_ptr<TypedText> admit(std::string senderID, std::string_view text);
    // Key lane: runs `typing` with the text as the running one, unless it was stopped while queued.
    void type(const std::shared_ptr<TypedText>& text, const std::function<void()>& typing);
    // Key lane: the text running now (none between texts).
    std::shared_ptr<TypedText> running() const;

    // Any thread, never waiting on the lane.
    void stopAll();
    void stopFrom(const std::string& senderID);

  private:
    struct State {
        std::vector<std::shared_ptr<TypedText>> live;
        std::shared_ptr<TypedText> running;
    };

    void stopWhere(const std::function<bool(const TypedText&)>& matches);
    void finish(const std::shared_ptr<TypedText>& text);

    std::shared_ptr<EventPoster> poster_;
    LogLine log_;
    Guarded<State> state_;
};

}  // namespace tavlin
