// The operand forms that start with '(' or '['.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/operand.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::check_operand;
using testing_support::describe;
using testing_support::described;
using testing_support::lex_text;
using testing_support::read_operand;
using testing_support::rest_of;
using testing_support::OperandRead;
using testing_support::OperandCase;

// The operands without brackets inside the parentheses. The parser has to tell base, index and
// displacement apart by what each item is, since they may come in either order: "(a0,8)" and
// "(8,a0)" both read as displacement 8 on A0.
TEST(ParenthesisedOperand, RegisterDisplacementAndIndexForms) {
    // The last two strings of a row joined give the first back: the text the operand took and the
    // text left for the caller. In the expected form a missing displacement shows as 0, an index
    // without a size as .w, and a suppressed base as "-". The name ptr stands for A3 and cnt for
    // D5, so "(8,ptr,cnt.l)" reads as (8,A3,D5.l); after an index, as in "(d0.w,ptr)", ptr stays a
    // name and becomes the displacement.
    const OperandCase cases[] = {
        {"(a0)", "(A0)", "(a0)", ""},
        {"(a0)+,d1", "(A0)+", "(a0)+", ",d1"},
        {"(sp)", "(A7)", "(sp)", ""},
        {"(ptr)+", "(A3)+", "(ptr)+", ""},
        // Closing tokens are accepted, never demanded.
        {"(a0", "(A0)", "(a0", ""},
        {"(a0,d1.w*2)", "(0,A0,D1.w*2)", "(a0,d1.w*2)", ""},
        {"(a0,8)", "(8,A0)", "(a0,8)", ""},
        {"(a0,-8),d0", "(Neg(8),A0)", "(a0,-8)", ",d0"},
        {"(a0,8.w)", "(8.w,A0)", "(a0,8.w)", ""},
        {"(a0,(4)).w", "(4,A0)", "(a0,(4))", ".w"},
        {"(8,a0)", "(8,A0)", "(8,a0)", ""},
        {"(label.w,a0)", "(label.w,A0)", "(label.w,a0)", ""},
        {"(x.l+4.w,a0)", "(Add(x.l,4).w,A0)", "(x.l+4.w,a0)", ""},
        {"(d0.w,ptr)", "(ptr,-,D0.w)", "(d0.w,ptr)", ""},
        {"(8,a0,d1.l*4){", "(8,A0,D1.l*4)", "(8,a0,d1.l*4)", "{"},
        {"(8,ptr,cnt.l)", "(8,A3,D5.l)", "(8,ptr,cnt.l)", ""},
        // A displacement and an index but no base is PC-relative.
        {"(8,d1)", "(8,PC,D1.w)", "(8,d1)", ""},
        {"(8,a0*2)", "(8,PC,A0.w*2)", "(8,a0*2)", ""},
        {"(8,pc)", "(8,PC)", "(8,pc)", ""},
        {"(label.w,pc,d0)", "(label.w,PC,D0.w)", "(label.w,pc,d0)", ""},
        {"(label.w,pc.w,d0)", "(label,PC,D0.w)", "(label.w,pc.w,d0)", ""},
        {"(pc)", "(0,PC)", "(pc)", ""},
        {"(pc,d0)", "(0,PC,D0.w)", "(pc,d0)", ""},
        {"(pc,a1.l*8),d0", "(0,PC,A1.l*8)", "(pc,a1.l*8)", ",d0"},
        // The index first: base suppressed.
        {"(d1,8)", "(8,-,D1.w)", "(d1,8)", ""},
        {"(d1.w*4)", "(0,-,D1.w*4)", "(d1.w*4)", ""},
        {"(d1,label.l)", "(label,-,D1.w)", "(d1,label.l)", ""},
        {"(8,za3,d1)", "(8,ZA3,D1.w)", "(8,za3,d1)", ""},
        {"(8,Za5,d1.l*2)", "(8,ZA5,D1.l*2)", "(8,Za5,d1.l*2)", ""},
        {"(8,za3)", "([8,-],-,0)", "(8,za3)", ""},
        // CAS2 register pairs.
        {"(d1):(a2)", "(D1):(A2)", "(d1):(a2)", ""},
        {"(a0):(cnt),d0", "(A0):(D5)", "(a0):(cnt)", ",d0"},
        {"(d1):(x)", "Abs(d1)", "(d1)", ":(x)"},
        // Placeholders of unexpanded macro text and of aliases not known yet.
        {"()", "#0", "()", ""},
        {"(\\1)+", "(A0)+", "(\\1)+", ""},
        {"(\\name)", "(A0)", "(\\name)", ""},
        {"(\\name.l)+", "(A0)+", "(\\name.l)+", ""},
        {"(name)+,d0", "(A0)+", "(name)+", ",d0"},
        {"(name)+4", "Abs(Add(name,4))", "(name)+4", ""},
        {"(8,\\1)", "(8,A0)", "(8,\\1)", ""},
        {"(8,\\1.l,d2)", "(8,A0,D2.w)", "(8,\\1.l,d2)", ""},
    };
    for (const OperandCase& c : cases) {
        check_operand(c);
    }
}

