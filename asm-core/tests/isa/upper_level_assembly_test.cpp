// Whole assemblies with the target directives and the encoders above the
// 68010: availability follows the CPU directives pass by pass, the FPU
// takes what the CPU declines, ColdFire's restrictions and the program
// flags reach the output.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/tests/support/ascii_case.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"

namespace asm_core {
namespace {

using testing_support::ascii_upper;
using testing_support::raw_options;

std::vector<std::string> upper_messages(const std::vector<Diagnostic>& records) {
    std::vector<std::string> texts;
    for (const Diagnostic& record : records) {
        texts.push_back(fmt::format("{} {}", severity_name(record.severity), record.message));
    }
    return texts;
}

// Assembles `source`, which ends in a NOP. With `bytes` empty the source must
// be refused with an error on line `line`, worded `message` when one is
// given; otherwise it must give `bytes` and the NOP.
void expect_refused_or_bytes(const std::string& source, const std::vector<std::uint8_t>& bytes,
                             std::uint32_t line, std::string_view message = {}) {
    auto result = assemble_in_memory(source, "t.s", raw_options());
    if (bytes.empty()) {
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(std::ranges::any_of(result.error().diagnostics, [&](const Diagnostic& d) {
            return d.severity == Severity::Error && d.line == line &&
                   (message.empty() || d.message == message);
        })) << upper_messages(result.error().diagnostics).front();
        return;
    }
    ASSERT_TRUE(result.has_value()) << upper_messages(result.error().diagnostics).front();
    std::vector<std::uint8_t> expected = bytes;
    expected.insert(expected.end(), {0x4E, 0x71});
    EXPECT_EQ(result->bytes, expected);
}

TEST(UpperLevelAssemblyTest, CpuDirectivesDecideAvailabilityInEachPass) {
    AssembleOptions options = raw_options();
    auto plain = assemble_in_memory("\tbfextu\t(a0){4:8},d1\n", "t.s", options);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->bytes, (std::vector<std::uint8_t>{0xE9, 0xD0, 0x11, 0x08}));
    EXPECT_EQ(upper_messages(plain->diagnostics),
              (std::vector<std::string>{
                  "warning 'BFEXTU' requires MC68020 or later (target is M68000)"}));

    auto selected = assemble_in_memory(
        "\tcpu\t68020\n\tbfextu\t(a0){4:8},d1\n\tpushcpu\t68000\n\tpopcpu\n\textb.l\td0\n", "t.s",
        options);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->bytes, (std::vector<std::uint8_t>{0xE9, 0xD0, 0x11, 0x08, 0x49, 0xC0}));
    EXPECT_TRUE(selected->diagnostics.empty());
}

