// The listing's cycle column for the 68000, read as a user reads it: each
// table is one source assembled with a listing, and every line's bytes and
// cycle count are taken from the listing text. One table per timing rule,
// one row per addressing-mode class the rule touches, and a guard table of
// forms across the families.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"

namespace asm_core {
namespace {

struct CycleCase {
    std::string_view line;     // as the listing's source column shows it
    std::string_view opcodes;  // the listing's opcode column
    std::uint32_t cycles;      // 68000
};

AssembleOptions listing_options() {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    options.dialect = Dialect::Devpac3;
    options.size_opt_flags = 0;  // every line keeps the form it names
    options.opt_forward_branches = false;
    options.want_listing = true;
    options.want_summary = true;
    options.listing_cpus = {m68k::CpuKind::M68000};
    return options;
}

// The listing row of `line`: "  address  cycles  pair  opcodes  source".
struct ListedRow {
    std::string cycles;
    std::string opcodes;
    std::uint32_t saving = 0;  // the pair column's saving, which the summary subtracts
};

std::vector<ListedRow> listed_rows(const std::string& listing, std::span<const CycleCase> cases) {
    std::vector<ListedRow> rows;
    for (const CycleCase& c : cases) {
        const std::string tail = "  " + std::string(c.line) + "\n";
        const std::size_t at = listing.find(tail);
        if (at == std::string::npos) {
            rows.push_back({"(no row)", ""});
            continue;
        }
        const std::size_t start = listing.rfind('\n', at) + 1;
        // Address, cycles and pair saving are single words; the opcodes
        // run to the source column.
        std::istringstream words(listing.substr(start, at - start));
        std::string address;
        std::string cycles;
        std::string pair;
        words >> address >> cycles >> pair;
        std::string opcodes;
        std::getline(words, opcodes);
        opcodes.erase(0, opcodes.find_first_not_of(' '));
        opcodes.erase(opcodes.find_last_not_of(' ') + 1);
        const std::uint32_t saving =
            pair.starts_with('-') ? static_cast<std::uint32_t>(std::stoul(pair.substr(1))) : 0;
        rows.push_back({std::move(cycles), std::move(opcodes), saving});
    }
    return rows;
}

// Assembles the lines as one source and checks each row; the summary's
// total is the sum of the rows less what pairs save.
void expect_listed_cycles(std::span<const CycleCase> cases) {
    std::string source;
    for (const CycleCase& c : cases) {
        source += " " + std::string(c.line) + "\n";
    }
    auto output = assemble_in_memory(source, "t.s", listing_options());
    ASSERT_TRUE(output.has_value()) << output.error().diagnostics.front().message;
    ASSERT_TRUE(output->listing.has_value());
    const std::vector<ListedRow> rows = listed_rows(*output->listing, cases);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        sum += cases[i].cycles - rows[i].saving;
        EXPECT_EQ(rows[i].opcodes, cases[i].opcodes);
        EXPECT_EQ(rows[i].cycles, std::to_string(cases[i].cycles));
    }
    ASSERT_TRUE(output->summary.has_value());
    EXPECT_EQ(output->summary->total_cycles, std::vector<std::uint32_t>{sum}) << *output->listing;
}

// ADD, SUB, AND and OR to memory: a long takes 12 plus the address.
TEST(ListingCycles, LongAluToMemory) {
    const std::vector<CycleCase> cases = {
        {"add.l d0,(a0)", "D1 90", 20},
        {"sub.l d1,(a1)+", "93 99", 20},
        {"and.l d2,-(a2)", "C5 A2", 22},
        {"or.l d3,4(a3)", "87 AB 00 04", 24},
        {"add.l d0,4(a0,d1.w)", "D1 B0 10 04", 26},
        {"sub.l d0,$1234.w", "91 B8 12 34", 24},
        {"and.l d0,$12345678", "C1 B9 12 34 56 78", 28},
        {"add.w d0,(a0)", "D1 50", 12},  // byte and word stay 8 plus the address
        {"or.b d0,-(a0)", "81 20", 14},
    };
    expect_listed_cycles(cases);
}

// CLR, NEG, NEGX and NOT of memory: a long takes 12 plus the address.
TEST(ListingCycles, LongUnaryOfMemory) {
    const std::vector<CycleCase> cases = {
        {"clr.l d0", "42 80", 6},
        {"clr.l (a0)", "42 90", 20},
        {"clr.l (a0)+", "42 98", 20},
        {"neg.l -(a0)", "44 A0", 22},
        {"negx.l 4(a0)", "40 A8 00 04", 24},
        {"not.l 4(a0,d0.w)", "46 B0 00 04", 26},
        {"clr.l $1234.w", "42 B8 12 34", 24},
        {"neg.l $12345678", "44 B9 12 34 56 78", 28},
        {"not.w (a0)", "46 50", 12},
    };
    expect_listed_cycles(cases);
}

// A long to a data or address register: 6 plus the source, 2 more when the
// source is a register or an immediate.
TEST(ListingCycles, LongToRegisterByImmediateOrRegister) {
    const std::vector<CycleCase> cases = {
        {"add.l #$12345,d0", "D0 BC 00 01 23 45", 16},
        {"sub.l #$12345,d1", "92 BC 00 01 23 45", 16},
        {"and.l #$12345,d2", "C4 BC 00 01 23 45", 16},
        {"or.l #$12345,d3", "86 BC 00 01 23 45", 16},
        {"adda.l #$12345,a0", "D1 FC 00 01 23 45", 16},
        {"suba.l #$12345,a1", "93 FC 00 01 23 45", 16},
        {"add.l d1,d0", "D0 81", 8},
        {"sub.l a1,d0", "90 89", 8},
        {"adda.l a1,a0", "D1 C9", 8},
        {"suba.l d1,a0", "91 C1", 8},
        {"add.l (a0),d0", "D0 90", 14},
        {"sub.l (a0)+,d0", "90 98", 14},
        {"and.l -(a0),d0", "C0 A0", 16},
        {"or.l 4(a0),d0", "80 A8 00 04", 18},
        {"adda.l 4(a0,d1.w),a0", "D1 F0 10 04", 20},
        {"suba.l $1234.w,a0", "91 F8 12 34", 18},
        {"add.l $12345678,d0", "D0 B9 12 34 56 78", 22},
        {"sub.l 4(pc),d0", "90 BA 00 04", 18},
        {"adda.l 4(pc,d1.w),a0", "D1 FB 10 04", 20},
    };
    expect_listed_cycles(cases);
}

// BSET, BCLR and BCHG of memory: a dynamic one 8 plus the address, a static
// one 12 plus the address.
TEST(ListingCycles, BitChangeOfMemory) {
    const std::vector<CycleCase> cases = {
        {"bset d1,(a0)", "03 D0", 12},
        {"bset #3,(a0)", "08 D0 00 03", 16},
        {"bclr d1,(a0)+", "03 98", 12},
        {"bclr #3,(a0)+", "08 98 00 03", 16},
        {"bchg d1,-(a0)", "03 60", 14},
        {"bchg #3,-(a0)", "08 60 00 03", 18},
        {"bset d1,4(a0)", "03 E8 00 04", 16},
        {"bclr #3,4(a0)", "08 A8 00 03 00 04", 20},
        {"bchg d1,4(a0,d2.w)", "03 70 20 04", 18},
        {"bset #3,4(a0,d2.w)", "08 F0 00 03 20 04", 22},
        {"bclr d1,$1234.w", "03 B8 12 34", 16},
        {"bchg #3,$1234.w", "08 78 00 03 12 34", 20},
        {"bset d1,$12345678", "03 F9 12 34 56 78", 20},
        {"bclr #3,$12345678", "08 B9 00 03 12 34 56 78", 24},
        {"bset d1,d0", "03 C0", 8},
        {"bset #3,d0", "08 C0 00 03", 12},
        {"bclr d1,d0", "03 80", 10},
        {"bclr #3,d0", "08 80 00 03", 14},
        {"bchg d1,d0", "03 40", 8},
        {"bchg #3,d0", "08 40 00 03", 12},
    };
    expect_listed_cycles(cases);
}

// ADDI, SUBI, ORI and ANDI long to memory: 20 plus the address.
TEST(ListingCycles, LongImmediateToMemory) {
    const std::vector<CycleCase> cases = {
        {"addi.l #1,(a0)", "06 90 00 00 00 01", 28},
        {"subi.l #1,(a0)+", "04 98 00 00 00 01", 28},
        {"ori.l #1,-(a0)", "00 A0 00 00 00 01", 30},
        {"andi.l #1,4(a0)", "02 A8 00 00 00 01 00 04", 32},
        {"addi.l #1,4(a0,d0.w)", "06 B0 00 00 00 01 00 04", 34},
        {"subi.l #1,$1234.w", "04 B8 00 00 00 01 12 34", 32},
        {"ori.l #1,$12345678", "00 B9 00 00 00 01 12 34 \u2026", 36},
        {"addi.l #1,d0", "06 80 00 00 00 01", 16},
        {"addi.w #1,(a0)", "06 50 00 01", 16},
    };
    expect_listed_cycles(cases);
}

// CMP from an indexed source: the index costs what the address table says,
// nothing more.
TEST(ListingCycles, CompareFromIndexedSource) {
    const std::vector<CycleCase> cases = {
        {"cmp.w 0(a0,d0.w),d1", "B2 70 00 00", 14},
        {"cmp.l 0(a0,d0.w),d1", "B2 B0 00 00", 20},
        {"cmp.b 2(a0,d0.l),d1", "B2 30 08 02", 14},
        {"cmp.w 2(pc,d0.w),d1", "B2 7B 00 02", 14},
        {"cmp.l 2(pc,d0.w),d1", "B2 BB 00 02", 20},
    };
    expect_listed_cycles(cases);
}

// ANDI, ORI and EORI to CCR and SR have their own row.
TEST(ListingCycles, ImmediateToStatusRegister) {
    const std::vector<CycleCase> cases = {
        {"andi #$fe,ccr", "02 3C 00 FE", 20},
        {"ori #$10,ccr", "00 3C 00 10", 20},
        {"eori #1,ccr", "0A 3C 00 01", 20},
        {"andi #$f8ff,sr", "02 7C F8 FF", 20},
        {"ori.w #$700,sr", "00 7C 07 00", 20},
        {"eori #$2000,sr", "0A 7C 20 00", 20},
    };
    expect_listed_cycles(cases);
}

// Scc of a data register: 4 when the condition is false, 6 when it holds;
// SF never holds, ST always does, the others are charged as holding.
TEST(ListingCycles, SetByConditionOfRegister) {
    const std::vector<CycleCase> cases = {
        {"sf d0", "51 C0", 4},
        {"st d1", "50 C1", 6},
        {"seq d2", "57 C2", 6},
        {"sf (a0)", "51 D0", 12},
        {"st -(a0)", "50 E0", 14},
    };
    expect_listed_cycles(cases);
}

// TAS of memory: 10 plus the address.
TEST(ListingCycles, TestAndSetOfMemory) {
    const std::vector<CycleCase> cases = {
        {"tas d0", "4A C0", 4},
        {"tas (a0)", "4A D0", 14},
        {"tas (a0)+", "4A D8", 14},
        {"tas -(a0)", "4A E0", 16},
        {"tas 4(a0)", "4A E8 00 04", 18},
        {"tas 4(a0,d0.w)", "4A F0 00 04", 20},
        {"tas $1234.w", "4A F8 12 34", 18},
        {"tas $12345678", "4A F9 12 34 56 78", 22},
    };
    expect_listed_cycles(cases);
}

// Forms whose counts already were the 68000's keep them.
TEST(ListingCycles, AgreeingFormsKeepTheirCounts) {
    const std::vector<CycleCase> cases = {
        {"moveq #1,d0", "70 01", 4},
        {"move.w d0,d1", "32 00", 4},
        {"move.l (a0)+,d1", "22 18", 12},
        {"move.w 2(a0,d1.w),d2", "34 30 10 02", 14},
        {"move.l d0,-(a1)", "23 00", 12},
        {"move.l 4(a0),8(a1)", "23 68 00 04 00 08", 28},
        {"move.b #1,$12345678", "13 FC 00 01 12 34 56 78", 20},
        {"movea.l a1,a0", "20 49", 4},
        {"movea.w (a0),a1", "32 50", 8},
        {"addq.l #1,d0", "52 80", 8},
        {"addq.w #1,a0", "52 48", 8},
        {"addq.l #1,(a0)", "52 90", 20},
        {"subq.w #1,-(a0)", "53 60", 14},
        {"movem.l d0-d7/a0-a6,-(sp)", "48 E7 FF FE", 128},
        {"movem.l (sp)+,d0-d7/a0-a6", "4C DF 7F FF", 132},
        {"movem.w (a0),d0-d1", "4C 90 00 03", 20},
        {"lea (a0),a1", "43 D0", 4},
        {"lea 4(a0,d0.w),a1", "43 F0 00 04", 12},
        {"lea $12345678,a0", "41 F9 12 34 56 78", 12},
        {"pea 4(pc,d0.w)", "48 7B 00 04", 20},
        {"jmp (a0)", "4E D0", 8},
        {"jsr $12345678", "4E B9 12 34 56 78", 20},
        {"bra.s *+4", "60 02", 10},
        {"bsr.w *+4", "61 00 00 02", 18},
        {"beq.s *+4", "67 02", 10},
        {"dbf d0,*", "51 C8 FF FE", 10},
        {"rts", "4E 75", 16},
        {"abcd d0,d1", "C3 00", 6},
        {"sbcd -(a0),-(a1)", "83 08", 18},
        {"nbcd (a0)", "48 10", 12},
        {"addx.l d0,d1", "D3 80", 8},
        {"subx.w -(a0),-(a1)", "93 48", 18},
        {"cmpm.l (a0)+,(a1)+", "B3 88", 20},
        {"tst.l (a0)", "4A 90", 12},
        {"cmpi.w #1,d0", "0C 40 00 01", 8},
        {"cmpi.l #1,d0", "0C 80 00 00 00 01", 14},
        {"cmpi.l #1,(a0)", "0C 90 00 00 00 01", 20},
        {"cmp.w (a0),d1", "B2 50", 8},
        {"cmpa.l d0,a0", "B1 C0", 6},
        {"eor.l d0,d1", "B1 81", 8},
        {"eor.l d0,(a0)", "B1 90", 20},
        {"eori.l #1,(a0)", "0A 90 00 00 00 01", 28},
        {"eori.w #1,d0", "0A 40 00 01", 8},
        {"btst d0,d1", "01 01", 6},
        {"btst #3,(a0)", "08 10 00 03", 12},
        {"btst d0,4(pc)", "01 3A 00 04", 12},
        {"lsl.w #3,d0", "E7 48", 12},
        {"lsl.l #3,d0", "E7 88", 14},
        {"lsr.w d1,d0", "E2 68", 6},
        {"asl.w (a0)", "E1 D0", 12},
        {"add.w (a0),d1", "D2 50", 8},
        {"add.b #1,d0", "D0 3C 00 01", 8},
        {"sub.w d0,-(a0)", "91 60", 14},
        {"and.w 4(a0),d0", "C0 68 00 04", 12},
        {"or.b d0,$1234.w", "81 38 12 34", 16},
        {"addi.b #1,(a0)", "06 10 00 01", 16},
        {"muls.w d0,d1", "C3 C0", 70},
        {"divu.w d0,d1", "82 C0", 140},
        {"clr.w d0", "42 40", 4},
        {"neg.b (a0)", "44 10", 12},
    };
    expect_listed_cycles(cases);
}

}  // namespace
}  // namespace asm_core
