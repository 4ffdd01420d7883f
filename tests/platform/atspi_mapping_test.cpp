#include "platform/atspi/atspi_mapping.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <string>

namespace tavlin::atspi {
namespace {

std::string subrole(const RoleNames& names) { return names.subrole ? names.subrole : ""; }

TEST(AtspiRoleNames, RolesMapToTheNamesTheProbesKnow) {
    struct Case {
        int role;
        RoleContext context;
        const char* axRole;
        const char* axSubrole;
        const char* description;
    };
    const Case cases[] = {
        {ATSPI_ROLE_ENTRY, {}, "AXTextField", "", "text field"},
        {ATSPI_ROLE_ENTRY, {.multiLine = true}, "AXTextArea", "", "text entry area"},
        {ATSPI_ROLE_TEXT, {.multiLine = true}, "AXTextArea", "", "text entry area"},
        {ATSPI_ROLE_PASSWORD_TEXT, {}, "AXTextField", "AXSecureTextField", "secure text field"},
        {ATSPI_ROLE_ENTRY, {.searchBox = true}, "AXTextField", "AXSearchField", "search text field"},
        {ATSPI_ROLE_COMBO_BOX, {.editable = true}, "AXComboBox", "", "combo box"},
        {ATSPI_ROLE_COMBO_BOX, {}, "AXPopUpButton", "", "pop up button"},
        {ATSPI_ROLE_PUSH_BUTTON, {}, "AXButton", "", "button"},
        {ATSPI_ROLE_CHECK_BOX, {}, "AXCheckBox", "", "checkbox"},
        {ATSPI_ROLE_RADIO_BUTTON, {}, "AXRadioButton", "", "radio button"},
        {ATSPI_ROLE_SLIDER, {}, "AXSlider", "", "slider"},
        {ATSPI_ROLE_SCROLL_PANE, {}, "AXScrollArea", "", "scroll area"},
        {ATSPI_ROLE_SCROLL_BAR, {}, "AXScrollBar", "", "scroll bar"},
        {ATSPI_ROLE_DOCUMENT_WEB, {}, "AXWebArea", "", "HTML content"},
        {ATSPI_ROLE_MENU_BAR, {}, "AXMenuBar", "", "menu bar"},
        {ATSPI_ROLE_MENU, {.parentRole = ATSPI_ROLE_MENU_BAR}, "AXMenuBarItem", "", "menu bar item"},
        {ATSPI_ROLE_MENU, {.parentRole = ATSPI_ROLE_MENU}, "AXMenuItem", "", "menu item"},
        {ATSPI_ROLE_MENU, {}, "AXMenu", "", "menu"},
        {ATSPI_ROLE_POPUP_MENU, {}, "AXMenu", "", "menu"},
        {ATSPI_ROLE_CHECK_MENU_ITEM, {}, "AXMenuItem", "", "menu item"},
        {ATSPI_ROLE_TABLE, {}, "AXTable", "", "table"},
        {ATSPI_ROLE_TABLE_ROW, {}, "AXRow", "", "row"},
        {ATSPI_ROLE_TABLE_CELL, {}, "AXCell", "", "cell"},
        {ATSPI_ROLE_TREE, {}, "AXOutline", "", "outline"},
        {ATSPI_ROLE_TOOL_BAR, {}, "AXToolbar", "", "toolbar"},
        {ATSPI_ROLE_PAGE_TAB_LIST, {}, "AXTabGroup", "", "tab group"},
        {ATSPI_ROLE_PANEL, {}, "AXGroup", "", "group"},
        {ATSPI_ROLE_IMAGE, {}, "AXImage", "", "image"},
        {ATSPI_ROLE_LABEL, {}, "AXStaticText", "", "text"},
        {ATSPI_ROLE_CANVAS, {}, "AXCanvas", "", "canvas"},
        {ATSPI_ROLE_DIALOG, {}, "AXWindow", "AXDialog", "dialog"},
        {ATSPI_ROLE_FRAME, {}, "AXWindow", "AXStandardWindow", "standard window"},
        {ATSPI_ROLE_INVALID, {}, "AXUnknown", "", "unknown"},
        {9999, {}, "AXUnknown", "", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        const RoleNames names = roleNames(c.role, c.context);
        EXPECT_STREQ(names.role, c.axRole);
        EXPECT_EQ(subrole(names), c.axSubrole);
        EXPECT_STREQ(names.description, c.description);
    }
}

TEST(AtspiRoleNames, SearchFieldsAreNamedByTheirAttributes) {
    struct Case {
        const char* xmlRoles;
        const char* inputType;
        bool search;
    };
    const Case cases[] = {
        {"searchbox", "", true},    {"combobox searchbox", "", true}, {"textbox,searchbox", "", true},
        {"", "search", true},       {"", "", false},                  {"search", "", false},
        {"searchboxes", "", false}, {"textbox", "text", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSearchBox(c.xmlRoles, c.inputType), c.search) << c.xmlRoles << " | " << c.inputType;
}

TEST(AtspiKeyBinding, BothToolkitSpellingsGiveTheSameShortcut) {
    struct Case {
        const char* binding;
        std::optional<MenuShortcutKey> expected;
    };
    const Case cases[] = {
        {"<Control>z", MenuShortcutKey{"Z", 0}},
        {"Ctrl+Z", MenuShortcutKey{"Z", 0}},
        {"<Primary><Shift>z", MenuShortcutKey{"Z", menuModifierShift}},
        {"Ctrl+Shift+Z", MenuShortcutKey{"Z", menuModifierShift}},
        {"<Control>equal", MenuShortcutKey{"=", 0}},
        {"Ctrl+=", MenuShortcutKey{"=", 0}},
        {"Ctrl++", MenuShortcutKey{"+", 0}},
        {"<Control>minus", MenuShortcutKey{"-", 0}},
        {"Ctrl+-", MenuShortcutKey{"-", 0}},
        {"<Alt>Left", std::nullopt},
        {"Alt+[", MenuShortcutKey{"[", menuModifierOption | menuModifierNoCommand}},
        {"<Control><Alt>bracketright", MenuShortcutKey{"]", menuModifierOption}},
        {"Meta+Ctrl+F", MenuShortcutKey{"F", menuModifierControl}},
        // GTK's "mnemonic;path;accelerator": only the accelerator counts.
        {"_Undo;<Alt>e_u;<Control>z", MenuShortcutKey{"Z", 0}},
        {"u;<Alt>eu;", std::nullopt},
        // Qt's several sequences: the first.
        {"Ctrl+K, Ctrl+C", MenuShortcutKey{"K", 0}},
        {"", std::nullopt},
        {"<Control>", std::nullopt},
        {"<Control", std::nullopt},
        {"<Bogus>z", std::nullopt},
        {"F11", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        EXPECT_EQ(parseKeyBinding(c.binding), c.expected);
    }
}

}  // namespace
}  // namespace tavlin::atspi