TEST(UpperLevelAssemblyTest, FpuTakesWhatTheCpuDeclines) {
    AssembleOptions options = raw_options();
    auto without = assemble_in_memory("\tfadd.x\tfp1,fp2\n", "t.s", options);
    EXPECT_FALSE(without.has_value());
    auto with = assemble_in_memory("\tfpu\t68881\n\tfadd.x\tfp1,fp2\n\tfmove\t#1.5,fp0\n", "t.s",
                                   options);
    ASSERT_TRUE(with.has_value());
    EXPECT_EQ(with->bytes, (std::vector<std::uint8_t>{0xF2, 0x00, 0x05, 0x22, 0xF2, 0x3C, 0x48,
                                                      0x00, 0x3F, 0xFF, 0x00, 0x00, 0xC0, 0x00,
                                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(UpperLevelAssemblyTest, FdbccOutOfRangeFailsTheFinalPass) {
    AssembleOptions options = raw_options();
    auto result = assemble_in_memory(
        "\tfpu\t68881\n\tfdbne\td3,far\n\tds.b\t40000\nfar:\tnop\n", "t.s", options);
    ASSERT_FALSE(result.has_value());
    bool range = false;
    for (const Diagnostic& record : result.error().diagnostics) {
        range = range || record.category == WarningCategory::BranchRange;
    }
    EXPECT_TRUE(range);
}

TEST(UpperLevelAssemblyTest, ColdFireRestrictionsAndProgramFlags) {
    AssembleOptions options = raw_options();
    auto result = assemble_in_memory(
        "\tcpu\tcoldfire\n\tmac.l\td1,d2\n\tmovep.w\td0,4(a0)\n\tprgflags\t$27\n", "t.s", options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->prg_flags, 0x27u);
    EXPECT_EQ(upper_messages(result->diagnostics),
              (std::vector<std::string>{"warning 'MOVEP' is not available on ColdFire"}));
}

// Every spelling of a condition is its family's instruction on every target:
// the same words, and the same messages at the same places, as the family's
// plain spelling of that condition (the message names the spelling written).
TEST(UpperLevelAssemblyTest, ConditionSpellingsMeetTheirFamilysChecks) {
    struct Case {
        std::string_view spelling;
        std::string_view plain;
        std::string_view operands;
    };
    const Case cases[] = {
        {"dbhs", "dbcc", "d0,x"}, {"dblo", "dbcs", "d0,x"}, {"dbnz", "dbne", "d0,x"},
        {"dbze", "dbeq", "d0,x"}, {"dbz", "dbeq", "d0,x"},  {"shs", "scc", "(a0)"},
        {"slo", "scs", "(a0)"},   {"shs", "scc", "d1"},     {"bs", "beq", "x"},
        {"bse", "beq", "x"},      {"bns", "bne", "x"},      {"traphs", "trapcc", ""},
        {"traplo", "trapcs", ""},
    };
    const std::string_view cpus[] = {"68000", "68020", "coldfire"};
    AssembleOptions options = raw_options();
    for (const Case& c : cases) {
        for (std::string_view cpu : cpus) {
            SCOPED_TRACE(fmt::format("{} {} on {}", c.spelling, c.operands, cpu));
            // Both spellings padded alike, so that operands stand in one column.
            const auto source = [&](std::string_view word) {
                return fmt::format("\tcpu\t{}\nx:\t{:<8}{}\n", cpu, word, c.operands);
            };
            auto alias = assemble_in_memory(source(c.spelling), "t.s", options);
            auto plain = assemble_in_memory(source(c.plain), "t.s", options);
            ASSERT_EQ(alias.has_value(), plain.has_value());
            const std::vector<Diagnostic>& alias_records =
                alias ? alias->diagnostics : alias.error().diagnostics;
            const std::vector<Diagnostic>& plain_records =
                plain ? plain->diagnostics : plain.error().diagnostics;
            if (alias) {
                EXPECT_EQ(alias->bytes, plain->bytes);
            }
            ASSERT_EQ(alias_records.size(), plain_records.size());
            for (std::size_t i = 0; i < plain_records.size(); ++i) {
                std::string expected = plain_records[i].message;
                const std::string named = "'" + ascii_upper(c.plain) + "'";
                if (const std::size_t at = expected.find(named); at != std::string::npos) {
                    expected.replace(at, named.size(), "'" + ascii_upper(c.spelling) + "'");
                }
                EXPECT_EQ(alias_records[i].message, expected);
                EXPECT_EQ(alias_records[i].severity, plain_records[i].severity);
                EXPECT_EQ(alias_records[i].line, plain_records[i].line);
                EXPECT_EQ(alias_records[i].col, plain_records[i].col);
            }
        }
    }

    // What the comparison stands on: the words on the 68000, and ColdFire's
    // refusals of a decrement-and-branch and of a memory Scc.
    auto words = assemble_in_memory("x:\tdbhs\td0,x\n\tslo\t(a0)\n\tbs\tx\n", "t.s", options);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->bytes,
              (std::vector<std::uint8_t>{0x54, 0xC8, 0xFF, 0xFE, 0x55, 0xD0, 0x67, 0xF8}));
    auto coldfire =
        assemble_in_memory("\tcpu\tcoldfire\nx:\tdbhs\td0,x\n\tslo\t(a0)\n", "t.s", options);
    ASSERT_TRUE(coldfire.has_value());
    EXPECT_EQ(upper_messages(coldfire->diagnostics),
              (std::vector<std::string>{
                  "warning 'DBHS' is not available on ColdFire",
                  "warning ColdFire Scc requires a data-register destination"}));
    ASSERT_EQ(coldfire->diagnostics.size(), 2u);
    EXPECT_EQ(coldfire->diagnostics[0].line, 2u);
    EXPECT_EQ(coldfire->diagnostics[1].line, 3u);
    EXPECT_EQ(coldfire->diagnostics[1].col, 6u);
}

// A word of a later CPU is written with a warning when some encoder of the
// target's chain knows it (the 68010 as the 68000), and refused when none
// does: a warning over missing bytes would leave a short program behind a
// success.
TEST(UpperLevelAssemblyTest, LaterCpuWordsAreWrittenOrRefusedNeverDropped) {
    struct Case {
        std::string_view cpu;
        std::string_view line;
        std::vector<std::uint8_t> bytes;  // before the NOP that follows; empty: refused
        std::string_view message;
    };
    const Case cases[] = {
        {"68000", "trapcc", {0x54, 0xFC}, "'TRAPCC' requires MC68020 or later (target is M68000)"},
        {"68010", "trapcc", {0x54, 0xFC}, "'TRAPCC' requires MC68020 or later (target is M68010)"},
        {"68010", "extb.l\td0", {0x49, 0xC0}, "'EXTB' requires MC68020 or later (target is M68010)"},
        {"68010", "bfextu\t(a0){4:8},d1", {0xE9, 0xD0, 0x11, 0x08},
         "'BFEXTU' requires MC68020 or later (target is M68010)"},
        {"68010", "movec\tvbr,d0", {0x4E, 0x7A, 0x08, 0x01}, ""},
        {"68000", "move16\t(a0)+,(a1)+", {}, "'MOVE16' requires MC68040 or later (target is M68000)"},
        {"68010", "move16\t(a0)+,(a1)+", {}, "'MOVE16' requires MC68040 or later (target is M68010)"},
        {"68030", "cinva\tbc", {}, "'CINVA' requires MC68040 or later (target is M68030)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} on {}", c.line, c.cpu));
        const std::string source = fmt::format("\tcpu\t{}\n\t{}\n\tnop\n", c.cpu, c.line);
        auto result = assemble_in_memory(source, "t.s", raw_options());
        const std::vector<Diagnostic>& records =
            result ? result->diagnostics : result.error().diagnostics;
        if (!c.message.empty()) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].message, c.message);
            EXPECT_EQ(records[0].line, 2u);
            EXPECT_EQ(records[0].col, 2u);
        } else {
            EXPECT_TRUE(records.empty());
        }
        if (c.bytes.empty()) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(records[0].severity, Severity::Error);
            continue;
        }
        ASSERT_TRUE(result.has_value());
        std::vector<std::uint8_t> expected = c.bytes;
        expected.insert(expected.end(), {0x4E, 0x71});
        EXPECT_EQ(result->bytes, expected);
    }
}

