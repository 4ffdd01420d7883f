#pragma once

#include <memory>

#include "platform/pasteboard.h"

namespace tavlin {

// Reads the CLIPBOARD selection with ConvertSelection on an X connection of its own. The size comes
// before the bytes: a property's length is asked first, an INCR transfer's announced size is checked
// before it starts, and every increment is measured before it is taken, so nothing past the limit is
// copied. A transfer that stops answering, or runs too long, is dropped.
class X11SelectionReader final : public ClipboardSelectionReader {
  public:
    // The owner's first answer and every increment must come within this.
    static constexpr double defaultAnswerTimeout = 4.0;
    // The whole transfer of one representation.
    static constexpr double transferTimeout = 20.0;

    explicit X11SelectionReader(double answerTimeout = defaultAnswerTimeout);
    ~X11SelectionReader() override;
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    bool available() const override;
    std::optional<std::vector<std::string>> types() override;
    PasteboardData read(std::string_view type, int64_t maxBytes) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
