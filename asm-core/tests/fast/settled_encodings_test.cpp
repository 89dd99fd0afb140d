// Instructions whose bytes pass 1 keeps for the final pass: which ones are
// kept, and that the final pass gives the bytes, messages and listing the
// statement path gives without them.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/util/block_pool.hpp"
#include "asm-core/src/driver/assembly_passes.hpp"
#include "asm-core/src/driver/layout_passes.hpp"
#include "asm-core/src/passes/instruction_processor.hpp"
#include "asm-core/src/fast/settled_encodings.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/shortcuts.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"
#include "fs/tests/instrumented.hpp"

namespace asm_core {
namespace {

using testing_support::assembly_outcome;
using testing_support::object_options;

// The 1-based source lines of the statements pass 1 kept bytes for.
std::vector<int> kept_lines(const std::string& source, const AssembleOptions& options) {
    auto parsed = testing_support::parse_source(source, {.dialect = options.dialect});
    PassState state = new_pass_state(parsed->statements(), parsed->text, "t.s",
                                     resolve_build_timestamp(options));
    pass_shortcuts::connect(state);
    Diagnostics sink = default_diagnostics();
    run_statement_pass(state, false, sink);
    std::vector<int> lines;
    for (const std::uint32_t index : settled_statements(settled_of(state))) {
        const std::uint32_t start = state.inputs.statements[index].start;
        lines.push_back(
            1 + static_cast<int>(std::count(parsed->text.begin(), parsed->text.begin() + start, '\n')));
    }
    return lines;
}

// The 1-based source lines of the macro calls and REPTs whose bytes pass 1
// kept whole, as it does while it runs beside the parse.
std::vector<int> kept_call_lines(const std::string& source) {
    // The statements as the parse beside pass 1 reads them: a call of a
    // macro defined before it leaves its operands in the text.
    struct QuietFeed final : StatementFeed {
        bool parsed(StatementList&, bool) override { return false; }
    } feed;
    AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
    Diagnostics parse_sink = default_diagnostics();
    ParsedStatements parsed =
        parse_source_text(options.dialect, dialect_profile_for_options(options), source, "t.s",
                          nullptr, std::nullopt, parse_sink, &feed);
    PassState state = new_pass_state(parsed.statements, source, "t.s",
                                     resolve_build_timestamp(options));
    // As the program assembles: no hook asks for each line's timing.
    state.settings.options.timing_hook = nullptr;
    pass_shortcuts::connect(state);
    settled_of(state).watch_calls = true;
    Diagnostics sink = default_diagnostics();
    run_statement_pass(state, false, sink);
    std::vector<int> lines;
    for (const SettledCall& call : settled_of(state).settled_calls) {
        const std::uint32_t start = state.inputs.statements[call.call.statement].start;
        lines.push_back(
            1 + static_cast<int>(std::count(source.begin(), source.begin() + start, '\n')));
    }
    return lines;
}

struct KeepCase {
    const char* name;
    std::string source;
    std::vector<int> kept;
    Dialect dialect = Dialect::Vasm;
    m68k::CpuKind cpu = m68k::CpuKind::M68000;
};

TEST(SettledEncodings, Pass1KeepsOnlyWhatTheFinalPassCannotChange) {
    // What is checked is the kept bytes themselves: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    const KeepCase cases[] = {
        {"registers, memory forms and numbers",
         "\tmove.l\td0,d1\n\tadd.w\td2,d3\n\tlea\t2(a0),a1\n\tmoveq\t#0,d4\n\tsub.l\t#1000,d5\n"
         "\tcmp.w\t#300,d6\n\tmove.w\t(a0)+,d7\n\tmovem.l\td0-d7/a0,-(sp)\n\tmove.w\t#-(2+3)*4,-(a1)\n"
         "lab:\tnop\n\trts\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        // Each of these reports, most only in the final pass.
        {"messages",
         "\tmoveq\t#1,d0\n\tmoveq\t#200,d0\n\tlea\t100000(a0),a1\n\taddq.w\t#9,d0\n"
         "\ttrap\t#16\n\tmove.b\t#300,d0\n\tadd.b\td0,a0\n\tmove.w\t#1/0,d0\n\tmove.l\td0,d1\n",
         {1, 9}},
        // The constant equate is read once it is defined.
        {"names, locations and branches",
         "\tmove.w\t#val,d0\nval\tequ\t5\n\tmove.w\t#val,d0\n\tmove.w\t#5,d0\n\tmove.l\t#*,d0\n"
         "\tlea\t*+4(pc),a0\n\tmove.w\t$1234,d0\n\tlea\t4(a0,d1.w),a2\n\tbra\tnext\n"
         "next:\tjmp\t(a0)\n\tmove.l\t#'ab',d0\n",
         {3, 4, 10, 11}},
        {"sections and expansions",
         "\tdata\n\tmove.l\td0,d1\n\ttext\n\tmove.l\td0,d1\nm\tmacro\n\tnop\n\tendm\n\tm\n"
         "\trept\t2\n\tnop\n\tendr\n\tdc.b\t1\n\tmoveq\t#1,d0\n",
         {4, 13}},
        {"register alias", "cnt\tequr\td3\n\tmove.l\td0,d1\n", {}},
        {"ColdFire", "\tmove.l\td0,d1\n", {}, Dialect::Vasm, m68k::CpuKind::ColdFire},
        // 2, 4, 6, 8, 12 and 14 bytes: each length of the kept-bytes copy.
        {"lengths",
         "\tnop\n\tmoveq\t#1,d0\n\tmove.l\t#1,d0\n\tmove.l\t#$12345678,2(a0)\n"
         "\tmove.l\t100000(a0),2(a1)\n\tmove.l\t100000(a0),200000(a1)\n",
         {1, 2, 3, 4, 5, 6}, Dialect::Vasm, m68k::CpuKind::M68020},
    };
    for (const KeepCase& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(kept_lines(item.source, object_options(item.cpu, item.dialect)), item.kept);
    }
}

// A call whose expansion made final bytes and nothing else keeps them, so
// that the final pass does not expand it again; so does a REPT whose
// iterations did. Whatever else an expansion does keeps the call.
TEST(SettledEncodings, CallsOfFinalBytesKeepThem) {
    const ShortcutOverride shortcuts_on(0);
    const std::string head = "\tmoveq\t#0,d1\nm\tmacro\n\tadd.l\t#\\1,d0\n"
                             "\tlea\t\\2(a0),a1\n\tendm\n";
    const KeepCase cases[] = {
        {"calls with distinct arguments", head + "\tm\t1,2\n\tm\t3,-4\n", {6, 7}},
        // However many terms the operands have.
        {"operands of many terms",
         head + "c\tmacro\n\tmove.l\t\\1(a0),\\2(a1)\n\tmove.l\t#(1+2)*-(3-4),-(a0)\n\tendm\n"
                "\tc\t-5,-6\n",
         {10}},
        {"a label or a branch in the expansion",
         head + "b\tmacro\nl\\@:\tnop\n\tbne\tl\\@\n\tendm\n\tb\n\tm\t1,2\n", {11}},
        {"an operand naming a symbol", head + "\tm\tval,2\n\tm\t1,2\nval\tequ\t5\n", {7}},
        {"a message", head + "\tm\t1,100000\n\tm\t1,2\n", {7}},
        {"a call inside the expansion",
         head + "o\tmacro\n\tm\t1,2\n\tendm\n\to\n\tm\t1,2\n", {10}},
        {"a directive in the expansion",
         head + "d\tmacro\n\tdc.w\t\\1\n\tendm\n\td\t1\n\tm\t1,2\n", {10}},
        {"a call in a REPT body", head + "\trept\t2\n\tm\t1,2\n\tendr\n", {}},
        {"a REPT of settled lines", head + "\trept\t2\n\tnop\n\tendr\n", {6}},
        {"the data section", head + "\tdata\n\tm\t1,2\n", {}},
    };
    for (const KeepCase& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(kept_call_lines(item.source), item.kept);
    }
}

// Pass 1 keeps a top-level line's bytes without asking whether the line
// would be parsed again: with no EQUR in the source and no register equate
// the parser knew no register alias, so it read every register of a settled
// operand from a spelling the re-parse check accepts. Every spelling of the
// settled operand forms, in every dialect that reads it as one, is held to
// that.
TEST(SettledEncodings, SettledOperandsNeedNoReparseWithoutAliases) {
    struct Spellings {
        Dialect reads_all;  // the dialect that reads every line as settled
        std::vector<const char*> lines;
    };
    const Spellings tables[] = {
        {Dialect::Vasm,
         {"move.l d0,d1",        "move.l D0,D1",       "move.l r0,r1",
          "move.l a0,a1",        "move.l r8,r9",       "move.l r15,d0",
          "move.l sp,d0",        "move.l sP,d0",       "move.l a7,d0",
          "cmp.l a7,a6",         "exg d0,a0",          "move.l (a0),d0",
          "move.l (sp),d0",      "move.l (Sp),d0",     "move.l (a7),d0",
          "move.l (r8),d0",      "move.l (R15),d0",    "move.l (a0)+,d0",
          "move.l -(a0),d0",     "move.l (sp)+,d0",    "move.l -(sp),-(a1)",
          "move.l 4(a0),d0",     "move.l (4,a0),d0",   "move.l (4,sp),d0",
          "move.l 4(SP),d0",     "move.l -4(a0),d0",   "move.l $10(a0),d0",
          "move.l 4(r8),d0",     "move.l 0(a0),d0",    "move.l (0,a0),d0",
          "move.l 1+2(a0),d0",   "move.l (1+2)(a0),d0", "move.l 4*2(a0),d0",
          "move.l (4)(a0),d0",   "move.l  d0 , d1",    "move.l ( a0 ),d0",
          "move.l 4( a0 ),d0",   "move.l (4 , a0),d0", "move.l (a0)  ,d0 ; c",
          "move.l d0,d1;c",      "movem.l d0-d3/a0,-(sp)", "movem.l (sp)+,d0-d3/a0",
          "lea 4(a0),a1",        "lea (4,a0),a1",      "add.l #1,(a0)",
          "moveq #-(2+3)*4,d7"}},
        {Dialect::Gas,
         {"move.l %d0,%d1", "move.l %sp,%d0", "move.l %a0@,%d0", "move.l %a0@+,%d0",
          "move.l %a0@-,%d0", "move.l %sp@-,%d0", "move.l %a0@(4),%d0",
          "lea %a0@(-2),%a1"}},
    };
    for (const Spellings& table : tables) {
        std::string source;
        for (const char* line : table.lines) {
            source += fmt::format("\t{}\n", line);
        }
        for (std::size_t index = 0; index < dialect_count; ++index) {
            const auto dialect = static_cast<Dialect>(index);
            SCOPED_TRACE(fmt::format("dialect {}", index));
            auto parsed = testing_support::parse_source(source, {.dialect = dialect});
            PassState state = new_pass_state(
                parsed->statements(), parsed->text, "t.s",
                resolve_build_timestamp(object_options(m68k::CpuKind::M68000, dialect)));
            pass_shortcuts::connect(state);
            Diagnostics sink = default_diagnostics();
            run_statement_pass(state, false, sink);
            ASSERT_TRUE(state.model.register_equates.empty() && state.inputs.equr_names.empty());
            std::size_t settled = 0;
            for (const Statement& statement : state.inputs.statements) {
                const std::optional<InstructionStatement> line =
                    instruction_statement_of(statement);
                if (!line || !has_settled_operands(*line)) {
                    continue;
                }
                ++settled;
                SCOPED_TRACE(parsed->text.substr(line->start, line->end - line->start));
                EXPECT_FALSE(instruction_needs_reparse(state, *line));
            }
            if (dialect == table.reads_all) {
                EXPECT_EQ(settled, table.lines.size());
            }
        }
    }
}

// The text bytes pass 1 leaves, with the lines it kept bytes for.
struct Pass1Text {
    std::vector<int> kept;
    std::vector<std::uint8_t> bytes;
};

Pass1Text pass1_text(const std::string& source, const AssembleOptions& options) {
    auto parsed = testing_support::parse_source(source, {.dialect = options.dialect});
    PassState state = new_pass_state(parsed->statements(), parsed->text, "t.s",
                                     resolve_build_timestamp(options));
    pass_shortcuts::connect(state);
    Diagnostics sink = default_diagnostics();
    run_statement_pass(state, false, sink);
    EXPECT_TRUE(sink.records.empty());
    return {kept_lines(source, options), state.model.sections.text.bytes};
}

struct RepeatCase {
    const char* name;
    std::string once;                 // written twice
    std::vector<std::uint8_t> bytes;  // of one copy
    std::vector<int> kept;            // of both copies
};

// A line written again takes the bytes kept for its first copy: lines that
// differ in any one field (word, size, register, number, operator order,
// register list) must still get bytes of their own.
TEST(SettledEncodings, LinesWrittenAgainTakeTheirOwnBytes) {
    // What is checked is the kept bytes themselves: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    const RepeatCase cases[] = {
        {"one field apart",
         "\tmove.l\td0,d1\n\tmove.l\td0,a1\n\tadd.w\td0,d1\n\tadd.l\td0,d1\n"
         "\tlea\t2(a0),a1\n\tlea\t2(a1),a1\n\tmoveq\t#2-1,d0\n\tmoveq\t#1-2,d0\n"
         "\tmove.w\t#-(2+3)*4,-(a1)\n\tmove.w\t#-(2*3)+4,-(a1)\n"
         "\tmovem.l\td0-d2,-(sp)\n\tmovem.l\td0-d3,-(sp)\n",
         {0x22, 0x00, 0x22, 0x40, 0xD2, 0x40, 0xD2, 0x80, 0x43, 0xE8, 0x00, 0x02,
          0x43, 0xE9, 0x00, 0x02, 0x70, 0x01, 0x70, 0xFF, 0x33, 0x3C, 0xFF, 0xEC,
          0x33, 0x3C, 0xFF, 0xFE, 0x48, 0xE7, 0xE0, 0x00, 0x48, 0xE7, 0xF0, 0x00},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
        // Numbers of 32 bits and more, two displacements, and lines whose
        // key runs long (an operator, and then the word decides).
        {"long lines and long numbers",
         "\tmove.w\t94(a0),104(a1)\n\tmove.w\t94(a0),106(a1)\n"
         "\tmove.l\t#$12345678,d0\n\tmove.l\t#$12345679,d0\n"
         "\tmove.l\t#$92345678,d0\n\tmove.w\t#~1,(a0)\n\tmove.l\t#~1,(a0)\n",
         {0x33, 0x68, 0x00, 0x5E, 0x00, 0x68, 0x33, 0x68, 0x00, 0x5E, 0x00, 0x6A,
          0x20, 0x3C, 0x12, 0x34, 0x56, 0x78, 0x20, 0x3C, 0x12, 0x34, 0x56, 0x79,
          0x20, 0x3C, 0x92, 0x34, 0x56, 0x78, 0x30, 0xBC, 0xFF, 0xFE,
          0x20, 0xBC, 0xFF, 0xFF, 0xFF, 0xFE},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        // The absolute address is never kept; the immediate beside it is.
        {"spellings of one line",
         "\tMOVE.L\tD0,D1\n\tmove.l\td0, d1\n\tmove.l\t$5,d2\n\tmove.l\t#$5,d2\n",
         {0x22, 0x00, 0x22, 0x00, 0x24, 0x38, 0x00, 0x05, 0x74, 0x05},
         {1, 2, 4, 5, 6, 8}},
    };
    for (const RepeatCase& item : cases) {
        SCOPED_TRACE(item.name);
        const Pass1Text text =
            pass1_text(item.once + item.once, object_options(m68k::CpuKind::M68000, Dialect::Vasm));
        EXPECT_EQ(text.kept, item.kept);
        std::vector<std::uint8_t> twice = item.bytes;
        twice.insert(twice.end(), item.bytes.begin(), item.bytes.end());
        EXPECT_EQ(text.bytes, twice);
    }
}

// A line written again under other settings is encoded under them, also
// when settings it met before come back. Another line between each change
// and the repeated one confirms the new settings first, so that only the
// memo's own bookkeeping keeps the old bytes from being taken.
TEST(SettledEncodings, LinesWrittenAgainFollowTheSettings) {
    // What is checked is the kept bytes themselves: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    const Pass1Text text = pass1_text(
        "\tadd.l\t#1,d0\n\topt\to-\n\tmoveq\t#0,d1\n\tadd.l\t#1,d0\n"
        "\topt\to+\n\tmoveq\t#0,d1\n\tadd.l\t#1,d0\n"
        "\topt\to-\n\tmoveq\t#0,d1\n\tadd.l\t#1,d0\n",
        object_options(m68k::CpuKind::M68000, Dialect::Devpac3));
    EXPECT_EQ(text.kept, (std::vector<int>{1, 3, 4, 6, 7, 9, 10}));
    EXPECT_EQ(text.bytes, (std::vector<std::uint8_t>{
                              0x52, 0x80, 0x72, 0x00, 0xD0, 0xBC, 0x00, 0x00, 0x00, 0x01,
                              0x72, 0x00, 0x52, 0x80, 0x72, 0x00, 0xD0, 0xBC, 0x00, 0x00,
                              0x00, 0x01}));
}

struct ExpandedCase {
    const char* name;
    std::string expanded;     // lines run by macro calls and REPT bodies
    std::string written_out;  // the same lines at the top level
    Dialect dialect = Dialect::Vasm;
};

// The text bytes and the number of messages of pass 1.
std::pair<std::vector<std::uint8_t>, std::size_t> pass1_bytes(const std::string& source,
                                                              Dialect dialect) {
    auto parsed = testing_support::parse_source(source, {.dialect = dialect});
    const AssembleOptions options = object_options(m68k::CpuKind::M68000, dialect);
    PassState state = new_pass_state(parsed->statements(), parsed->text, "t.s",
                                     resolve_build_timestamp(options));
    pass_shortcuts::connect(state);
    Diagnostics sink = default_diagnostics();
    run_statement_pass(state, false, sink);
    return {state.model.sections.text.bytes, sink.records.size()};
}

// Lines that expansions run again and again take their pass-1 bytes from
// the memo of recent lines: they must get the bytes (and the messages) the
// same lines get written out, in pass 1 and in the output, whatever the
// expansion changes between them.
TEST(SettledEncodings, ExpandedLinesTakeTheBytesOfTheLinesWrittenOut) {
    const ExpandedCase cases[] = {
        {"lines met again",
         "m\tmacro\n\tadd.l\t#1,d0\n\tlea\t2(a0),a1\n\tendm\n\tm\n\tm\n"
         "\trept\t3\n\tmove.w\t(a0)+,(a1)+\n\tm\n\tendr\n\tadd.l\t#1,d0\n",
         "\tadd.l\t#1,d0\n\tlea\t2(a0),a1\n\tadd.l\t#1,d0\n\tlea\t2(a0),a1\n"
         "\tmove.w\t(a0)+,(a1)+\n\tadd.l\t#1,d0\n\tlea\t2(a0),a1\n"
         "\tmove.w\t(a0)+,(a1)+\n\tadd.l\t#1,d0\n\tlea\t2(a0),a1\n"
         "\tmove.w\t(a0)+,(a1)+\n\tadd.l\t#1,d0\n\tlea\t2(a0),a1\n\tadd.l\t#1,d0\n"},
        {"settings changed inside the expansion",
         "\tadd.l\t#1,d0\nm\tmacro\n\tadd.l\t#1,d0\n\topt\to-\n\tadd.l\t#1,d0\n"
         "\topt\to+\n\tadd.l\t#1,d0\n\tendm\n\tm\n\tm\n",
         "\tadd.l\t#1,d0\n\tadd.l\t#1,d0\n\topt\to-\n\tadd.l\t#1,d0\n\topt\to+\n"
         "\tadd.l\t#1,d0\n\tadd.l\t#1,d0\n\topt\to-\n\tadd.l\t#1,d0\n\topt\to+\n"
         "\tadd.l\t#1,d0\n",
         Dialect::Devpac3},
        {"a message switched off",
         "\tmoveq\t#1,d0\n\trept\t2\n\tmoveq\t#200,d0\n\tlea\t-4(a0),a1\n"
         "\taddq.w\t#8,d0\n\tendr\n",
         "\tmoveq\t#1,d0\n\tmoveq\t#200,d0\n\tlea\t-4(a0),a1\n\taddq.w\t#8,d0\n"
         "\tmoveq\t#200,d0\n\tlea\t-4(a0),a1\n\taddq.w\t#8,d0\n"},
        {"an odd location", "\tdc.b\t1\n\trept\t2\n\tmoveq\t#1,d0\n\tendr\n",
         "\tdc.b\t1\n\tmoveq\t#1,d0\n\tmoveq\t#1,d0\n"},
    };
    for (const ExpandedCase& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(pass1_bytes(item.expanded, item.dialect),
                  pass1_bytes(item.written_out, item.dialect));
        AssembleOptions options = object_options(m68k::CpuKind::M68000, item.dialect);
        options.output_kind = output_kind_raw;
        const auto expanded = assemble_to_bytes_in_memory(item.expanded, "t.s", options);
        const auto written_out = assemble_to_bytes_in_memory(item.written_out, "t.s", options);
        ASSERT_TRUE(expanded.has_value() && written_out.has_value());
        EXPECT_EQ(*expanded, *written_out);
    }
}

struct PathCase {
    const char* name;
    std::string source;
    Dialect dialect = Dialect::Vasm;
};

// The statement path of the final pass never takes kept bytes: it is the
// reference the typed path, which does, must match.
TEST(SettledEncodings, FinalPassMatchesTheStatementPath) {
    const PathCase cases[] = {
        {"final-pass messages",
         "\tmoveq\t#1,d0\n\tmoveq\t#200,d0\n\tlea\t100000(a0),a1\n\taddq.w\t#9,d0\n"
         "\ttrap\t#16\n\tmove.b\t#300,d0\n\tmove.l\td0,d1\n"},
        // Relaxation moves the kept instructions away from their pass-1
        // offsets, in both directions.
        {"relaxed sizes",
         "\tbra\tfar\n\tmoveq\t#1,d0\n\tlea\t2(a0),a1\n\tds.b\t100\nfar:\tmoveq\t#2,d0\n"
         "\tbra\tnear\n\tmove.l\td0,d1\nnear:\tnop\n\tbsr\tfar\n\tsub.l\t#7,d2\n"},
        {"odd locations", "\tdc.b\t1\n\tmoveq\t#1,d0\n\tdc.b\t2\n\tlea\t2(a0),a1\n"},
        {"size options changed between instructions",
         "\tadd.l\t#1,d0\n\topt\to-\n\tadd.l\t#1,d0\n\topt\to+\n\tadd.l\t#1,d0\n\tlea\t0(a0),a1\n",
         Dialect::Devpac3},
        {"processor changed between instructions",
         "\tmove.l\t100000(a0),d0\n\topt\tp=68020\n\tmove.l\t100000(a0),d0\n\textb.l\td0\n"
         "\topt\tp=68000\n\textb.l\td0\n",
         Dialect::Devpac3},
        {"forward equate and location",
         "\tmove.w\t#val,d0\nval\tequ\t5\n\tmove.l\t#*,d0\n\tmoveq\t#val,d1\n\tmoveq\t#5,d1\n"},
        // Kept bytes of each length the copy into the record tells apart.
        {"every length of kept bytes",
         "\topt\tp=68020\n\tnop\n\tmoveq\t#1,d0\n\tmove.l\t#1,d0\n\tmove.l\t#$12345678,2(a0)\n"
         "\tmove.l\t100000(a0),2(a1)\n\tmove.l\t100000(a0),200000(a1)\n",
         Dialect::Devpac3},
        {"a condition on a later symbol",
         "\tifne\tlater\n\topt\to-\n\tendc\n\tadd.l\t#1,d0\nlater\tequ\t1\n\tadd.l\t#1,d0\n",
         Dialect::Devpac3},
    };
    for (const PathCase& item : cases) {
        SCOPED_TRACE(item.name);
        AssembleOptions options = object_options(m68k::CpuKind::M68000, item.dialect);
        options.want_listing = true;
        const std::string typed = assembly_outcome(item.source, options, true);
        options.statement_path_only = true;
        EXPECT_EQ(typed, assembly_outcome(item.source, options, true));
    }
}

struct StreamCase {
    const char* name;
    // Each kept line, then how many lines that keep nothing follow it.
    const char* line;
    std::vector<std::size_t> gaps;
    // The gaps repeated this many times.
    std::size_t rounds = 1;
};

// The kept bytes are recorded one entry per kept line, the distance to the
// line before in its head where it is short enough and in a number after
// the head where it is not, in chunks that an entry never straddles. Pass 1
// must list exactly the kept lines back, and the final pass must place
// their bytes where the statement path, which takes no kept bytes, places
// them, across distances on both sides of each form's limit and across the
// ends of chunks. The first line after each kept one is a branch whose size
// the layout picks, so that kept lines move from their pass-1 places; the
// rest is data.
TEST(SettledEncodings, KeptEntriesReadBackAcrossDistancesAndChunks) {
    // What is checked is the kept bytes themselves: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    const StreamCase cases[] = {
        {"distances around the short head and the first number byte",
         "\tmoveq\t#1,d0\n",
         {0, 1, 2, 3, 4, 5, 6, 126, 127, 128, 129, 300, 0}},
        // Eight bytes and a head an entry: a chunk takes about 7,000 of
        // them, and these 16,000 fill three (8,000 fill two under the
        // sanitizers).
        {"entries past the ends of chunks",
         "\tmove.l\t#$12345678,2(a0)\n",
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4},
         fs::testing::instrumented_build ? 500u : 1000u},
    };
    for (const StreamCase& item : cases) {
        SCOPED_TRACE(item.name);
        // Each round's branches go to the start of the next round.
        std::string source = "\tbra\tn0\n";
        std::vector<int> kept;
        int line = 1;
        for (std::size_t round = 0; round < item.rounds; ++round) {
            const std::string branch = fmt::format("\tbra\tn{}\n", round);
            for (std::size_t at = 0; at < item.gaps.size(); ++at) {
                if (round != 0 && at == 0) {
                    source += fmt::format("n{}:", round - 1);
                }
                source += item.line;
                kept.push_back(++line);
                for (std::size_t k = 0; k < item.gaps[at]; ++k) {
                    source += k == 0 ? branch : std::string("\tdc.w\t7\n");
                    ++line;
                }
            }
        }
        source += fmt::format("n{}:\tnop\n", item.rounds - 1);
        kept.push_back(++line);
        AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
        ASSERT_EQ(kept_lines(source, options), kept);
        const std::string typed = assembly_outcome(source, options);
        options.statement_path_only = true;
        EXPECT_EQ(typed, assembly_outcome(source, options));
    }
}

