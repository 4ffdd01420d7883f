#include "platform/atspi/atspi_mapping.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace tavlin::atspi {

RoleNames roleNames(int role, RoleContext context) {
    switch (role) {
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_EDITBAR:
            if (context.multiLine) return {"AXTextArea", nullptr, "text entry area"};
            if (context.searchBox) return {"AXTextField", "AXSearchField", "search text field"};
            return {"AXTextField", nullptr, "text field"};
        case ATSPI_ROLE_DOCUMENT_TEXT:
            return {"AXTextArea", nullptr, "text entry area"};
        case ATSPI_ROLE_PASSWORD_TEXT:
            return {"AXTextField", "AXSecureTextField", "secure text field"};
        case ATSPI_ROLE_COMBO_BOX:
            if (context.editable) return {"AXComboBox", nullptr, "combo box"};
            return {"AXPopUpButton", nullptr, "pop up button"};
        case ATSPI_ROLE_PUSH_BUTTON:
            return {"AXButton", nullptr, "button"};
        case ATSPI_ROLE_PUSH_BUTTON_MENU:
            return {"AXMenuButton", nullptr, "menu button"};
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return {"AXCheckBox", "AXToggle", "toggle button"};
        case ATSPI_ROLE_CHECK_BOX:
            return {"AXCheckBox", nullptr, "checkbox"};
        case ATSPI_ROLE_RADIO_BUTTON:
            return {"AXRadioButton", nullptr, "radio button"};
        case ATSPI_ROLE_SLIDER:
            return {"AXSlider", nullptr, "slider"};
        case ATSPI_ROLE_SPIN_BUTTON:
            return {"AXIncrementor", nullptr, "stepper"};
        case ATSPI_ROLE_PROGRESS_BAR:
            return {"AXProgressIndicator", nullptr, "progress indicator"};
        case ATSPI_ROLE_SCROLL_PANE:
            return {"AXScrollArea", nullptr, "scroll area"};
        case ATSPI_ROLE_SCROLL_BAR:
            return {"AXScrollBar", nullptr, "scroll bar"};
        case ATSPI_ROLE_DOCUMENT_WEB:
            return {"AXWebArea", nullptr, "HTML content"};
        case ATSPI_ROLE_LINK:
            return {"AXLink", nullptr, "link"};
        case ATSPI_ROLE_MENU_BAR:
            return {"AXMenuBar", nullptr, "menu bar"};
        case ATSPI_ROLE_MENU:
            // A menu is a bar item in its bar and an item of the menu that opens it.
            if (context.parentRole == ATSPI_ROLE_MENU_BAR) return {"AXMenuBarItem", nullptr, "menu bar item"};
            if (context.parentRole == ATSPI_ROLE_MENU) return {"AXMenuItem", nullptr, "menu item"};
            return {"AXMenu", nullptr, "menu"};
        case ATSPI_ROLE_POPUP_MENU:
            return {"AXMenu", nullptr, "menu"};
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
        case ATSPI_ROLE_TEAROFF_MENU_ITEM:
            return {"AXMenuItem", nullptr, "menu item"};
        case ATSPI_ROLE_TABLE:
            return {"AXTable", nullptr, "table"};
        case ATSPI_ROLE_TREE:
        case ATSPI_ROLE_TREE_TABLE:
            return {"AXOutline", nullptr, "outline"};
        case ATSPI_ROLE_TABLE_ROW:
            return {"AXRow", nullptr, "row"};
        case ATSPI_ROLE_TREE_ITEM:
            return {"AXRow", "AXOutlineRow", "outline row"};
        case ATSPI_ROLE_TABLE_CELL:
            return {"AXCell", nullptr, "cell"};
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_BOX:
            return {"AXList", nullptr, "list"};
        case ATSPI_ROLE_TOOL_BAR:
            return {"AXToolbar", nullptr, "toolbar"};
        case ATSPI_ROLE_PAGE_TAB_LIST:
            return {"AXTabGroup", nullptr, "tab group"};
        case ATSPI_ROLE_PAGE_TAB:
            return {"AXRadioButton", "AXTabButton", "tab"};
        case ATSPI_ROLE_PANEL:
        case ATSPI_ROLE_FILLER:
        case ATSPI_ROLE_SECTION:
        case ATSPI_ROLE_GROUPING:
        case ATSPI_ROLE_FORM:
        case ATSPI_ROLE_STATUS_BAR:
        case ATSPI_ROLE_LAYERED_PANE:
        case ATSPI_ROLE_ROOT_PANE:
        case ATSPI_ROLE_VIEWPORT:
        case ATSPI_ROLE_LANDMARK:
            return {"AXGroup", nullptr, "group"};
        case ATSPI_ROLE_IMAGE:
        case ATSPI_ROLE_ICON:
            return {"AXImage", nullptr, "image"};
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
        case ATSPI_ROLE_CAPTION:
        case ATSPI_ROLE_PARAGRAPH:
            return {"AXStaticText", nullptr, "text"};
        case ATSPI_ROLE_HEADING:
            return {"AXHeading", nullptr, "heading"};
        case ATSPI_ROLE_CANVAS:
        case ATSPI_ROLE_DRAWING_AREA:
            return {"AXCanvas", nullptr, "canvas"};
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_ALERT:
        case ATSPI_ROLE_FILE_CHOOSER:
        case ATSPI_ROLE_COLOR_CHOOSER:
            return {"AXWindow", "AXDialog", "dialog"};
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
            return {"AXWindow", "AXStandardWindow", "standard window"};
        case ATSPI_ROLE_APPLICATION:
            return {"AXApplication", nullptr, "application"};
        default:
            return {};
    }
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

bool isSearchBox(std::string_view xmlRoles, std::string_view textInputType) {
    size_t i = 0;
    while (i < xmlRoles.size()) {
        while (i < xmlRoles.size() && isSpace(xmlRoles[i])) ++i;
        size_t end = i;
        while (end < xmlRoles.size() && !isSpace(xmlRoles[end])) ++end;
        if (xmlRoles.substr(i, end - i) == "searchbox") return true;
        i = end;
    }
    return textInputType == "search";
}

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The modifier a name stands for: 0 for the command key (Control and its aliases), -1 for none.
int modifierNamed(std::string_view name, bool& command) {
    const std::string n = lower(name);
    if (n == "control" || n == "ctrl" || n == "primary" || n == "ctl") {
        command = true;
        return 0;
    }
    if (n == "shift") return menuModifierShift;
    if (n == "alt" || n == "mod1" || n == "option") return menuModifierOption;
    if (n == "meta" || n == "super" || n == "hyper" || n == "mod4") return menuModifierControl;
    return -1;
}

// A key named as X keysyms or Qt key texts name it, as the one character it types.
std::optional<std::string> keyCharacter(std::string_view name) {
    if (name.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        if (!std::isprint(c) || c == ' ') return std::nullopt;
        return std::string(1, char(std::toupper(c)));
    }
    static constexpr std::pair<std::string_view, std::string_view> named[] = {
        {"equal", "="},       {"minus", "-"},        {"plus", "+"},      {"comma", ","},
        {"period", "."},      {"slash", "/"},        {"backslash", "\\"}, {"semicolon", ";"},
        {"apostrophe", "'"},  {"grave", "`"},        {"bracketleft", "["}, {"bracketright", "]"},
        {"kp_add", "+"},      {"kp_subtract", "-"},  {"kp_equal", "="},  {"question", "?"},
        {"asterisk", "*"},    {"numbersign", "#"},   {"0", "0"},
    };
    const std::string n = lower(name);
    for (const auto& [key, character] : named)
        if (n == key) return std::string(character);
    return std::nullopt;
}

std::optional<MenuShortcutKey> finish(int modifiers, bool command, std::string_view key) {
    const std::optional<std::string> character = keyCharacter(key);
    if (!character) return std::nullopt;
    if (!command) modifiers |= menuModifierNoCommand;
    return MenuShortcutKey{*character, modifiers};
}

// "<Control><Shift>z"
std::optional<MenuShortcutKey> parseGtk(std::string_view text) {
    int modifiers = 0;
    bool command = false;
    while (!text.empty() && text.front() == '<') {
        const size_t close = text.find('>');
        if (close == std::string_view::npos) return std::nullopt;
        const int bit = modifierNamed(text.substr(1, close - 1), command);
        if (bit < 0) return std::nullopt;
        modifiers |= bit;
        text.remove_prefix(close + 1);
    }
    return finish(modifiers, command, text);
}

// "Ctrl+Shift+Z", "Ctrl++" (the plus key), "Ctrl+="
std::optional<MenuShortcutKey> parseQt(std::string_view text) {
    // Only the first of several key sequences ("Ctrl+K, Ctrl+C") counts.
    if (const size_t comma = text.find(", "); comma != std::string_view::npos) text = text.substr(0, comma);
    int modifiers = 0;
    bool command = false;
    while (true) {
        const size_t plus = text.find('+');
        if (plus == std::string_view::npos || plus == 0 || plus + 1 == text.size()) break;
        const int bit = modifierNamed(text.substr(0, plus), command);
        if (bit < 0) break;
        modifiers |= bit;
        text.remove_prefix(plus + 1);
    }
    return finish(modifiers, command, text);
}

}  // namespace

std::optional<MenuShortcutKey> parseKeyBinding(const std::string& binding) {
    const std::vector<std::string_view> parts = split(binding, ';');
    // GTK writes "mnemonic;path;accelerator"; the other fields are not shortcuts.
    std::string_view accelerator = parts.size() == 3 ? parts[2] : parts.back();
    while (!accelerator.empty() && accelerator.front() == ' ') accelerator.remove_prefix(1);
    while (!accelerator.empty() && accelerator.back() == ' ') accelerator.remove_suffix(1);
    if (accelerator.empty()) return std::nullopt;
    if (accelerator.front() == '<') return parseGtk(accelerator);
    return parseQt(accelerator);
}

}  // namespace tavlin::atspi