// Here the brackets hold the inner address, and what stands outside them is the post-index and the
// outer displacement. The outer displacement may also come first: "(16,[8,a0,d1])" reads the same
// way as "([8,a0,d1],16)".
TEST(ParenthesisedOperand, MemoryIndirectForms) {
    // Absent parts are filled in: "([8])" gives no base, no post-index and an outer displacement
    // of 0. A number after an index inside the brackets is its scale, so "([a0,d1,2])" ends as
    // D1.w*2. A leading "?" marks a register name that was not resolved.
    const OperandCase cases[] = {
        {"([8,a0,d1.w*4],16)", "([8,A0,D1.w*4],16)", "([8,a0,d1.w*4],16)", ""},
        {"([8,a0],d1.w*4,16),d0", "([8,A0],D1.w*4,16)", "([8,a0],d1.w*4,16)", ",d0"},
        {"([8,a0],d1)", "([8,A0],D1.w,0)", "([8,a0],d1)", ""},
        {"([8,a0])", "([8,A0],-,0)", "([8,a0])", ""},
        {"([8])", "([8,-],-,0)", "([8])", ""},
        {"([8,pc],d0)", "([8,PC],D0.w,0)", "([8,pc],d0)", ""},
        {"([a0,d1,2])", "([0,A0,D1.w*2],0)", "([a0,d1,2])", ""},
        {"([a0,a1])", "([0,A0,A1.w],0)", "([a0,a1])", ""},
        {"(16,[8,a0,d1])", "([8,A0,D1.w],16)", "(16,[8,a0,d1])", ""},
        {"([label.w,a0],od.l)", "([label.w,A0],-,od)", "([label.w,a0],od.l)", ""},
        {"([.loc.l,za0])", "([L(loc).l,-,?za0.w],0)", "([.loc.l,za0])", ""},
        {"([8.w,pc,ptr.l])", "([8.w,PC,A3.l],0)", "([8.w,pc,ptr.l])", ""},
        // A post-index is a register, or a name followed by a comma.
        {"([8,a0],x,4)", "([8,A0],?x.w,4)", "([8,a0],x,4)", ""},
        {"([8,a0],x*2,4)", "([8,A0],?x.w*2,4)", "([8,a0],x*2,4)", ""},
        {"([8,a0],label)", "([8,A0],-,label)", "([8,a0],label)", ""},
        // Without parentheses around it.
        {"[8,a0],d0,4", "([8,A0],D0.w,4)", "[8,a0],d0,4", ""},
        {"[a0]{0:4}", "([0,A0],-,0)", "[a0]", "{0:4}"},
    };
    for (const OperandCase& c : cases) {
        check_operand(c);
    }
}