// Kept bytes are taken only under the settings they were made with: other
// settings in the final pass encode the statement again.
TEST(SettledEncodings, OtherSettingsInTheFinalPassEncodeAgain) {
    // What is checked is the kept bytes themselves: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    auto parsed = testing_support::parse_source("\tadd.l\t#1,d0\n");
    PassState state = new_pass_state(parsed->statements(), parsed->text, "t.s",
                                     resolve_build_timestamp(
                                         object_options(m68k::CpuKind::M68000, Dialect::Vasm)));
    pass_shortcuts::connect(state);
    Diagnostics sink = default_diagnostics();
    run_statement_pass(state, false, sink);
    ASSERT_EQ(settled_statements(settled_of(state)), std::vector<std::uint32_t>{0});
    ASSERT_EQ(state.model.sections.text.bytes, (std::vector<std::uint8_t>{0x52, 0x80})); // ADDQ
    state.inputs.base_options.size_opt_flags = 0;
    run_layout_passes(state, sink, true);
    EXPECT_EQ(state.model.sections.text.bytes,
              (std::vector<std::uint8_t>{0xD0, 0xBC, 0x00, 0x00, 0x00, 0x01})); // ADD #1
}

// What the first attempt of an assembly gives back in pass 1: the lines
// whose operands it gave back, and whether a later step needed them.
struct GivenBack {
    std::vector<int> lines;
    bool needed = false;

