/*
 * Checks how the text of a macro body is rewritten for one call: escapes, parameter names,
 * argument counts, unique labels and renamed locals. A Call holds the inputs and lends them out as
 * a MacroInvocation, which the two helpers pass on with the flags of standard or Madmac syntax.
 * The MacroTable carries state from one substitution to the next, namely the stack of saved label
 * numbers and the switch for lettered arguments, so the order of the checks matters where a test
 * shares one table.
 */
#include "asm-core/src/model/macro_args.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

// One invocation's inputs, kept alive for the spans of MacroInvocation.
struct Call {
    std::vector<std::string> params;
    std::vector<std::optional<std::string>> defaults;
    std::vector<std::string> locals;
    std::vector<std::string> args;
    std::uint32_t number = 0;
    std::string size;

    // The result points into this Call, so it must not outlive the Call or be used after its
    // vectors have grown; the helpers build a new one for each substitution.
    MacroInvocation invocation() const {
        return {params, defaults, locals, args, number, size};
    }
};

std::string standard(const Call& call, std::string_view text, MacroTable& table,
                     bool question_digits = false, bool bare_names = false) {
    // The cursor of "\+", "\-" and "\." starts at the first argument in each call, so no position
    // carries over between cases.
    std::uint64_t cursor = 1;
    return substitute_macro_args(text, call.invocation(), question_digits, false, bare_names,
                                 cursor, table);
}

std::string madmac(const Call& call, std::string_view text, MacroTable& table) {
    std::uint64_t cursor = 1;
    return substitute_macro_args(text, call.invocation(), true, true, false, cursor, table);
}

