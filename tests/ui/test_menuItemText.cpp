#include <gtest/gtest.h>

#include <ostream>

#include "ui/menuItemText.h"

namespace {

struct ItemCase {
    const char* text;
    bool literal;
    int key;
    const char* title;
    int wantKey;
    bool disabled;
};

void PrintTo(const ItemCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"' << (c.literal ? " literal" : "");
}

class MenuItemLanguage : public ::testing::TestWithParam<ItemCase> {};

TEST_P(MenuItemLanguage, ParsesTitleKeyAndState)
{
    const ItemCase& c = GetParam();
    menuItemText r = parseMenuItemText(c.text, c.literal, c.key);
    EXPECT_EQ(r.title, c.title) << c.text;
    EXPECT_EQ(r.key, c.wantKey) << c.text;
    EXPECT_EQ(r.disabled, c.disabled) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenuItemLanguage,
    ::testing::Values(
        ItemCase{"export to Igor.../E", false, 0, "export to Igor...", 'E', false},
        ItemCase{"camera is not active(", false, 0, "camera is not active", 0, true},
        ItemCase{"Divide into F1/F2", false, 0, "Divide into F1", 'F', false},
        ItemCase{"Filter/Math...", true, 'F', "Filter_Math...", 'F', false},
        ItemCase{"Save(", false, 0, "Save", 0, true},
        ItemCase{"Save (copy)", false, 0, "Save (copy)", 0, false},
        // The parenthesis goes with the rest after the slash, so the item stays enabled.
        ItemCase{"Print/P(", false, 0, "Print", 'P', false},
        ItemCase{"Open/1", false, 0, "Open", 0, false},
        ItemCase{"-", false, 0, "-", 0, false},
        // A key argument wins over the letter after the slash.
        ItemCase{"Open/O", false, 'k', "Open", 'k', false},
        // A style code is dropped and sets nothing.
        ItemCase{"Bold title<B", false, 0, "Bold title", 0, false},
        ItemCase{"Bold title<B(", false, 0, "Bold title", 0, false},
        ItemCase{"100%% zoom", false, 0, "100% zoom", 0, false},
        // Only a "(" that is the last character disables.
        ItemCase{"a(b(", false, 0, "a(b(", 0, false},
        ItemCase{"Slash at end/", false, 0, "Slash at end", 0, false},
        // Literal text shows every meta-character as an underscore and carries none of them.
        ItemCase{"a!b(c/d;e<f^g(", true, 0, "a_b_c_d_e_f_g_", 0, false},
        ItemCase{"", false, 0, "", 0, false}));

TEST(MenuItemLanguage, NullTextGivesEmptyTitle)
{
    menuItemText r = parseMenuItemText(nullptr);
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(r.key, 0);
    EXPECT_FALSE(r.disabled);
}

// Titles carry window and file names: a percent sequence other than "%%" must never reach a
// formatter (it would read arguments that were never passed).
TEST(MenuItemLanguage, PercentSequencesInNamesStayLiteral)
{
    menuItemText r = parseMenuItemText("cell %s %n %d.tif");
    EXPECT_EQ(r.title, "cell %s %n %d.tif");
}

TEST(MenuItemLanguage, InvalidUtf8GivesEmptyTitle)
{
    EXPECT_EQ(parseMenuItemText("caf\xC3").title, "");
    EXPECT_EQ(parseMenuItemText("\xC0\xAF").title, ""); // overlong "/"
    EXPECT_EQ(parseMenuItemText("caf\xC3\xA9/C").title, "caf\xC3\xA9");
}

} // namespace