    friend bool operator==(const GivenBack&, const GivenBack&) = default;
    friend void PrintTo(const GivenBack& value, std::ostream* out) {
        *out << "lines";
        for (const int line : value.lines) *out << ' ' << line;
        *out << (value.needed ? ", needed" : ", not needed");
    }
};

GivenBack given_back(const std::string& source, const AssembleOptions& options) {
    auto parsed = testing_support::parse_source(source, {.dialect = options.dialect});
    PassState state = new_pass_state(parsed->statements(), parsed->text, "t.s",
                                     resolve_build_timestamp(options));
    pass_shortcuts::connect(state);
    settled_of(state).releasable = parsed->parsed.statements;
    Diagnostics sink = default_diagnostics();
    run_assembly_passes(state, sink);
    GivenBack result;
    for (const Statement& statement : parsed->statements()) {
        if (operands_given_back(state, statement)) {
            EXPECT_TRUE(testing_support::instruction_of(statement)->operands.empty());
            result.lines.push_back(1 + static_cast<int>(std::count(
                                           parsed->text.begin(),
                                           parsed->text.begin() + statement.start, '\n')));
        }
    }
    result.needed = settled_of(state).released_needed;
    return result;
}

struct GiveBackCase {
    const char* name;
    std::string source;
    GivenBack expected;
    Dialect dialect = Dialect::Vasm;
};