// A register named by an alias defined further on is written as the alias
// says; a name that never becomes a register, a register pair of mixed
// kinds, or a bare number where an immediate belongs, is refused rather
// than written as another register, a zero field or nothing.
TEST(UpperLevelAssemblyTest, RegisterOperandsAreWrittenAsNamedOrRefused) {
    struct Case {
        std::string_view source;
        std::vector<std::uint8_t> bytes;  // before the NOP that follows; empty: refused
        unsigned error_line = 1;
    };
    const Case cases[] = {
        {"\tswap\tx\nx\tequr\td3\n", {0x48, 0x43}},
        {"\tunlk\tfp\nfp\tequr\ta6\n", {0x4E, 0x5E}},
        {"\tswap\tnothing\n", {}},
        {"\tunlk\tnothing\n", {}},
        {"\taddx.l\td0,(a0)\n", {}},
        // An immediate without its # is no immediate: its field would be 0.
        {"\tstop\t$2700\n", {}},
        {"\taddq.l\t1,d1\n", {}},
        {"\tlink\ta6,-8\n", {}},
        {"\tandi\t$10,ccr\n", {}},
        {"\ttrap\td0\n", {}},
        {"\tsubx.w\t-(a0),d1\n", {}},
        // The immediate family's opcode promises an immediate word: without
        // the # there would be none, and the next word would be read as it.
        {"\tori.b\t1,d0\n", {}},
        {"\tcmpi.l\t7,d2\n", {}},
        {"\teori.w\tlabel,(a0)\nlabel:\n", {}},
        {"\tlink.l\ta6,-8\n", {}},
        // A macro named like an instruction does not replace it here.
        {"addi\tmacro\n\tnop\n\tendm\n\taddi.w\t5,d3\n", {}, 4},
        {"\tori.b\t#1,d0\n", {0x00, 0x00, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source));
        expect_refused_or_bytes(fmt::format("{}\tnop\n", c.source), c.bytes, c.error_line);
    }
}

