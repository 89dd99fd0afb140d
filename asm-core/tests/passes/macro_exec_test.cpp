// Macro calls of a pass: a call text made again from the memo is the text a
// fresh expansion makes, and the table moves on exactly as it would.

#include "asm-core/src/passes/macro_exec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/macro/macro_expand.hpp"
#include "asm-core/src/model/macro_args.hpp"
#include "asm-core/tests/support/execution_test_support.hpp"

namespace asm_core {
namespace {

using execution_testing::block_run;

MacroDef standard_macro(std::string body) {
    MacroDef definition;
    definition.body = std::move(body);
    return definition;
}

// Only a body whose text follows from its numbered arguments is marked.
TEST(MacroExec, BodiesWithNumberedReferencesOnly) {
    struct BodyCase {
        std::string_view body;
        bool numbered;
    };
    const BodyCase cases[] = {
        {"", true},
        {"\tnop\n", true},
        {"\tadd.l\t\\1,\\2\n\taddq.w\t#\\3,\\9\n", true},
        {"\tmove.l\t\\0,d0\n", false},         // the size or every argument
        {"l\\@:\tnop\n", false},               // unique label
        {"\tdc.b 'a@b'\n", false},             // '@' anywhere
        {"\tmove.l\t\\#,d0\n", false},         // argument count
        {"\tmove.l\t\\+,d0\n", false},         // argument cursor
        {"\tmove.l\t\\a,d0\n", false},         // lettered argument
        {"\tdc.b \"\\\\\"\n", false},          // escaped backslash
        {"\tmove.l\t\\1,d0\n\\", false},       // a backslash at the end
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.body << '"');
        EXPECT_EQ(scan_macro_body(c.body).numbered_references_only, c.numbered);
    }
}

// Calls made again, alone and among others, give the text of a fresh
// expansion in a table of their own, and count their invocations alike; a
// redefinition, a macro defined for a body line to call, and a size letter
// are each seen by the next call.
TEST(MacroExec, RepeatedCallTextsEqualFreshExpansions) {
    auto run = block_run("");
    PassState& state = run->state;
    MacroTable fresh;
    const auto define_both = [&](std::string_view name, const MacroDef& definition) {
        define_macro(state.model.macros, name, definition);
        define_macro(fresh, name, definition);
    };
    define_both("addm", standard_macro("\tadd.l\t\\1,\\2\n\taddq.w\t#\\3,\\2\n"));
    define_both("pair", standard_macro("\taddm\t\\1,\\2,1\n\tnop\n"));
    define_both("sized", standard_macro("\tmove.size\t\\1,d0\n"));

    struct Call {
        std::string_view name;
        std::vector<std::string> arguments;
        std::string_view size;
    };
    const auto check = [&](const Call& call) {
        SCOPED_TRACE(testing::Message() << call.name << " " << call.arguments.size());
        const std::optional<std::string> made =
            expand_macro_recorded(state, false, call.name, call.arguments, call.size);
        const std::optional<std::string> expected =
            expand_macro(fresh, call.name, call.arguments, call.size);
        ASSERT_EQ(made.has_value(), expected.has_value());
        if (made) {
            EXPECT_EQ(*made, *expected);
        }
        EXPECT_EQ(state.model.macros.invocation_counter, fresh.invocation_counter);
        EXPECT_EQ(state.model.macros.nested_expansions, fresh.nested_expansions);
        EXPECT_EQ(state.model.macros.expansion_overflow, fresh.expansion_overflow);
    };
    const std::vector<Call> calls = {
        {"addm", {"d0", "d3", "1"}, ""},
        {"addm", {"d0", "d3", "1"}, ""},
        {"addm", {"d0", "d3", "1"}, ""},
        {"addm", {"d0", "d3"}, ""},
        {"addm", {"d0", "d3", "1", ""}, ""},
        {"ADDM", {"d0", "d3", "1"}, ""},
        {"pair", {"d1", "d2"}, ""},
        {"pair", {"d1", "d2"}, ""},
        {"pair", {"d1", "d2"}, ""},
        {"sized", {"d4"}, "w"},
        {"sized", {"d4"}, "w"},
        {"sized", {"d4"}, "l"},
        {"nothing", {"d0"}, ""},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Call& call : calls) {
            check(call);
        }
    }
    // The same calls after the body changed, and after a line of "pair"
    // became a call of a macro defined only now.
    define_both("addm", standard_macro("\tsub.l\t\\1,\\2\n"));
    define_both("nop", standard_macro("\tmoveq\t#0,d7\n"));
    for (int round = 0; round < 3; ++round) {
        for (const Call& call : calls) {
            check(call);
        }
    }
    remove_macro(state.model.macros, "addm");
    remove_macro(fresh, "addm");
    for (const Call& call : calls) {
        check(call);
    }
}

