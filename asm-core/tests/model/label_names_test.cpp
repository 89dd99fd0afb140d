/*
 * Checks how a scope and a local label are joined into one name such as "main .loop", and when the
 * scope is left out. With the flag set, a local starting with "L" or ".L" stands alone behind one
 * dot, whatever its scope. The tests that recognise numeric labels and file-global names are
 * checked on their own.
 */
#include "asm-core/src/model/label_names.hpp"

#include <string>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

TEST(QualifiedLocalName, ScopeAndFileGlobalRule) {
    struct Case {
        const char* scope;
        const char* local;
        bool file_global;
        const char* expected;
    };
    // A dot already in front of "L" is not doubled, so "Lx" and ".Lx" both give ".Lx"; outside the
    // rule it is, so ".x" gives "main ..x".
    const Case cases[] = {
        {"main", "loop", false, "main .loop"},
        {"main", "x", false, "main .x"},
        {"sub", "x", false, "sub .x"},
        {"main", "1$", false, "main .1$"},
        {"main", "@@a", false, "main .@@a"},
        {"main", "", false, "main ."},
        {"main", "Lx", false, "main .Lx"},  // no rule without the flag
        {"main", "Lx", true, ".Lx"},
        {"sub", "Lx", true, ".Lx"},
        {"main", ".Lx", true, ".Lx"},
        {"main", ".L", true, ".L"},
        {"main", "L", true, ".L"},
        {"main", "x", true, "main .x"},
        {"main", ".x", true, "main ..x"},
        {"main", "", true, "main ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " / " + c.local);
        EXPECT_EQ(qualified_local_name(c.scope, c.local, c.file_global), c.expected);
        // The old text must vanish: this call replaces the buffer, while append_scoped_name keeps
        // what is there.
        std::string buffer = "stale contents";
        write_qualified_local_name(c.scope, c.local, c.file_global, buffer);
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST(QualifiedLocalName, JoinNeverAppliesTheRule) {
    EXPECT_EQ(join_scope_name("main", "Lx"), "main .Lx");
    std::string text = "a:";
    append_scoped_name("main", "Lx", text);
    EXPECT_EQ(text, "a:main .Lx");
}

TEST(NumericLocalLabel, Forms) {
    struct Case {
        const char* name;
        bool expected;
    };
    // Accepted are digits with one closing "$", or a capital "L?" followed by digits; both need at
    // least one digit.
    const Case cases[] = {
        {"1$", true},  {"42$", true}, {"L?7", true},  {"L?12", true}, {"$", false},
        {"12a$", false}, {"L?", false}, {"L7", false}, {"", false},     {"1", false},
        {"a1$", false}, {"L?7a", false}, {"l?7", false}, {"1$$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_numeric_local_label(c.name), c.expected);
    }
}

TEST(FileGlobalNames, Tests) {
    EXPECT_TRUE(is_file_global_name("Lfoo"));
    EXPECT_TRUE(is_file_global_name(".Lfoo"));
    EXPECT_FALSE(is_file_global_name("foo"));
    EXPECT_FALSE(is_file_global_name(".foo"));
    // A qualified name carries its dot, so bare "Lfoo" fails here although is_file_global_name
    // accepts it.
    EXPECT_TRUE(is_file_global_qualified(".Lfoo"));
    EXPECT_TRUE(is_file_global_qualified("main .Lfoo"));
    EXPECT_FALSE(is_file_global_qualified("main .foo"));
    EXPECT_FALSE(is_file_global_qualified("Lfoo"));
}

} // namespace
} // namespace asm_core
