/*
 * Feeds each name of a table to add_default_extension, copy_base_name and strip_directory and
 * compares the three results with the expected texts, each helper starting from the unchanged
 * name.
 */
#include "cli/prompts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Name, the name with ".dwg" added when due, the base name, the name without its directory.
struct NameCase {
    const char* name;
    const char* extended;
    const char* base;
    const char* stripped;
};

// A dot counts only after the last slash or backslash, so "sub.d/plan" still gains ".dwg". A lone
// trailing dot, as in "plan.", already counts as an extension. The base name ends at the first dot
// of the last component: "plan.a.b" gives "plan".
const NameCase NAME_CASES[] = {
    {"plan", "plan.dwg", "plan", "plan"},
    {"plan.old", "plan.old", "plan", "plan.old"},
    {"plan.", "plan.", "plan", "plan."},
    {"plan.a.b", "plan.a.b", "plan", "plan.a.b"},
    {"../plan", "../plan.dwg", "../plan", "plan"},
    {"..\\plan", "..\\plan.dwg", "..\\plan", "plan"},
    {"sub.d/plan", "sub.d/plan.dwg", "sub.d/plan", "plan"},
    {"C:\\DRAW\\PLAN.DWG", "C:\\DRAW\\PLAN.DWG", "C:\\DRAW\\PLAN", "PLAN.DWG"},
    {"a/b\\c.x/d", "a/b\\c.x/d.dwg", "a/b\\c.x/d", "d"},
    {"/abs/.hidden", "/abs/.hidden", "/abs/", ".hidden"},
};

TEST(FileNames, ExtensionBaseNameAndDirectoryLookAtTheLastComponentOnly) {
    for (const NameCase& c : NAME_CASES) {
        std::string extended = c.name;
        add_default_extension(extended, ".dwg");
        EXPECT_EQ(extended, c.extended) << c.name;
        EXPECT_EQ(copy_base_name(c.name), c.base) << c.name;
        std::string stripped = c.name;
        strip_directory(stripped);
        EXPECT_EQ(stripped, c.stripped) << c.name;
    }
}

}  // namespace