// A bad operand still yields an operand, and the parser must stop where the next one can be read.
// That is why most rows check that ",d0" is left over.
TEST(ParenthesisedOperand, ErrorsAndTheirRecovery) {
    // The whole list of diagnostics is compared, so a second message caused by the same mistake
    // fails the row too.
    struct ErrorCase {
        const char* text;
        const char* operand;
        const char* rest;
        std::vector<std::string> diagnostics;
    };
    const std::string unresolved = "warning equr-unresolved: expected An or PC in indirect EA";
    // How much survives depends on the error. A bad suppressed base falls back to ZA0 and keeps
    // the index. An unresolved base keeps only the displacement: "(8,foo,d1),d0" becomes Abs(8),
    // and d1 is skipped with the closing parenthesis. With nothing usable the result is Abs(0).
    const ErrorCase cases[] = {
        {"(8,za9,d1),d0", "(8,ZA0,D1.w)", ",d0",
         {"error operand-error: invalid suppressed base register 'ZA9'; expected ZA0..ZA7"}},
        {"(8,foo),d0", "Abs(8)", ",d0", {unresolved}},
        {"(8,foo,d1),d0", "Abs(8)", ",d0", {unresolved}},
        {"(8,\"s\")", "Abs(8)", "", {unresolved}},
        {"(1.5),d0", "Abs(0)", ",d0", {"error syntax-error: unexpected token in indirect EA"}},
        {"(~x)", "Abs(0)", "", {"error syntax-error: unexpected token in indirect EA"}},
        // The skip stops at the line end.
        {"(1.5\n d0", "Abs(0)", "\n d0", {"error syntax-error: unexpected token in indirect EA"}},
        {"(a0,)", "(0,A0,D0.w)", "", {"error operand-error: expected index register"}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        OperandRead r = read_operand(c.text);
        EXPECT_EQ(r.operand, c.operand);
        EXPECT_EQ(r.rest, c.rest);
        EXPECT_EQ(r.diagnostics, c.diagnostics);
    }
}

// The level decides whether the message appears and how severe it is; the operand and the text
// consumed must be the same at all three levels.
TEST(ParenthesisedOperand, UnresolvedBaseFollowsItsCategoryLevel) {
    for (CategoryLevel level : {category_off, category_warning, category_error}) {
        SCOPED_TRACE(static_cast<int>(level));
        // Lexed anew for each level, so neither the level nor the messages of one round reach the
        // next.
        auto lexed = lex_text(" (8,foo)");
        // Set before parse_operand runs, because the message is reported during parsing.
        lexed->sink.levels[WarningCategory::EqurUnresolved] = level;
        Operand operand = parse_operand(lexed->parser, lexed->sink);
        EXPECT_EQ(describe(operand), "Abs(8)");
        EXPECT_EQ(rest_of(*lexed), "");
        // Stays empty for category_off, which must report nothing at all.
        std::vector<std::string> expected;
        if (level == category_warning) {
            expected.push_back("warning equr-unresolved: expected An or PC in indirect EA");
        } else if (level == category_error) {
            expected.push_back("error equr-unresolved: expected An or PC in indirect EA");
        }
        EXPECT_EQ(described(lexed->sink), expected);
    }
}

// The expression parser leaves a size inside the symbol's name, as in "x.w".
// strip_symbol_size_suffix takes it off the rightmost leaf and hands it back separately.
TEST(StripSymbolSizeSuffix, RightmostNameLosesItsSize) {
    struct StripCase {
        const char* text;
        const char* tree;
        const char* size;
    };
    // In "base+off.L" the rightmost leaf is off.L, so the tree becomes Add(base,off) and the size
    // is reported as .l. In "x.w+4" the rightmost leaf is the number 4, so x.w is left alone. A
    // dot with no letter after it is no size and stays in the name.
    const StripCase cases[] = {
        {"label.w", "label", ".w"},
        {"base+off.L", "Add(base,off)", ".l"},
        {"-x.b", "Neg(x)", ".b"},
        {"x.w+4", "Add(x.w,4)", ""},
        {".loc.s", "L(loc)", ".s"},
        // Register names keep their suffix.
        {"d0.w", "d0.w", ""},
        {"pc.l", "pc.l", ""},
        {"r15.w", "r15.w", ""},
        {"x.", "x.", ""},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto lexed = lex_text(" " + std::string(c.text));
        Expr expr = parse_expression(lexed->parser, 0, lexed->sink);
        // Changes expr in place, so the tree is compared only after this call.
        auto size = strip_symbol_size_suffix(expr);
        EXPECT_EQ(testing_support::tree(expr), c.tree);
        EXPECT_EQ(testing_support::size_suffix(size), c.size);
    }
}

} // namespace
} // namespace asm_core
