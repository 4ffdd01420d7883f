#pragma once

#include <map>
#include <optional>

#include "base/guarded.h"
#include "platform/cursor.h"

namespace tavlin {

// Scripted current cursor and standard cursor shapes; counts every read. Each change of the current
// cursor gets a new serial. Without a shape the cursor cannot be read.
class FakeCursor final : public Cursor {
  public:
    FakeCursor() = default;
    explicit FakeCursor(std::optional<CursorMetrics> current);

    bool available() const override;
    std::optional<CursorMetrics> currentMetrics() override;
    std::optional<CursorImage> currentImage() override;
    std::optional<CursorMetrics> standardMetrics(StandardCursor cursor) override;

    void setCurrent(std::optional<CursorMetrics> shape);
    void setStandard(StandardCursor cursor, CursorMetrics shape);
    // Reads of the current cursor.
    int reads() const;

  private:
    struct State {
        std::optional<CursorMetrics> current;
        std::map<StandardCursor, CursorMetrics> standard;
        uint64_t serial = 1;
        int reads = 0;
    };
    Guarded<State> state_;
};

// A shape for tests: size and hot spot in points, and a name.
CursorMetrics cursorMetrics(double width, double height, double hotX, double hotY, std::string name = {});

}  // namespace tavlin