// Each operand's argument text, read from the operand's span of the line:
// plain operands as written, the others cut at a comment, trimmed and
// unwrapped, and none that starts or ends inside a character.
TEST(MacroExec, OperandArgumentTexts) {
    struct Case {
        std::string_view line;
        std::uint32_t start;
        std::uint32_t end;
        std::string_view argument;
    };
    const Case cases[] = {
        {"\tm\td0,#5", 3, 5, "d0"},
        {"\tm\td0,#5", 6, 8, "#5"},
        {"\tm\t$1F(a0)", 3, 10, "$1F(a0)"},
        {"\tm\td0 ; c", 3, 9, "d0"},
        {"\tm\td0\t", 3, 6, "d0"},
        {"\tm\t<d3>", 3, 7, "d3"},
        {"\tm\t< d3 >", 3, 9, "d3"},
        {"\tm\t'a;b'", 3, 8, "'a;b'"},
        {"\tm\t\"x y\"", 3, 8, "\"x y\""},
        {"\tm\ta*2", 3, 6, "a*2"},
        {"\tm\t* c", 3, 6, ""},
        {"\tm\ta<b", 3, 6, "a<b"},
        {"\tm\tx\xc3\xa9", 3, 6, "x\xc3\xa9"},
        {"\tm\tx\xc3\xa9", 3, 5, ""},
        {"\tm\tx\xc3\xa9", 3, 4, "x"},
        {"\tm\td0", 5, 3, ""},
        {"\tm\td0", 3, 9, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << " [" << c.start << ',' << c.end << ')');
        const Operand operand = Operand::make(DataRegisterOperand{0}, ExprSpan{c.start, c.end});
        const std::vector<std::string> texts =
            collect_operand_texts(c.line, std::span<const Operand>(&operand, 1));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts.front(), c.argument);
    }
}

// Instruction-form calls made again take their text from the memo, keyed
// by views of the operands: whatever spelling of the operands gives equal
// arguments gives the bytes of a fresh expansion, as do calls the memo has
// no text for.
TEST(MacroExec, RepeatedInstructionFormCallsAssembleAsWrittenOut) {
    struct CallCase {
        const char* what;
        std::string calls;
        std::string written_out;
    };
    const std::string addm = "addm\tmacro\n\tadd.l\t\\1,\\2\n\taddq.w\t#\\3,\\2\n\tendm\n";
    const std::string once = "\tadd.l\td0,d3\n\taddq.w\t#1,d3\n";
    std::string equal_calls = addm;
    std::string written_four;
    for (int call = 0; call < 4; ++call) {
        equal_calls += "\taddm\td0,d3,1\n";
        written_four += once;
    }
    // Arguments whose key is too long to be looked up from the stack.
    const std::string far = "a_label_whose_name_runs_on_for_a_while_" + std::string(60, 'x');
    const std::string long_call = "\taddm\t" + far + "+1,d3,1\n";
    const std::string long_once = "\tadd.l\t" + far + "+1,d3\n\taddq.w\t#1,d3\n";
    // Calls with distinct arguments, more than the memo weighs before it
    // gives up, then equal calls again.
    std::string distinct_calls = addm;
    std::string distinct_written;
    for (int call = 0; call < 2500; ++call) {
        distinct_calls += "\taddm\t#" + std::to_string(call) + ",d3,1\n";
        distinct_written += "\tadd.l\t#" + std::to_string(call) + ",d3\n\taddq.w\t#1,d3\n";
    }
    distinct_calls += "\taddm\td0,d3,1\n\taddm\td0,d3,1\n";
    distinct_written += once + once;
    const CallCase cases[] = {
        {"equal calls", equal_calls, written_four},
        {"distinct calls, then equal ones", distinct_calls, distinct_written},
        {"equal calls with long arguments",
         addm + long_call + long_call + "\taddm\td0,d3,1\n" + long_call + far + ":\tnop\n",
         long_once + long_once + once + long_once + far + ":\tnop\n"},
        {"spellings of equal arguments",
         addm + "\taddm\td0,d3,1\n\taddm\td0,d3,1\n\taddm\td0,<d3>,1\n\taddm\td0,d3,1 ; c\n",
         written_four},
        {"other arguments between",
         addm + "\taddm\td0,d3,1\n\taddm\td0,d3,1\n\taddm\td1,d2,3\n\taddm\td0,d3,1\n"
                "\taddm\td1,d2,3\n\taddm\td1,d2,3\n",
         once + once + "\tadd.l\td1,d2\n\taddq.w\t#3,d2\n" + once +
             "\tadd.l\td1,d2\n\taddq.w\t#3,d2\n\tadd.l\td1,d2\n\taddq.w\t#3,d2\n"},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.what);
        AssembleOptions options = default_assemble_options();
        options.output_kind = output_kind_raw;
        options.build_date = 0;
        options.build_time = 0;
        auto made = assemble_to_bytes_in_memory(c.calls, "t.s", options);
        auto expected = assemble_to_bytes_in_memory(c.written_out, "t.s", options);
        ASSERT_TRUE(made.has_value());
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(*made, *expected);
        EXPECT_FALSE(made->empty());
    }
}

} // namespace
} // namespace asm_core
