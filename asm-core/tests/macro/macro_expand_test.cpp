#include "asm-core/src/macro/macro_expand.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/macro/macro_make_com.hpp"

namespace asm_core {
namespace {

MacroDef definition(std::string body, std::vector<std::string> params = {},
                    MacroArgStyle style = MacroArgStyle::StandardStyle) {
    MacroDef def;
    def.body = std::move(body);
    def.params = std::move(params);
    def.style = style;
    return def;
}

std::optional<std::string> call(MacroTable& table, std::string_view name,
                                std::vector<std::string> args = {}, std::string_view size = "") {
    return expand_macro(table, name, args, size);
}

TEST(MacroExpand, SizePlaceholderAndLineEnds) {
    MacroTable table;
    define_macro(table, "mv.size", definition(" move.size d0,d1\n MOVE.SIZE d2,d3\n"));
    EXPECT_EQ(call(table, "MV", {}, "w"), " move.w d0,d1\n MOVE.w d2,d3\n");
    EXPECT_EQ(call(table, "mv"), " move d0,d1\n MOVE d2,d3\n");

    define_macro(table, "crlf", definition(" nop\r\n\r\n rts\r\n"));
    EXPECT_EQ(call(table, "crlf"), " nop\r\n\r\n rts\r\n");
    define_macro(table, "empty", definition(""));
    EXPECT_EQ(call(table, "empty"), "");
    EXPECT_EQ(call(table, "unknown"), std::nullopt);
    define_macro(table, "open", definition(" a\n b"));
    EXPECT_EQ(call(table, "open"), " a\n b\n");

    EXPECT_EQ(substitute_size_placeholder("x.SiZe.size", "l"), "x.l.l");
    EXPECT_EQ(split_call_arguments(" a , 'b,c',, "),
              (std::vector<std::string>{"a", "'b,c'", "", ""}));
}

// The facts found when a body is defined describe the body as written; a
// size placed into it can join a backslash reference or a CR LF that the
// written body lacks, and the sized text is what expands.
TEST(MacroExpand, SizedBodyIsScannedAfterTheSizeGoesIn) {
    struct Case {
        std::string_view body;
        std::vector<std::string> params;
        std::string_view size;
        std::string_view expanded;
    };
    const Case cases[] = {
        // Sized to "\1": a backslash reference, so the bare name stays.
        {" dc.w val,\\.size1\n", {"val"}, "", " dc.w val,7\n"},
        // Sized to "\.w1": none, so the bare name is replaced.
        {" dc.w val,\\.size1\n", {"val"}, "w", " dc.w 7,7w1\n"},
        // Sized to a CR LF: every line ends in CR LF.
        {" nop\r.size\n rts\n", {}, "", " nop\r\n rts\r\n"},
        {" nop\r.size\n rts\n", {}, "l", " nop\r.l\n rts\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.body << " size '" << c.size << "'");
        MacroTable table;
        define_macro(table, "m", definition(std::string(c.body), c.params));
        EXPECT_EQ(call(table, "m", {"7"}, c.size), c.expanded);
    }
}

// Whether a body holds the NARG word or a '?' is found once, when it is
// defined; the word can still come in through a replaced parameter, while a
// positional argument is put in after the word is counted and an argument's
// "?1" is no escape.
TEST(MacroExpand, NargAndQuestionDigitsFollowTheBodyAndItsReplacedNames) {
    struct Case {
        std::string_view body;
        std::vector<std::string> params;
        std::vector<std::string> args;
        std::string_view expanded;
    };
    const Case cases[] = {
        {" dc.w p\n", {"p"}, {"NARG"}, " dc.w 1\n"},
        {" dc.w \\{p},q\n", {"p", "q"}, {"narg", "x"}, " dc.w 2,q\n"},
        {" dc.w narg,NARG\n", {}, {"a", "b"}, " dc.w 2,2\n"},
        {" dc.w \\1\n", {}, {"NARG"}, " dc.w NARG\n"},
        {" dc.w ?1\n", {}, {"7"}, " dc.w 7\n"},
        {" dc.w \\1\n", {}, {"?1"}, " dc.w ?1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.body);
        MacroTable table;
        define_macro(table, "m", definition(std::string(c.body), c.params));
        EXPECT_EQ(call(table, "m", c.args), c.expanded);
    }
}

TEST(MacroExpand, NestedCallsExpandInPlace) {
    MacroTable table;
    define_macro(table, "inner", definition(" dc.w \\1\r\n dc.w \\@\r\n"));
    define_macro(table, "outer", definition(" inner 1,2\n lbl: inner 3\n x = inner\n nop\n"));
    // A nested result keeps its own line ends.
    EXPECT_EQ(call(table, "outer"),
              " dc.w 1\r\n dc.w _000002\r\n lbl: inner 3\n x = inner\n nop\n");
    EXPECT_EQ(table.invocation_counter, 2u);
    EXPECT_EQ(table.nesting_depth, 0u);
    EXPECT_EQ(call(table, "outer")->substr(15, 7), "_000004");
}

TEST(MacroExpand, InvocationNumbers) {
    MacroTable table;
    define_macro(table, "m", definition(" dc.w \\@\n"));
    EXPECT_EQ(call(table, "m"), " dc.w _000001\n");
    EXPECT_EQ(call(table, "m"), " dc.w _000002\n");
    EXPECT_EQ(expand_irp_iteration(table, " dc.b \\v,\\@\n", "v", "9"), " dc.b 9,_000003\n");
    EXPECT_EQ(table.invocation_counter, 3u);
}

TEST(MacroExpand, Limits) {
    MacroTable table;
    define_macro(table, "rec", definition(" rec\n"));
    EXPECT_EQ(call(table, "rec"), " rec\n");
    EXPECT_FALSE(table.expansion_overflow);
    EXPECT_EQ(table.invocation_counter, macro_inline_depth_limit + 1);

    std::string big;
    for (int i = 0; i < 300; ++i) big += " dc.b " + std::string(1000, '1') + "\n";
    define_macro(table, "big", definition(big));
    const std::optional<std::string> text = call(table, "big");
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(table.expansion_overflow);
    EXPECT_GT(text->size(), macro_expansion_text_limit);
    EXPECT_LT(text->size(), big.size());
    // The next top-level call starts clean.
    EXPECT_EQ(call(table, "rec"), " rec\n");
    EXPECT_FALSE(table.expansion_overflow);

    // A nested result that would pass the limit is dropped with the flag set.
    define_macro(table, "wrap", definition(" nop\n big\n nop\n"));
    EXPECT_EQ(call(table, "wrap"), " nop\n");
    EXPECT_TRUE(table.expansion_overflow);

    // A call that passes its argument on twice doubles its line at every
    // level: the expansion stops once a line passes the limit, long before
    // the nesting limit would.
    define_macro(table, "twice", definition(" twice \\1\\1\n"));
    const std::optional<std::string> doubled = call(table, "twice", {"ab"});
    ASSERT_TRUE(doubled.has_value());
    EXPECT_TRUE(table.expansion_overflow);
    EXPECT_LE(doubled->size(), macro_expansion_text_limit);
}

TEST(MacroExpand, NestedCallCountLimit) {
    MacroTable table;
    // 256 calls of a macro that calls "leaf" 256 times: 65792 nested calls.
    std::string fan;
    for (int i = 0; i < 256; ++i) fan += " leaf\n";
    define_macro(table, "leaf", definition(""));
    define_macro(table, "fan", definition(fan));
    std::string top;
    for (int i = 0; i < 256; ++i) top += " fan\n";
    define_macro(table, "top", definition(top));
    const auto text = call(table, "top");
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(table.expansion_overflow);
    EXPECT_EQ(table.nested_expansions, macro_nested_call_limit);
}

TEST(MacroExpand, ArgumentStyles) {
    MacroTable table;
    MacroDef gas = definition(" .long \\a,\\b\n", {"a", "b"}, MacroArgStyle::GasStyle);
    gas.defaults = {std::nullopt, "7"};
    define_macro(table, "g", gas);
    EXPECT_EQ(call(table, "g", {"1"}), " .long 1,7\n");

    table.alternate_macro_mode = true;
    define_macro(table, "alt", definition(" dc.w A,AB\n", {"A", "AB"}, MacroArgStyle::GasStyle));
    EXPECT_EQ(call(table, "alt", {"1", "2"}), " dc.w 1,2\n");

    MacroDef standard = definition(" dc.w \\1,\\2\n", {"x", "y"});
    standard.defaults = {std::nullopt, "5"};
    define_macro(table, "s", standard);
    EXPECT_EQ(call(table, "s"), " dc.w ,5\n");

    define_macro(table, "mm", definition(" move\\! \\1,\\?x\n dc.w ?1\n", {"x"},
                                         MacroArgStyle::MadmacStyle));
    EXPECT_EQ(call(table, "mm", {"d0"}, "l"), " move.l d0,1\n dc.w d0\n");
    // Standard style takes "?" digits only on lines that hold one outside
    // quotes and comments.
    define_macro(table, "q", definition(" dc.b '?1',?1\n dc.b '?1' ; ?1\n"));
    EXPECT_EQ(call(table, "q", {"z"}), " dc.b 'z',z\n dc.b '?1' ; ?1\n");
}

TEST(MacroExpand, MakeComRecords) {
    EXPECT_EQ(make_com_record("$4E75", "S", 0),
              " DC.W .L_end_0-*\n DC.B $4E\n DC.B (.L_com_0-*)-1\n DC.B $75\n.L_com_0:\n"
              " DC.B S,0\n EVEN\n.L_end_0:\n");
    struct Case {
        std::string_view pattern;
        std::string_view first;
        std::string_view rest;
    };
    const Case cases[] = {
        {"$??75", " DC.B $AA\n", " DC.B $AA,$75\n"},
        {" %0100?110 ", " DC.B $AB\n", " DC.B $AB,$F7,$46\n"},
        {"$4?75", " DC.B $AB\n", " DC.B $AB,$F0,$40,$75\n"},
        {"$?E", " DC.B $AB\n", " DC.B $AB,$0F,$0E\n"},
        {"%????????", " DC.B $AA\n", " DC.B $AA\n"},
        {"%01001110", " DC.B $4E\n", ""},
        {"$AB", " DC.B $AB\n", " DC.B $AB,$00\n"},
        {"$AA", " DC.B $AA\n", " DC.B $AA,$AA\n"},
        {"$4e757", " DC.B $4E\n", " DC.B $75\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto record = make_com_record(c.pattern, "T", 3);
        ASSERT_TRUE(record.has_value());
        const std::string expected = " DC.W .L_end_3-*\n" + std::string(c.first) +
                                     " DC.B (.L_com_3-*)-1\n" + std::string(c.rest) +
                                     ".L_com_3:\n DC.B T,0\n EVEN\n.L_end_3:\n";
        EXPECT_EQ(*record, expected);
    }
    for (std::string_view invalid : {"$4", "$4G", "%0120 0000", "4E75", "", "%0100", "$"}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(make_com_record(invalid, "T", 0), std::nullopt);
    }
}

TEST(MacroExpand, MakeComCalls) {
    MacroTable table;
    table.invocation_counter = 5;
    const auto builtin = call(table, "MAKE_COM", {"$4E75", "A", "B"});
    ASSERT_TRUE(builtin.has_value());
    EXPECT_NE(builtin->find(" DC.B A,B,0\n"), std::string::npos);
    EXPECT_NE(builtin->find(".L_end_5:"), std::string::npos);
    EXPECT_EQ(table.invocation_counter, 6u);
    EXPECT_EQ(call(table, "make_com", {"$4E75"}), std::nullopt);  // needs two arguments
    EXPECT_EQ(call(table, "make_com", {"4E75", "x"}), std::nullopt);

    // A user make_com stands, unless its body builds text with SETSTR.
    define_macro(table, "make_com", definition(" dc.b 1\n"));
    EXPECT_EQ(call(table, "make_com", {"$4E75", "x"}), " dc.b 1\n");
    define_macro(table, "make_com", definition(" name setstr \"x\"\n"));
    EXPECT_NE(call(table, "Make_Com", {"$4E75", "x"})->find("DC.W"), std::string::npos);
    // An invalid pattern falls back to the user's macro.
    EXPECT_EQ(call(table, "make_com", {"$4", "x"}), " name setstr \"x\"\n");
}

TEST(MacroExpand, SetstrLines) {
    struct Case {
        std::string_view body;
        bool setstr;
    };
    const Case cases[] = {
        {" name setstr value\n", true},
        {" SETSTR x\n", true},
        {"lbl: setstr 'a'\n", true},
        {" move setstr x\n", false},      // MOVE is a mnemonic
        {" name setstr,x\n", false},
        {" setstr:\n", false},
        {" setstr: setstr x\n", false},
        {" name setstr\n", false},
        {"; name setstr value\n", false},
        {" /* name setstr value */ nop\n", false},
        {" dc.b \"/*\"\n name setstr value\n", true},
        {" dc.b 'a ; b' setstr x\n", false},
        {" name // setstr value\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(body_uses_setstr(c.body), c.setstr);
    }
}

} // namespace
} // namespace asm_core