// An operand that is no addressing mode (a status or control register, a
// register list or pair, a register where a target or count belongs) has no
// field of its own, and an operand past the instruction's last has no place
// at all: each is refused, never written as D0, -(A0), a zero word or
// nothing. The forms next to them still assemble to their bytes.
TEST(UpperLevelAssemblyTest, OperandsThatAreNoAddressAreRefused) {
    struct Case {
        std::string_view line;
        std::vector<std::uint8_t> bytes;  // empty: refused on the line
    };
    const Case cases[] = {
        {"jmp\tsr", {}},
        {"not.w\td0-d3", {}},
        {"clr.b\tccr", {}},
        {"tst.l\tfpcr", {}},
        {"pea\tvbr", {}},
        {"add.l\td0:d1,d2", {}},
        {"neg.w\t(d1):(a2)", {}},
        {"eor.b\td5,ccr", {}},
        {"move.l\td0,vbr", {}},
        {"fadd.x\tfpcr,fp0", {}},
        {"fadd\td1,fp1", {}},
        {"fmove.x\tfp1,d1", {}},
        {"fmove.l\ta0,fp1", {}},
        {"fmove.l\tfp1,#1", {}},
        {"fmove.l\ta0,fpcr", {}},
        {"dbra\td1,(a0)", {}},
        {"dbra\td1,sr", {}},
        {"fdbne\td1,(a0)", {}},
        {"movem.l\t(a0),(a1)", {}},
        {"roxr\td1,(a0)", {}},
        {"cmp2.w\t(a0),sr", {}},
        {"callm\td0,(a0)", {}},
        {"divu.l\td1,d0-d3", {}},
        {"mulu.l\td1", {}},
        // An operand past the last one the instruction reads was dropped.
        {"clr.w\td1,sr", {}},
        {"jsr\t(a0),d1", {}},
        {"move.l\td0,d1,d2", {}},
        {"swap\td0,d1", {}},
        {"divs.l\td0,d1,d2", {}},
        // EXTB fills the whole register: .W would change the upper word.
        {"extb.w\td1", {}},
        {"extb.l\td1", {0x49, 0xC1}},
        {"roxr\t#1,(a0)", {0xE4, 0xD0}},
        {"move.w\tsr,d0", {0x40, 0xC0}},
        {"move.l\ta0,usp", {0x4E, 0x60}},
        {"andi.b\t#1,ccr", {0x02, 0x3C, 0x00, 0x01}},
        {"movem.l\t(a0),d1/a2", {0x4C, 0xD0, 0x04, 0x02}},
        {"cmp2.w\t(a0),a1", {0x02, 0xD0, 0x90, 0x00}},
        {"divu.l\td1,d2:d3", {0x4C, 0x41, 0x34, 0x02}},
        {"fmove.l\tfpcr,d0", {0xF2, 0x00, 0xB0, 0x00}},
        {"fmove.l\ta0,fpiar", {0xF2, 0x08, 0x84, 0x00}},
        {"fadd.s\td1,fp1", {0xF2, 0x01, 0x44, 0xA2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        expect_refused_or_bytes(fmt::format("\tcpu\t68040\n\t{}\n\tnop\n", c.line), c.bytes, 2);
    }
}

// The same above the 68010, in the FPU and on ColdFire: an operand the hand
// encoders of these levels did not read (one past the last, a register
// where a branch target belongs, a lone register where a pair names the
// form) is refused on its line, and the forms beside it keep their bytes.
// Where an encoder names the fault itself, its words are the refusal's.
TEST(UpperLevelAssemblyTest, UpperLevelOperandsOfTheWrongKindAreRefused) {
    struct Case {
        std::string_view cpu;
        std::string_view line;
        std::vector<std::uint8_t> bytes;  // empty: refused on the line
        std::string_view message = {};    // of the refusal, where it is checked
    };
    constexpr std::string_view bitfield_refusal =
        "bitfield instruction requires a full `{offset:width}` specifier";
    constexpr std::string_view mac_load_refusal =
        "ColdFire MAC parallel-load form is Ry,Rx,<ea>,Rw[,ACCn]";
    constexpr std::string_view mac_refusal = "ColdFire MAC: expected Ry,Rx[,<<|>>][,ACCn]";
    const Case cases[] = {
        // Read as D0, a zero displacement or another instruction.
        {"68020", "cas.l\td0,a3,(a0)", {}},
        {"68020", "cas.w\tsr,d1,(a0)", {}},
        {"68020", "fbeq\td3", {}},
        {"68020", "fbne.l\tfp1", {}},
        {"68020", "fbeq", {}},
        {"68020", "fsincos.x\tfp0", {}},
        {"68020", "fmovem.l\tfpcr,#5", {}},
        {"coldfire", "remu.l\td0,d3", {}},
        {"coldfire", "remu.l\td0,3", {}},
        {"coldfire", "rems.l\t(a0),d1:d1", {}},
        // An operand past the last one the instruction reads was dropped.
        {"68020", "movec\td0,vbr,d2", {}},
        {"68020", "moves.l\t(a0),d0,#3", {}},
        {"68020", "rtm\td0,d2", {}},
        {"68020", "trapeq.w\t#5,d2", {}},
        {"68020", "pack\td0,d1,#5,#3", {}},
        {"68020", "bkpt\t#3,d2", {}},
        {"68020", "extb.l\td0,d2", {}},
        {"68020", "fsave\t-(a7),d2", {}},
        {"68020", "fseq\td0,#3", {}},
        {"68020", "ftrapeq.l\t#5,d2", {}},
        {"68020", "fmovem.x\tfp0-fp3,-(a7),d2", {}},
        {"68020", "fmove.l\tfpcr,d0,d2", {}},
        {"68020", "fdbeq\td0,*,d2", {}},
        {"68040", "move16\t(a0)+,(a1)+,d2", {}},
        {"68040", "pflush\t(a0),d2", {}},
        {"68060", "lpstop\t#8192,d2", {}},
        {"68060", "plpaw\t(a0),#3", {}},
        {"coldfire", "mov3q\t#3,d0,d2", {}},
        {"coldfire", "tpf.w\t#1,#3", {}},
        {"coldfire", "move.l\td0,macsr,d2", {}},
        {"coldfire", "wddata.l\t(a0),d2", {}},
        // Their neighbours.
        {"68020", "cas.l\td0,d1,(a0)", {0x0E, 0xD0, 0x00, 0x40}},
        {"68020", "fbeq\t*+4", {0xF2, 0x81, 0x00, 0x02}},
        {"68020", "fsincos.x\tfp0,fp1:fp2", {0xF2, 0x00, 0x01, 0x31}},
        {"68020", "fmovem.l\tfpcr,(a0)", {0xF2, 0x10, 0xB0, 0x00}},
        {"68020", "fmovem.l\t#5,fpcr", {0xF2, 0x3C, 0x90, 0x00, 0x00, 0x00, 0x00, 0x05}},
        {"68020", "fmove.p\tfp1,(a0),#3", {0xF2, 0x10, 0x6C, 0x83}},
        {"68020", "fmove.p\tfp1,(a0){#3}", {0xF2, 0x10, 0x6C, 0x83}},
        {"68020", "bfextu\td0{1:2},d1", {0xE9, 0xC0, 0x10, 0x42}},
        {"68020", "pack\td0,d1,#5", {0x83, 0x40, 0x00, 0x05}},
        {"68020", "movec\td0,vbr", {0x4E, 0x7B, 0x08, 0x01}},
        {"68020", "trapeq.w\t#5", {0x57, 0xFA, 0x00, 0x05}},
        {"68040", "cinvl\tdc,(a0)", {0xF4, 0x48}},
        {"68040", "pflush\t(a0)", {0xF5, 0x08}},
        {"coldfire", "remu.l\td0,d1:d2", {0x4C, 0x40, 0x20, 0x01}},
        {"coldfire", "mac.l\td0,d1,(a0),d2", {0xA4, 0x90, 0x18, 0x00}},
        {"coldfire", "tpf.w\t#1", {0x51, 0xFA, 0x00, 0x01}},
        // The bit-field, cache and MAC words count what their encoders are
        // handed: a bit field's {offset:width} is two operands, MAC's shift,
        // load address, load register and accumulator one each. One too
        // many or too few is refused in the encoder's words.
        {"68020", "bfextu\td0{4:8},d1,d2", {}, bitfield_refusal},
        {"68020", "bfchg\t(a0){d1:d2},d3", {}, bitfield_refusal},
        {"68020", "bfins\td1,(a0){d1:d2},d3", {}, bitfield_refusal},
        {"68020", "bfextu\td0{4:8}", {}, bitfield_refusal},
        {"68020", "bftst\t(a0)", {}, bitfield_refusal},
        {"68020", "bfins\td1", {}, "instruction requires 2 operand(s)"},
        {"68040", "cinvl\tdc,(a0),(a1)", {}, "CINVL: takes exactly one (An) address operand"},
        {"68040", "cpusha\tbc,(a0)", {}, "CPUSHA: takes no address operand"},
        {"68040", "cinv\tdc,(a0)", {}, "CINV: takes no address operand"},
        {"68040", "cpushp\tic", {}, "CPUSHP: expected an (An) address-register operand"},
        {"coldfire", "mac.l\td0,d1,<<,(a0)+,d2,acc1,d3", {}, mac_load_refusal},
        {"coldfire", "msac.l\td0,d1,>>,acc2,acc3", {}, mac_refusal},
        {"coldfire", "mac.l\td0,d1,(a0)", {}, mac_load_refusal},
        {"coldfire", "mac.l\td0", {}, "MAC requires at least Ry,Rx"},
        // Their neighbours, each with its most operands.
        {"68020", "bfchg\t(a0){d1:d2}", {0xEA, 0xD0, 0x08, 0x62}},
        {"68020", "bfextu\t(8,pc){4:8},d1", {0xE9, 0xFA, 0x11, 0x08, 0x00, 0x08}},
        {"68020", "bfins\td1,(a0){d1:d2}", {0xEF, 0xD0, 0x18, 0x62}},
        {"68020", "bftst\t(a0){0:32}", {0xE8, 0xD0, 0x00, 0x00}},
        {"68040", "cpusha\tbc", {0xF4, 0xF8}},
        {"68040", "cpushp\tic,(a1)", {0xF4, 0xB1}},
        {"coldfire", "mac.w\td0u,d1l,<<,(a0)+,d2,acc1", {0xA4, 0x18, 0x12, 0x40}},
        {"coldfire", "msac.l\td0,d1,>>,acc2", {0xA2, 0x00, 0x0F, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}: {}", c.cpu, c.line));
        const std::string_view fpu = c.cpu == "coldfire" ? "" : "\tfpu\t68881\n";
        expect_refused_or_bytes(fmt::format("{}\tcpu\t{}\n\t{}\n\tnop\n", fpu, c.cpu, c.line),
                                c.bytes, fpu.empty() ? 2u : 3u, c.message);
    }
}

// The long divides and multiplies whose 68020 word runs as another
// operation on ColdFire: the word of DIVUL Dr:Dq is REMU there, which leaves
// the dividend in Dq, and ColdFire has no 64-bit dividend or product. Each
// is refused on its pair on every revision and dialect; the forms whose
// words mean the same there keep them (GNU as's bytes), and the 68020 keeps
// its own.
TEST(UpperLevelAssemblyTest, ColdFireRefusesLongPairsThatRunAsAnotherOperation) {
    struct Target {
        ColdFireIsa isa;
        Dialect dialect;
    };
    struct Case {
        std::string_view line;
        std::vector<std::uint8_t> coldfire;  // empty: refused on the pair with `message`
        std::vector<std::uint8_t> m68020;
        std::string_view message = {};
    };
    const Target targets[] = {{ColdFireIsa::A, Dialect::Vasm},
                              {ColdFireIsa::APlus, Dialect::Devpac3},
                              {ColdFireIsa::B, Dialect::Vasm},
                              {ColdFireIsa::C, Dialect::Gas}};
    const Case cases[] = {
        {"divul.l d1,d2:d3",
         {},
         {0x4C, 0x41, 0x30, 0x02},
         "DIVUL.L has no Dr:Dq form on ColdFire: that word keeps only the remainder (write "
         "DIVU.L <ea>,Dq and REMU.L <ea>,Dr:Dq)"},
        {"divsl.l (a0),d0:d7",
         {},
         {0x4C, 0x50, 0x78, 0x00},
         "DIVSL.L has no Dr:Dq form on ColdFire: that word keeps only the remainder (write "
         "DIVS.L <ea>,Dq and REMS.L <ea>,Dr:Dq)"},
        {"divu.l d1,d2:d3",
         {},
         {0x4C, 0x41, 0x34, 0x02},
         "DIVU.L has no 64-bit dividend Dr:Dq on ColdFire"},
        {"divs.l d1,d3:d3",
         {},
         {0x4C, 0x41, 0x3C, 0x03},
         "DIVS.L has no 64-bit dividend Dr:Dq on ColdFire"},
        {"mulu.l d1,d2:d3",
         {},
         {0x4C, 0x01, 0x34, 0x02},
         "MULU.L has no 64-bit product Dh:Dl on ColdFire"},
        {"muls.l d1,d2:d3",
         {},
         {0x4C, 0x01, 0x3C, 0x02},
         "MULS.L has no 64-bit product Dh:Dl on ColdFire"},
        // The same word on both: the 32-bit quotient in Dq.
        {"divul.l d1,d3:d3", {0x4C, 0x41, 0x30, 0x03}, {0x4C, 0x41, 0x30, 0x03}},
        {"divsl.l d1,d3", {0x4C, 0x41, 0x38, 0x03}, {0x4C, 0x41, 0x38, 0x03}},
        {"divu.l d1,d3", {0x4C, 0x41, 0x30, 0x03}, {0x4C, 0x41, 0x30, 0x03}},
        {"divs.l (8,a0),d3",
         {0x4C, 0x68, 0x38, 0x03, 0x00, 0x08},
         {0x4C, 0x68, 0x38, 0x03, 0x00, 0x08}},
    };
    for (const Target& target : targets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("ISA {} dialect {}: {}", static_cast<int>(target.isa),
                                     static_cast<int>(target.dialect), c.line));
            AssembleOptions options = raw_options(target.dialect);
            options.cpu = m68k::CpuKind::ColdFire;
            options.cf_isa = target.isa;
            const std::string source = fmt::format(" {}\n", c.line);
            auto coldfire = assemble_in_memory(source, "t.s", options);
            if (c.coldfire.empty()) {
                ASSERT_FALSE(coldfire.has_value());
                ASSERT_EQ(coldfire.error().diagnostics.size(), 1u);
                const Diagnostic& refusal = coldfire.error().diagnostics[0];
                EXPECT_EQ(refusal.message, c.message);
                EXPECT_EQ(refusal.line, 1u);
                EXPECT_EQ(refusal.col, source.rfind(',') + 2);
            } else {
                ASSERT_TRUE(coldfire.has_value())
                    << upper_messages(coldfire.error().diagnostics).front();
                EXPECT_EQ(coldfire->bytes, c.coldfire);
                EXPECT_TRUE(coldfire->diagnostics.empty());
            }
            options.cpu = m68k::CpuKind::M68020;
            auto m68020 = assemble_in_memory(source, "t.s", options);
            ASSERT_TRUE(m68020.has_value()) << upper_messages(m68020.error().diagnostics).front();
            EXPECT_EQ(m68020->bytes, c.m68020);
        }
    }
}

// The FPU's words are counted by their rows, as every other word: one
// operand too many or too few is refused with the words of the count, and
// the lines beside them keep their bytes. FMOVE takes a third operand, the
// k-factor, at .P alone.
TEST(UpperLevelAssemblyTest, FpuOperandCountsAreTheRows) {
    struct Case {
        std::string_view line;
        std::string_view message;         // of the refusal
        std::vector<std::uint8_t> bytes;  // empty: refused
    };
    const Case cases[] = {
        // One too many.
        {"fsave\t-(a7),d2", "FSAVE takes 1 operand", {}},
        {"frestore\t(a7)+,d2", "FRESTORE takes 1 operand", {}},
        {"fseq\td0,#3", "FSEQ takes 1 operand", {}},
        {"fsngle\td0,d1", "FSNGLE takes 1 operand", {}},
        {"fbeq\t*+4,d2", "FBEQ takes 1 operand", {}},
        {"fbngle\t*+4,d2", "FBNGLE takes 1 operand", {}},
        {"ftrapeq.l\t#5,d2", "FTRAPEQ takes at most 1 operand", {}},
        {"ftrapngle.w\t#5,d2", "FTRAPNGLE takes at most 1 operand", {}},
        {"fdbeq\td0,*,d2", "FDBEQ takes 2 operands", {}},
        {"fdbngle\td0,*,d2", "FDBNGLE takes 2 operands", {}},
        {"fmovem.x\tfp0-fp3,-(a7),d2", "FMOVEM takes 2 operands", {}},
        {"fmovecr.x\t#0,fp0,d2", "FMOVECR requires 2 operands: #index,FPn", {}},
        {"fadd.x\tfp0,fp1,fp2", "FADD takes at most 2 operands", {}},
        {"fsinh.x\tfp0,fp1,fp2", "FSINH takes at most 2 operands", {}},
        {"fsincos.x\tfp0,fp1,fp2:fp3", "FSINCOS takes at most 2 operands", {}},
        {"fmove.x\tfp0,fp1,fp2", "FMOVE takes at most 2 operands", {}},
        {"fmove.l\tfpcr,d0,d2", "FMOVE takes at most 2 operands", {}},
        {"fmove.p\tfp1,(a0),#3,(a1)", "FMOVE takes at most 3 operands", {}},
        // An operand the encoder refuses is named before the count.
        {"fmove.x\tfp0,d0,d1",
         "a data register holds only .B, .W, .L or .S FPU data; write one of those sizes",
         {}},
        // One too few.
        {"fsave", "instruction requires 1 operand(s)", {}},
        {"fbngle", "instruction requires 1 operand(s)", {}},
        {"fseq", "FScc requires a destination operand", {}},
        {"fdbeq\td0", "FDBcc requires 2 operands", {}},
        {"fmovem.x\tfp0", "instruction requires 2 operands", {}},
        {"fmovecr.x\t#0", "FMOVECR requires 2 operands: #index,FPn", {}},
        {"fadd.x", "instruction requires 1 operand(s)", {}},
        // Their neighbours.
        {"fsave\t-(a7)", {}, {0xF3, 0x27}},
        {"frestore\t(a7)+", {}, {0xF3, 0x5F}},
        {"fsngle\td0", {}, {0xF2, 0x40, 0x00, 0x18}},
        {"fbngle\t*+4", {}, {0xF2, 0x98, 0x00, 0x02}},
        {"ftrapeq", {}, {0xF2, 0x7C, 0x00, 0x01}},
        {"ftrapngle.w\t#5", {}, {0xF2, 0x7A, 0x00, 0x18, 0x00, 0x05}},
        {"fdbngle\td0,*", {}, {0xF2, 0x48, 0x00, 0x18, 0xFF, 0xFC}},
        {"fmovem.x\tfp0-fp3,-(a7)", {}, {0xF2, 0x27, 0xE0, 0x0F}},
        {"fmovecr.x\t#0,fp0", {}, {0xF2, 0x00, 0x5C, 0x00}},
        {"fadd.x\tfp0,fp1", {}, {0xF2, 0x00, 0x00, 0xA2}},
        {"fsinh.x\tfp0", {}, {0xF2, 0x00, 0x00, 0x02}},
        {"fmove.x\tfp0", {}, {0xF2, 0x00, 0x00, 0x00}},
        {"fmove.l\tfpcr,d0", {}, {0xF2, 0x00, 0xB0, 0x00}},
        {"fmove.p\tfp1,(a0),#3", {}, {0xF2, 0x10, 0x6C, 0x83}},
        {"fmove.p\tfp1,(a0),d2", {}, {0xF2, 0x10, 0x7C, 0xA0}},
        // Outside GNU syntax, what follows FNOP is a comment.
        {"fnop\td0", {}, {0xF2, 0x80, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        expect_refused_or_bytes(fmt::format("\tfpu\t68881\n\tcpu\t68020\n\t{}\n\tnop\n", c.line),
                                c.bytes, 3, c.message);
    }
}

} // namespace
} // namespace asm_core