// Pass 1 gives back the operands of the instructions whose bytes it kept.
// Where a later step needs them after all, the assembly starts over with
// nothing given back, or, where only a run after the first needs them, the
// runs go on over the statements read anew: the outcome is the one of the
// statement path, which gives back nothing.
TEST(SettledEncodings, GivenBackOperandsLeaveTheOutcomeAsItWas) {
    // What is checked is the kept bytes themselves: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    const GiveBackCase cases[] = {
        // A line without operands whose bytes were kept has nothing left
        // to give back: it counts as one that gave them back.
        {"kept instructions among others",
         "\tmove.l\td0,d1\n\tbra\tnext\n\tmoveq\t#1,d0\n\tmove.w\t#val,d0\nnext:\tnop\n"
         "val\tequ\t5\n\tmovem.l\td0-d7/a0,-(sp)\n",
         {{1, 3, 5, 7}, false}},
        // A register alias anywhere keeps every instruction's bytes open.
        {"a register alias defined later",
         "\tmove.l\td0,d1\ncnt\tequr\td3\n\tmove.l\tcnt,d1\n", {{}, false}},
        // The final pass hands these lines to the statement path.
        {"a macro named as an instruction",
         "\tmoveq\t#1,d0\nmoveq\tmacro\n\tdc.w\t\\1\n\tendm\n\tmoveq\t#2,d0\n",
         {{1, 5}, true}},
        // The passes run again, and the next run needs the operands: pass 1
        // gives them back before and after the condition all the same, and
        // the runs go on over the statements read anew.
        {"a condition on a later symbol",
         "\tifne\tlater\n\topt\to-\n\tendc\n\tadd.l\t#1,d0\nlater\tequ\t1\n\tadd.l\t#1,d0\n",
         {{4, 6}, true},
         Dialect::Devpac3},
        {"a condition on a later symbol after kept lines",
         "\tadd.l\t#1,d0\n\tifne\tlater\n\topt\to-\n\tendc\n\tadd.l\t#1,d0\nlater\tequ\t1\n"
         "\tadd.l\t#1,d0\n",
         {{1, 5, 7}, true},
         Dialect::Devpac3},
    };
    for (const GiveBackCase& item : cases) {
        SCOPED_TRACE(item.name);
        AssembleOptions options = object_options(m68k::CpuKind::M68000, item.dialect);
        EXPECT_EQ(given_back(item.source, options), item.expected);
        const std::string typed = assembly_outcome(item.source, options);
        options.statement_path_only = true;
        EXPECT_EQ(typed, assembly_outcome(item.source, options));
    }
}

