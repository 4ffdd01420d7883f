#include "tests/support/fake_cursor.h"

namespace tavlin {

FakeCursor::FakeCursor(std::optional<CursorMetrics> current) {
    setCurrent(std::move(current));
}

bool FakeCursor::available() const {
    return state_.withLock([](const State& s) { return s.current.has_value(); });
}

std::optional<CursorMetrics> FakeCursor::currentMetrics() {
    return state_.withLock([](State& s) {
        ++s.reads;
        return s.current;
    });
}

std::optional<CursorImage> FakeCursor::currentImage() {
    const std::optional<CursorMetrics> shape = currentMetrics();
    if (!shape) return std::nullopt;
    CursorImage image;
    image.shape = *shape;
    image.pixelWidth = static_cast<int>(shape->width);
    image.pixelHeight = static_cast<int>(shape->height);
    // Opaque black, so an image always has something to show.
    image.pixels.assign(size_t(image.pixelWidth) * size_t(image.pixelHeight), 0xFF000000u);
    return image;
}

std::optional<CursorMetrics> FakeCursor::standardMetrics(StandardCursor cursor) {
    return state_.withLock([&](const State& s) -> std::optional<CursorMetrics> {
        const auto it = s.standard.find(cursor);
        if (it == s.standard.end()) return std::nullopt;
        return it->second;
    });
}

void FakeCursor::setCurrent(std::optional<CursorMetrics> shape) {
    state_.withLock([&](State& s) {
        s.current = std::move(shape);
        if (s.current) s.current->serial = ++s.serial;
    });
}

void FakeCursor::setStandard(StandardCursor cursor, CursorMetrics shape) {
    state_.withLock([&](State& s) { s.standard[cursor] = std::move(shape); });
}

int FakeCursor::reads() const {
    return state_.withLock([](const State& s) { return s.reads; });
}

CursorMetrics cursorMetrics(double width, double height, double hotX, double hotY, std::string name) {
    CursorMetrics shape;
    shape.width = width;
    shape.height = height;
    shape.hotX = hotX;
    shape.hotY = hotY;
    shape.name = std::move(name);
    return shape;
}

}  // namespace tavlin
