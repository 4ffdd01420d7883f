#include "tests/support/fake_keyboard_layout.h"

namespace tavlin {

namespace {

// Key code, unshifted and shifted character, in the US positions.
struct Row {
    uint16_t code;
    char16_t plain;
    char16_t shifted;
};

constexpr Row usRows[] = {
    {0, u'a', u'A'},   {1, u's', u'S'},  {2, u'd', u'D'},   {3, u'f', u'F'},  {4, u'h', u'H'},
    {5, u'g', u'G'},   {6, u'z', u'Z'},  {7, u'x', u'X'},   {8, u'c', u'C'},  {9, u'v', u'V'},
    {11, u'b', u'B'},  {12, u'q', u'Q'}, {13, u'w', u'W'},  {14, u'e', u'E'}, {15, u'r', u'R'},
    {16, u'y', u'Y'},  {17, u't', u'T'}, {31, u'o', u'O'},  {32, u'u', u'U'}, {34, u'i', u'I'},
    {35, u'p', u'P'},  {37, u'l', u'L'}, {38, u'j', u'J'},  {40, u'k', u'K'}, {45, u'n', u'N'},
    {46, u'm', u'M'},  {18, u'1', u'!'}, {19, u'2', u'@'},  {20, u'3', u'#'}, {21, u'4', u'$'},
    {23, u'5', u'%'},  {22, u'6', u'^'}, {26, u'7', u'&'},  {28, u'8', u'*'}, {25, u'9', u'('},
    {29, u'0', u')'},  {27, u'-', u'_'}, {24, u'=', u'+'},  {33, u'[', u'{'}, {30, u']', u'}'},
    {42, u'\\', u'|'}, {41, u';', u':'}, {39, u'\'', u'"'}, {43, u',', u'<'}, {47, u'.', u'>'},
    {44, u'/', u'?'},  {50, u'`', u'~'},
};

}  // namespace

FakeKeyboardLayout::Keys FakeKeyboardLayout::usKeys() {
    Keys keys;
    for (const Row& row : usRows) {
        keys[{row.code, false}] = row.plain;
        keys[{row.code, true}] = row.shifted;
    }
    return keys;
}

FakeKeyboardLayout::Keys FakeKeyboardLayout::germanKeys() {
    Keys keys = usKeys();
    // QWERTZ: y and z trade places; the umlauts and sharp s sit where US punctuation is.
    keys[{6, false}] = u'y';
    keys[{6, true}] = u'Y';
    keys[{16, false}] = u'z';
    keys[{16, true}] = u'Z';
    keys[{41, false}] = u'ö';
    keys[{41, true}] = u'Ö';
    keys[{39, false}] = u'ä';
    keys[{39, true}] = u'Ä';
    keys[{33, false}] = u'ü';
    keys[{33, true}] = u'Ü';
    keys[{27, false}] = u'ß';
    keys[{27, true}] = u'?';
    keys[{19, true}] = u'"';
    keys[{44, false}] = u'-';
    keys[{44, true}] = u'_';
    keys[{30, false}] = u'+';
    keys[{30, true}] = u'*';
    return keys;
}

FakeKeyboardLayout::FakeKeyboardLayout(std::string layoutID, Keys keys) {
    state_.withLock([&](State& s) {
        s.layoutID = std::move(layoutID);
        s.keys = std::move(keys);
    });
}

bool FakeKeyboardLayout::available() const {
    return state_.withLock([](const State& s) { return s.available; });
}

std::string FakeKeyboardLayout::layoutID() {
    return state_.withLock([](const State& s) { return s.available ? s.layoutID : std::string(); });
}

bool FakeKeyboardLayout::isInputMethodActive() {
    return state_.withLock([](const State& s) { return s.available && s.inputMethod; });
}

std::optional<char16_t> FakeKeyboardLayout::character(uint16_t virtualKey, bool shifted) {
    return state_.withLock([&](State& s) -> std::optional<char16_t> {
        ++s.characterQueries;
        if (!s.available) return std::nullopt;
        const auto it = s.keys.find({virtualKey, shifted});
        if (it == s.keys.end()) return std::nullopt;
        return it->second;
    });
}

void FakeKeyboardLayout::setOnChange(ChangeCallback callback) {
    state_.withLock([&](State& s) { s.onChange = std::move(callback); });
}

void FakeKeyboardLayout::setLayout(std::string layoutID, Keys keys) {
    state_.withLock([&](State& s) {
        s.layoutID = std::move(layoutID);
        s.keys = std::move(keys);
    });
}

void FakeKeyboardLayout::setAvailable(bool available) {
    state_.withLock([&](State& s) { s.available = available; });
}

void FakeKeyboardLayout::setInputMethodActive(bool active) {
    state_.withLock([&](State& s) { s.inputMethod = active; });
}

void FakeKeyboardLayout::fireChange() {
    // Called outside the lock, as a platform callback would be.
    const ChangeCallback callback = state_.withLock([](const State& s) { return s.onChange; });
    if (callback) callback();
}

bool FakeKeyboardLayout::hasChangeCallback() const {
    return state_.withLock([](const State& s) { return static_cast<bool>(s.onChange); });
}

int FakeKeyboardLayout::characterQueries() const {
    return state_.withLock([](const State& s) { return s.characterQueries; });
}

}  // namespace tavlin