struct ConstantNameCase {
    const char* name;
    std::string source;
    std::vector<int> kept;
    // Whether the final pass needed operands pass 1 gave back.
    bool needed = false;
};

// An immediate or a displacement that names a constant equate (an EQU of a
// number written out, defined before the line) is as settled as the number
// itself; a name that a later pass could read otherwise is not. Pass 1
// keeps exactly the lines the table names, and the final pass, which takes
// the kept bytes only while each name still has the value they were made
// with, gives the outcome of the statement path: the bytes, the messages
// and the references the names count for.
TEST(SettledEncodings, ConstantEquatesSettleTheirLines) {
    // What is checked is the kept bytes themselves: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    const ConstantNameCase cases[] = {
        // The second line takes the bytes the memo holds for the first
        // value 3 met as a name; the last reads two names.
        {"constant equates as immediates and displacements",
         "e1\tequ\t3\n\tmove.w\t#e1,d0\ne2\tequ\t3\n\tmove.w\t#e2,d0\n\tcmp.l\t#e1,d1\n"
         "\tlea\te1(a0),a1\n\tmove.w\t#$7fff,d2\nbig\tequ\t$7fff\n\tmove.w\t#big,d2\n"
         "\tmove.w\te1(a0),e2(a1)\n",
         {2, 4, 5, 6, 7, 9, 10}},
        {"names that are not constants",
         "s\tset\t1\n\tmove.w\t#s,d0\nx\tequ\t1+1\n\tmove.w\t#x,d0\nl:\tmove.l\td0,d1\n"
         "y\tequ\tl\n\tmove.w\t#l,d0\n\tmove.w\t#y,d0\n\tmove.w\t#later,d0\nlater\tequ\t4\n"
         "c\tequ\t2\nc\tset\t5\n\tmove.w\t#c,d0\n\tmove.w\t#undefined,d0\n",
         {5}},
        // The value refused leaves the first one in every pass.
        {"a redefinition refused",
         "r\tequ\t1\nr\tequ\t2\n\tmove.w\t#r,d0\n", {3}},
        {"a register name in the source",
         "n\tequ\t1\n\tmove.w\t#n,d0\ncnt\tequr\td3\n", {}},
        // Pass 1 cannot resolve the first definition, which the final pass
        // makes and keeps: the name reads 5 there, and the line is encoded
        // again.
        {"a definition pass 1 could not make",
         "s\tequ\tlater\ns\tequ\t3\n\tmove.w\t#s,d0\nlater\tequ\t5\n", {3}, true},
        // Lines that read no name, around ones that do, are taken without
        // a look at the names; the line whose name reads otherwise in the
        // final pass is still found among them.
        {"lines that read no name between lines that do",
         "s\tequ\tlater\ns\tequ\t3\n\tmove.l\td0,d1\n\tmove.w\t#s,d0\n\tmove.l\td1,d2\n"
         "e\tequ\t2\n\tmove.w\t#e,d0\n\tmove.l\td2,d3\n\tmove.w\t#s,d4\nlater\tequ\t5\n",
         {3, 4, 5, 7, 8, 9}, true},
        // The query after the line counts the reference it made.
        {"a reference asked for",
         "e\tequ\t3\n\tmove.w\t#e,d0\n\tdc.w\t^^referenced e\n", {2}},
        {"declared for other objects",
         "\txdef\te\ne\tequ\t3\n\tmove.w\t#e,d0\n", {3}},
        // An immediate too large for its size reports: nothing is kept.
        {"a value the size cannot hold",
         "w\tequ\t$12345\n\tmove.w\t#w,d0\n\tmove.l\t#w,d0\n", {3}},
    };
    for (const ConstantNameCase& item : cases) {
        SCOPED_TRACE(item.name);
        AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
        EXPECT_EQ(kept_lines(item.source, options), item.kept);
        const GivenBack back = given_back(item.source, options);
        EXPECT_EQ(back.needed, item.needed);
        if (!item.needed) {
            EXPECT_EQ(back.lines, item.kept);
        }
        const std::string typed = assembly_outcome(item.source, options);
        options.want_listing = true;
        const std::string listed = assembly_outcome(item.source, options, true);
        options.statement_path_only = true;
        EXPECT_EQ(listed, assembly_outcome(item.source, options, true));
        options.want_listing = false;
        EXPECT_EQ(typed, assembly_outcome(item.source, options));
    }
}