TEST(MacroArgs, StandardEscapes) {
    MacroTable table;
    const Call abc{{"x", "y", "z"}, {std::nullopt, "d1"}, {}, {"a", "b", "c"}, 7, "l"};
    const Call one{{"x", "y"}, {std::nullopt, "d1"}, {}, {"d0"}, 7, ""};
    const Call none{{"x"}, {}, {}, {"a", "b"}, 7, ""};
    struct Case {
        const Call* call;
        std::string_view text;
        std::string_view expected;
    };
    // With three arguments, "\+ \+ \- \." reads a, then b, leaving the cursor at 3; "\-" steps
    // back to 2 before it reads b, and "\." reads b again without moving. "\0" is the size if the
    // call has one, else the arguments joined by ", ". Number 7 shows as it is in "\~" but as 8 in
    // "\@".
    const Case cases[] = {
        {&one, "\\1", "d0"},
        {&one, "\\2", "d1"},           // the default of the second position
        {&one, "\\3", ""},
        {&abc, "\\0", "l"},
        {&none, "\\0", "a, b"},
        {&abc, "\\#", "3"},
        {&abc, "\\+ \\+ \\- \\.", "a b b b"},
        {&abc, "\\{foo}", "\\foo"},    // not a parameter: the braces go
        {&abc, "\\{y}.\\z", "b.c"},
        {&abc, "\\\\ \\ x\\", "\\ \\ x\\"},
        {&abc, "\\!", "\\!"},
        {&abc, "\\?1 \\?0 \\?4", "1 0 0"},  // argument lengths in every mode
        {&abc, "\\~ \\@", "M7 _000008"},
        {&abc, "&x&y.&yz", "ab.bz"},  // plain occurrences, no word test
        {&abc, "NARG Narg NARGS .narg \\narg", "3 3 NARGS .narg c"},  // NARG first, then "\\3"
        {&abc, "Narg", "Narg"},         // only "NARG" or "narg" switch it on
        {&abc, "Narg,narg", "3,3"},     // found at the very end
        {&abc, "NAR narG", "NAR narG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(standard(*c.call, c.text, table), c.expected);
    }
}

TEST(MacroArgs, QuestionMarkDigitsAndLetteredArguments) {
    MacroTable table;
    Call call{{}, {}, {}, {"a", "bb"}, 3, ""};
    // "?3" is past the two arguments and gives nothing, while "?x" and a lone "?" are no
    // references and stay.
    EXPECT_EQ(standard(call, "?0 ?1 ?2 ?3 ?x ?", table, true), "_000004 a bb  ?x ?");
    EXPECT_EQ(standard(call, "?1", table, false), "?1");

    // The list now has eleven arguments: "\a" is the tenth, "\b" the eleventh, and "\c" is empty
    // because there is no twelfth.
    for (int i = 3; i <= 11; ++i) call.args.push_back("arg" + std::to_string(i));
    table.lettered_arguments = true;
    EXPECT_EQ(standard(call, "\\a \\b \\c", table), "arg10 arg11 ");
    table.lettered_arguments = false;
    EXPECT_EQ(standard(call, "\\a", table), "\\a");
}

TEST(MacroArgs, MadmacEscapes) {
    MacroTable table;
    // The second argument is present but empty, so "\?dst" counts as not given and yields 0. "\?"
    // with a name answers 1 or 0, but with a digit it gives a length: "\?1" is 2 for "d0".
    Call call{{"src", "dst"}, {}, {}, {"d0", ""}, 0, "w"};
    EXPECT_EQ(madmac(call, "move\\! \\?src \\?dst \\?{src} \\?none \\?3 \\?1", table),
              "move.w 1 0 1 0 0 2");
    for (int i = 3; i <= 10; ++i) call.args.push_back("a" + std::to_string(i));
    // Here "\0" means the tenth argument, not the size.
    EXPECT_EQ(madmac(call, "\\0", table), "a10");
    // Without a size "\!" gives nothing at all, not even the dot.
    call.size.clear();
    EXPECT_EQ(madmac(call, "x\\!", table), "x");
}

TEST(MacroArgs, UniqueLabelStack) {
    MacroTable table;
    Call call;
    auto at = [&](std::uint32_t n, std::string_view text) {
        call.number = n;
        return standard(call, text, table);
    };
    EXPECT_EQ(at(0, "\\@"), "_000001");
    EXPECT_EQ(at(41, "\\@"), "_000042");
    // "\@!" saves 5 on the stack and "\@@" takes it back in a later call; once the stack is empty,
    // "\@@" falls back to the call's own number, 10.
    EXPECT_EQ(at(4, "\\@!"), "_000005");
    EXPECT_EQ(at(9, "\\@@"), "_000005");
    EXPECT_TRUE(table.unique_id_stack.empty());
    EXPECT_EQ(at(9, "\\@@"), "_000010");
    // "\@?" saves its number below the one on top.
    EXPECT_EQ(at(1, "\\@!"), "_000002");
    EXPECT_EQ(at(2, "\\@?"), "_000003");
    EXPECT_EQ(at(5, "\\@@ \\@@"), "_000002 _000003");
    // Adding one to the largest 32-bit number must not wrap to 0, so the sum needs a wider type.
    EXPECT_EQ(at(4294967295u, "\\@"), "_4294967296");
}

TEST(MacroArgs, LocalNamesAndWholeWords) {
    MacroTable table;
    const Call call{{}, {}, {"loop"}, {}, 12, ""};
    // Line by line, as standard bodies are substituted.
    EXPECT_EQ(standard(call, " local loop", table), " local loop");
    // The call's number is appended to the local name, but a line that declares locals stays as
    // written.
    EXPECT_EQ(standard(call, "loop: dbra d0,loop", table), "loop12: dbra d0,loop12");
    EXPECT_EQ(standard(call, "\\loop .loop loops loop", table), "\\loop .loop loops loop12");
    EXPECT_FALSE(local_name_used(" LOCAL loop\n", "loop"));

    // Letters, "_", "." and "@" next to the word prevent a match, so just the first and last "ab"
    // change.
    EXPECT_EQ(replace_whole_word("ab abab ab_ ab.x x.ab @ab ab", "ab", "Z"), "Z abab ab_ ab.x x.ab @ab Z");
    EXPECT_EQ(replace_whole_word("?ab \\?ab", "ab", "Z"), "?Z \\?ab");
    EXPECT_EQ(replace_whole_word("aaa", "aa", "Z"), "aaa");
    EXPECT_EQ(replace_whole_word("x", "", "Z"), "x");
}

TEST(MacroArgs, BareNamesAndBackslashReferences) {
    MacroTable table;
    const Call call{{"src", "dst"}, {}, {}, {"d0", "d1"}, 0, ""};
    // Bare names are replaced even behind the ";".
    EXPECT_EQ(standard(call, " move src,dst ; src", table, false, true), " move d0,d1 ; d0");
    EXPECT_EQ(standard(call, " move src,dst", table, false, false), " move src,dst");

    struct Case {
        std::string_view body;
        bool references;
    };
    // Comments and quoted text do not count. In the last but one case the apostrophe sits inside
    // double quotes and opens no string, so "\_x" is still found.
    const Case cases[] = {
        {" move \\1,d0\n", true},   {" move \\src,d0\n", true}, {" dc.b \\{x}\n", true},
        {"* \\1\n", false},         {" dc.b '\\1'\n", false},   {" nop ; \\1\n", false},
        {" dc.b \"'\" ,\\_x", true}, {" \\@ \\\\", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(body_has_backslash_references(c.body), c.references);
    }
    EXPECT_EQ(read_param_name("{abc}x").name, "abc");
    // The consumed length includes the braces, 3 + 2; 0 means that no name was read.
    EXPECT_EQ(read_param_name("{abc}x").consumed, 5u);
    EXPECT_EQ(read_param_name("{ab").consumed, 3u);
    EXPECT_EQ(read_param_name("1x-").name, "1x");
    EXPECT_EQ(read_param_name("-").consumed, 0u);
}

TEST(MacroArgs, NamedSubstitution) {
    const Call call{{"A", "AB"}, {}, {"lp"}, {"1", "2"}, 5, ""};
    struct Case {
        std::string_view text;
        bool alternate;
        std::string_view expected;
    };
    // "\AB" must give 2, not "1B": the whole name is read before it is looked up. An unknown "\C"
    // keeps its backslash.
    const Case cases[] = {
        {"\\A \\AB \\C \\@! \\~ lp \\\\ \\", false, "1 2 \\C _000006 M5 lp5 \\ \\"},
        {"A AB ABC x.A", true, "1 2 ABC x.A"},
        {"A AB", false, "A AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(substitute_named_macro_args(c.text, call.invocation(), c.alternate), c.expected);
    }
    // The second parameter has neither argument nor default, so "\b" becomes empty.
    const Call short_args{{"a", "b"}, {}, {}, {"x"}, 0, ""};
    EXPECT_EQ(substitute_named_macro_args("\\a\\b.", short_args.invocation(), false), "x.");
}

} // namespace
} // namespace asm_core