// A DRI object in the MADMAC style lists a plain equate only where the
// source uses it: a name read only by lines whose kept bytes the final pass
// takes must still count as used there.
TEST(SettledEncodings, ConstantEquatesReadByKeptLinesCountAsUsed) {
    // What is checked is the kept bytes themselves: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    const std::string source =
        "used\tequ\t3\nunused\tequ\t4\n\tmove.w\t#used,d0\n\tcmp.l\t#used,d1\n";
    AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Madmac);
    options.output_kind = output_kind_dri;
    ASSERT_EQ(kept_lines(source, options), (std::vector<int>{3, 4}));
    const std::string typed = assembly_outcome(source, options);
    options.statement_path_only = true;
    const std::string statement_path = assembly_outcome(source, options);
    EXPECT_EQ(typed, statement_path);
    // The record of USED is there (its name in ASCII), the one of UNUSED
    // is not.
    EXPECT_NE(statement_path.find("75 73 65 64"), std::string::npos);
    EXPECT_EQ(statement_path.find("75 6E 75 73"), std::string::npos);
}

// The operand lists of lines that name a value beside fixed forms are
// given back only where the name is a constant: lines naming labels keep
// theirs for the whole assembly. Lists of fixed forms, all given back,
// must then still free their chunks, which they would not share with such
// a list.
TEST(SettledEncodings, ListsNamingValuesPinNoFixedFormChunks) {
    std::string source;
    constexpr int pairs = 400;
    for (int at = 0; at < pairs; ++at) {
        source += "\tmove.l\td0,d1\n\tmove.l\t#lab,a0\n";
    }
    source += "lab:\tnop\n";
    auto parsed = testing_support::parse_source(source);
    const std::size_t before = block_pool::live_chunks();
    std::size_t given = 0;
    for (Statement& statement : parsed->parsed.statements) {
        auto* fields = body_payload<InstructionBody>(statement.body);
        if (fields != nullptr && fields->operands.size() == 2 &&
            fields->operands[0].kind() == OperandKind::DataRegister) {
            fields->operands.clear();
            ++given;
        }
    }
    ASSERT_EQ(given, static_cast<std::size_t>(pairs));
    // 400 lists of two operands fill this many chunks of 2 KiB at least
    // (12 of 32-byte operands); the one being carved from stays.
    constexpr std::size_t filled = pairs * 2 * sizeof(Operand) / 2048;
    EXPECT_LE(block_pool::live_chunks() + filled - 1, before);
}

}  // namespace
}  // namespace asm_core
