/*
 * Checks how branches are encoded, from single decisions up to whole assemblies. The first tests
 * call the look-up of condition fields and the choice of a branch's form directly, with no source
 * text. The others assemble short sources in memory and compare the bytes, the diagnostics and the
 * list of branches left to the link, since a form chosen in one pass can change once the layout
 * settles. The tests walk tables of cases and name the current one in the trace, so a new case is
 * a new row.
 */
#include "asm-core/src/isa/branch_encoder.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"

namespace asm_core {
namespace {

// Every branch spelling with its condition field, and words that share
// letters with one but name no branch: the look-up must tell them apart by
// the whole key, not by a prefix or a probe that stops early.
TEST(BranchEncoder, ConditionFieldOfEveryBranchSpelling) {
    struct Case {
        std::string_view upper;
        std::optional<std::uint8_t> cc;
    };
    // Several spellings share a field: BCC and BHS are both 4, and BEQ, BZE, BSE, BZ and BS are
    // all 7. `BEQ ` with its trailing blank and the lower-case `bra` must miss, so callers have to
    // pass the word trimmed and in capitals.
    const Case cases[] = {
        {"BRA", 0},  {"BSR", 1},  {"BHI", 2},  {"BLS", 3},  {"BCC", 4},  {"BHS", 4},
        {"BCS", 5},  {"BLO", 5},  {"BNE", 6},  {"BNZ", 6},  {"BNS", 6},  {"BEQ", 7},
        {"BZE", 7},  {"BSE", 7},  {"BZ", 7},   {"BS", 7},   {"BVC", 8},  {"BVS", 9},
        {"BPL", 10}, {"BMI", 11}, {"BGE", 12}, {"BLT", 13}, {"BGT", 14}, {"BLE", 15},
        {"B", std::nullopt},     {"BT", std::nullopt},    {"BF", std::nullopt},
        {"BRAS", std::nullopt},  {"BEQW", std::nullopt},  {"BSET", std::nullopt},
        {"DBRA", std::nullopt},  {"BEQ ", std::nullopt},  {"bra", std::nullopt},
        {"BKPT", std::nullopt},  {"", std::nullopt},      {"BLEBLEBLE", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper);
        EXPECT_EQ(branch_cc_for_key(mnemonic_key(c.upper)), c.cc);
        // The look-up by text has no way to say "not a branch": it gives 0, which is also the
        // field of BRA. A caller that needs the difference has to use the look-up by key.
        EXPECT_EQ(branch_cc_for_mnemonic(c.upper), c.cc.value_or(0));
    }
    EXPECT_EQ(branch_cc_for_key(0), std::nullopt);
}

// The form rules in the order they apply: a written size before the size
// optimisations, a BSR's own cases before a written size, the layout's
// word-form record before the distance.
TEST(BranchEncoder, FormChoiceFollowsTheRulesInOrder) {
    using enum BranchShape;
    using enum BranchFormNote;
    // Both optimisations are on and everything else keeps its default. No displacement is set,
    // which is how a query says that the target is not known yet.
    const BranchFormQuery optimised = [] {
        BranchFormQuery query;
        query.short_opt = true;
        query.nop_opt = true;
        return query;
    }();
    // Takes the query by value and returns the changed copy, so a row cannot alter the base that
    // the other rows start from.
    auto with = [](BranchFormQuery query, auto change) {
        change(query);
        return query;
    };
    struct Case {
        const char* name;
        BranchFormQuery query;
        BranchFormChoice expected;
    };
    // The byte form reaches from -128 to 127, hence the rows at -129 and 128. It cannot hold 0, as
    // that byte announces a word displacement. A branch to the next instruction can become a NOP
    // instead, but a BSR cannot, since it pushes a return address. A four-byte BSR to the place
    // just after itself measures 2; from the short form the same target would be at 0, so a word
    // form once kept has to stay.
    const Case cases[] = {
        {"backward within the byte", with(optimised, [](auto& q) { q.displacement = -128; }),
         {Short, None, 0, 1, 1}},
        {"backward one past the byte", with(optimised, [](auto& q) { q.displacement = -129; }),
         {Word, None, 0, 1, 1}},
        {"forward within the byte, not shortened",
         with(optimised, [](auto& q) { q.displacement = 127; }), {Word, None, 1, 1, 1}},
        {"forward within the byte, forward branches short",
         with(optimised, [](auto& q) { q.displacement = 127; q.forward_short = true; }),
         {Short, None, 0, 1, 1}},
        {"forward past the byte, forward branches short",
         with(optimised, [](auto& q) { q.displacement = 128; q.forward_short = true; }),
         {Word, None, 0, 1, 1}},
        {"unknown target", optimised, {Word, None, 1, 1, 1}},
        {"unknown target, forward branches short",
         with(optimised, [](auto& q) { q.forward_short = true; }), {Short, None, 0, 1, 1}},
        {"to the next instruction", with(optimised, [](auto& q) { q.displacement = 0; }),
         {Nop, None, 0, 0, 0}},
        {"BSR to the next instruction",
         with(optimised, [](auto& q) { q.displacement = 0; q.bsr = true; }),
         {Word, None, 1, 1, 1}},
        {"to the next instruction without the NOP optimisation",
         with(optimised, [](auto& q) { q.displacement = 0; q.nop_opt = false; }),
         {Word, None, 1, 1, 1}},
        {"no short optimisation", with(optimised, [](auto& q) { q.displacement = -2; q.short_opt = false; }),
         {Word, None, 1, 1, 1}},
        {"word record in the final pass",
         with(optimised, [](auto& q) { q.displacement = -2; q.word_record = q.final_pass = true; }),
         {Word, None, 1, 1, 1}},
        {"word record in pass 1 (not a BSR)",
         with(optimised, [](auto& q) { q.displacement = -2; q.word_record = true; }),
         {Short, None, 0, 1, 1}},
        {"BSR over one word with its word record",
         with(optimised, [](auto& q) { q.displacement = 2; q.bsr = q.word_record = true; q.forward_short = true; }),
         {Word, None, 1, 1, 1}},
        {"BSR written short over one word, the word form kept, final pass",
         with(BranchFormQuery{}, [](auto& q) { q.displacement = 2; q.bsr = q.word_record = q.final_pass = true; q.written = BranchWritten::Short; }),
         {Word, BsrPromoted, 0, 1, 0}},
        {"BSR written short over one word, no word form kept",
         with(BranchFormQuery{}, [](auto& q) { q.displacement = 2; q.bsr = q.final_pass = true; q.written = BranchWritten::Short; }),
         {Short, None, 0, 1, 0}},
        {"BSR before its target, written short",
         with(optimised, [](auto& q) { q.displacement = 0; q.bsr = q.target_follows = true; q.written = BranchWritten::Short; }),
         {Word, BsrPromoted, 0, 1, 0}},
        {"written word size, within the byte",
         with(optimised, [](auto& q) { q.displacement = -4; q.written = BranchWritten::Word; }),
         {Word, None, 1, 1, 1}},
        {"written short, to the next instruction",
         with(optimised, [](auto& q) { q.displacement = 0; q.written = BranchWritten::Short; q.nop_opt = false; }),
         {Nop, None, 0, 0, 0}},
        {"written short, unknown target",
         with(BranchFormQuery{}, [](auto& q) { q.written = BranchWritten::Short; }),
         {Short, None, 0, 1, 0}},
        {"written short, out of reach",
         with(BranchFormQuery{}, [](auto& q) { q.displacement = 128; q.written = BranchWritten::Short; }),
         {Word, ShortPromoted, 0, 1, 0}},
        {"backward by -1 where $FF is the displacement",
         with(optimised, [](auto& q) { q.displacement = -1; }), {Short, None, 0, 1, 1}},
        {"backward by -1 where $FF announces a long displacement",
         with(optimised, [](auto& q) { q.displacement = -1; q.long_escape = true; }),
         {Word, None, 0, 1, 1}},
        {"backward by -2 where $FF announces a long displacement",
         with(optimised, [](auto& q) { q.displacement = -2; q.long_escape = true; }),
         {Short, None, 0, 1, 1}},
        {"written short, -1 where $FF is the displacement",
         with(BranchFormQuery{}, [](auto& q) { q.displacement = -1; q.written = BranchWritten::Short; }),
         {Short, None, 0, 1, 0}},
        {"written short, -1 where $FF announces a long displacement",
         with(BranchFormQuery{}, [](auto& q) { q.displacement = -1; q.written = BranchWritten::Short; q.long_escape = true; }),
         {Word, LongEscapePromoted, 0, 1, 0}},
        {"written short, +1 at the word form kept, where $FF announces a long displacement",
         with(BranchFormQuery{}, [](auto& q) { q.displacement = 1; q.written = BranchWritten::Short; q.long_escape = true; q.final_pass = true; q.word_record = true; }),
         {Word, LongEscapePromoted, 0, 1, 0}},
        {"written short, +1 with no word form kept",
         with(BranchFormQuery{}, [](auto& q) { q.displacement = 1; q.written = BranchWritten::Short; q.long_escape = true; q.final_pass = true; }),
         {Short, None, 0, 1, 0}},
        {"written short BSR, -1 where $FF announces a long displacement",
         with(BranchFormQuery{}, [](auto& q) { q.displacement = -1; q.bsr = true; q.written = BranchWritten::Short; q.long_escape = true; }),
         {Word, LongEscapePromoted, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BranchFormChoice got = choose_branch_form(c.query);
        // The fields are compared one by one, so a failure names the field that differs and not
        // just the row.
        EXPECT_EQ(got.shape, c.expected.shape);
        EXPECT_EQ(got.note, c.expected.note);
        EXPECT_EQ(got.floor, c.expected.floor);
        EXPECT_EQ(got.ceiling, c.expected.ceiling);
        EXPECT_EQ(got.requested, c.expected.requested);
    }
}

// A displacement of -1 is the byte $FF, which the 68020 and later and
// ColdFire read as the announcement of a 32-bit displacement: every road
// that writes a branch (the encoder, pass 1's road for labels, the final
// pass's writer of label branches, replayed expansions and repeats, and
// relaxation when the distance comes from the layout) takes the word form
// there, and keeps the short one on the 68000 and 68010.
TEST(BranchEncoder, DisplacementMinusOneTakesTheWordFormWhereFfAnnouncesALong) {
    using m68k::CpuKind;
    // For `l: bra l+1` the displacement counts from two bytes after the start of the branch, so
    // the target at 1 is 1-2 = -1. The word form writes it as $FFFF after $6000, the short form as
    // the low byte of $60FF. The last two bytes of each are the NOP that follows.
    const std::vector<std::uint8_t> word = {0x60, 0x00, 0xFF, 0xFF, 0x4E, 0x71};
    const std::vector<std::uint8_t> short_form = {0x60, 0xFF, 0x4E, 0x71};
    // Compared as a whole with the reported message, so a change to the assembler's wording has to
    // be made here too.
    const std::string promoted =
        "short branch (.S/.B) displacement -1 cannot be written on this CPU: a displacement "
        "byte of $FF announces a 32-bit displacement on the 68020 and later and on ColdFire "
        "\u2014 promoted to .W";
    struct Case {
        const char* what;
        std::string source;
        CpuKind cpu;
        std::vector<std::uint8_t> bytes;
        // Left empty, it demands that the source assembles without any diagnostic, not merely that
        // messages go unchecked.
        std::vector<std::string> messages = {};
        bool forward_short = false;
        bool relax = false;  // an object for linker relaxation, which holds the bytes
    };
    // In the rows where the layout grows, `a+5` is 5. With a short first branch the second one
    // counts from 4 and reads +1; with a word one it counts from 6 and reads -1. On the 68020 the
    // second branch then takes four bytes too, which puts `far` at 4+4+200 = 208 and the first
    // displacement at 206, or $CE. On the 68000 it stays at two bytes, and the first displacement
    // is 204, or $CC.
    const Case cases[] = {
        {"no size, 68000", "l:\tbra\tl+1\n\tnop\n", CpuKind::M68000, short_form},
        {"no size, 68010", "l:\tbra\tl+1\n\tnop\n", CpuKind::M68010, short_form},
        {"no size, 68020", "l:\tbra\tl+1\n\tnop\n", CpuKind::M68020, word},
        {"no size, 68060", "l:\tbra\tl+1\n\tnop\n", CpuKind::M68060, word},
        {"no size, ColdFire", "l:\tbra\tl+1\n\tnop\n", CpuKind::ColdFire, word},
        {"no size, 68020, linker relaxation", "l:\tbra\tl+1\n\tnop\n", CpuKind::M68020, word,
         {}, false, true},
        {"BSR and Bcc, 68030", "l:\tbsr\tl+1\nm:\tbeq\tm+1\n", CpuKind::M68030,
         {0x61, 0x00, 0xFF, 0xFF, 0x67, 0x00, 0xFF, 0xFF}},
        {"written short, 68000", "l:\tbra.s\tl+1\n\tnop\n", CpuKind::M68000, short_form},
        {"written short, 68020", "l:\tbra.s\tl+1\n\tnop\n", CpuKind::M68020, word,
         {promoted}},
        {"written short BSR, 68040", "l:\tbsr.b\tl+1\n\tnop\n", CpuKind::M68040,
         {0x61, 0x00, 0xFF, 0xFF, 0x4E, 0x71}, {promoted}},
        {"to a label of the section, 68020", "l:\nx\tequ\tl+1\n\tbra\tx\n\tnop\n",
         CpuKind::M68020, word},
        {"to a label of the section, 68000", "l:\nx\tequ\tl+1\n\tbra\tx\n\tnop\n",
         CpuKind::M68000, short_form},
        {"a JMP made a branch, 68020", "l:\nx\tequ\tl+1\n\tjmp\tx\n\tnop\n", CpuKind::M68020,
         word},
        {"repeated, 68020", "\trept\t3\n\tbra\t*+1\n\tendr\n", CpuKind::M68020,
         {0x60, 0x00, 0xFF, 0xFF, 0x60, 0x00, 0xFF, 0xFF, 0x60, 0x00, 0xFF, 0xFF}},
        {"expanded, 68020", "m\tmacro\n\tbra\t*+1\n\tendm\n\tm\n\tm\n", CpuKind::M68020,
         {0x60, 0x00, 0xFF, 0xFF, 0x60, 0x00, 0xFF, 0xFF}},
        // The second branch reads +1 while the first is short, and -1 once
        // the first has grown over the 200 bytes.
        {"-1 after the layout grew, 68020",
         "a:\tbra\tfar\n\tbra\ta+5\n\tds.b\t200\nfar:\tnop\n", CpuKind::M68020,
         {0x60, 0x00, 0x00, 0xCE, 0x60, 0x00, 0xFF, 0xFF}, {}, true},
        // A target one byte before the next statement is -1 away from the
        // short form and +1 from the word form: the word form stays, with
        // the branch to the next statement free to become a NOP.
        {"forward to the byte before the next statement, 68020", "\tbra\tx-1\nx:\tnop\n",
         CpuKind::M68020, {0x60, 0x00, 0x00, 0x01, 0x4E, 0x71}, {}, true},
        {"forward to an equate of the place after it less 1, 68020",
         "\tbne\tt\nt\tequ\t*-1\n\tnop\n", CpuKind::M68020,
         {0x66, 0x00, 0x00, 0x01, 0x4E, 0x71}, {}, true},
        {"a JMP forward to the byte before the next statement, ColdFire",
         "\tjmp\tx-1\nx:\tnop\n", CpuKind::ColdFire, {0x60, 0x00, 0x00, 0x01, 0x4E, 0x71}, {},
         true},
        {"written short, forward to the byte before the next statement, 68020",
         "\tbra.s\tx-1\nx:\tnop\n", CpuKind::M68020, {0x60, 0x00, 0x00, 0x01, 0x4E, 0x71},
         {promoted}, true},
        {"forward to the byte before the next statement, 68000", "\tbra\tx-1\nx:\tnop\n",
         CpuKind::M68000, {0x60, 0xFF, 0x4E, 0x71}, {}, true},
        {"-1 after the layout grew, 68000",
         "a:\tbra\tfar\n\tbra\ta+5\n\tds.b\t200\nfar:\tnop\n", CpuKind::M68000,
         {0x60, 0x00, 0x00, 0xCC, 0x60, 0xFF}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AssembleOptions options = default_assemble_options();
        options.output_kind = output_kind_raw;
        options.cpu = c.cpu;
        options.opt_forward_branches = c.forward_short;
        options.relax = c.relax;
        // Linker relaxation is tested on an ELF object, so this replaces the raw output chosen
        // above.
        if (c.relax) {
            options.output_kind = output_kind_elf;
        }
        auto result = assemble_in_memory(c.source, "t.s", options);
        // The text is built only when the assertion fails, which is also the only time that
        // `result.error()` may be read.
        ASSERT_TRUE(result.has_value()) << [&] {
            std::string text;
            for (const Diagnostic& record : result.error().diagnostics) {
                text += record.message + "\n";
            }
            return text;
        }();
        if (c.relax) {
            // An ELF object has headers around its code, so the bytes are looked for anywhere in
            // the output. Raw output begins with the code and is compared from its first byte.
            EXPECT_NE(std::search(result->bytes.begin(), result->bytes.end(), c.bytes.begin(),
                                  c.bytes.end()),
                      result->bytes.end());
        } else {
            // The size is checked first because the range built below would otherwise run past the
            // end. Bytes after the expected ones are not compared.
            ASSERT_GE(result->bytes.size(), c.bytes.size());
            EXPECT_EQ(std::vector<std::uint8_t>(result->bytes.begin(),
                                                result->bytes.begin() + c.bytes.size()),
                      c.bytes);
        }
        std::vector<std::string> messages;
        for (const Diagnostic& record : result->diagnostics) {
            messages.push_back(record.message);
            // Holds for the whole table because the rows that expect a message have their branch
            // on the first source line.
            EXPECT_EQ(record.line, 1u);
        }
        EXPECT_EQ(messages, c.messages);
    }
}

// An object tells the link which of its fields are branch displacements
// the link writes (a target in another section, or imported), with the
// line of each: only the link can check them, and by their bytes it cannot
// tell a branch's displacement byte from a (d8,PC,Xn) extension's.
TEST(BranchEncoder, BranchesTheLinkWritesAreDeclaredToIt) {
    struct Declared {
        std::string section;
        // Where the displacement field lies, not the opcode. A `bra.s` at 0 has its byte at 1, the
        // `bsr` at 2 has its word at 4, and the `beq.w` at 6 has its word at 8.
        std::uint32_t offset;
        std::uint8_t width;
        bool long_escape;
        std::uint32_t line;

        // Lets the two vectors be compared as a whole, which also checks the order and the number
        // of the entries.
        bool operator==(const Declared&) const = default;
    };
    struct Case {
        const char* what;
        m68k::CpuKind cpu;
        std::string source;
        std::vector<Declared> declared;
        std::optional<Dialect> dialect = std::nullopt;  // none: the default options' one
    };
    using m68k::CpuKind;
    const Case cases[] = {
        {"short, word and imported", CpuKind::M68000,
         "\txref\text\n\tbra.s\ty\n\tbsr\text\n\tbeq.w\ty\n\tdata\ny:\tdc.w\t1\n",
         {{".text", 1, 1, false, 2}, {".text", 4, 2, false, 3}, {".text", 8, 2, false, 4}}},
        {"68020: the long escape, and no long form", CpuKind::M68020,
         "\tbra.s\ty\n\tbra.l\ty\n\tdata\ny:\tdc.w\t1\n", {{".text", 1, 1, true, 1}}},
        {"from data and a named section", CpuKind::M68000,
         "\t.data\n\tbra.s\tz\n\t.section\t.code2,\"ax\"\n\tnop\n\tbne.s\tz\n\t.text\nz:\tnop\n",
         {{".data", 1, 1, false, 2}, {".code2", 3, 1, false, 5}}, Dialect::Gas},
        {"from a macro call, and a REPT in it: at the call", CpuKind::M68000,
         "m\tmacro\n\trept\t2\n\tbra.s\ty\n\tendr\n\tendm\n\tnop\n\tm\n\tdata\ny:\tdc.w\t1\n",
         {{".text", 3, 1, false, 7}, {".text", 5, 1, false, 7}}},
        {"not a branch, or within the section", CpuKind::M68000,
         "\tlea\ty(pc,d0.w),a0\n\tbra.s\tx\nx:\tbra\tx\n\tdata\ny:\tdc.w\t1\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AssembleOptions options = default_assemble_options();
        options.cpu = c.cpu;
        if (c.dialect) {
            options.dialect = *c.dialect;
        }
        auto result = assemble_in_memory(c.source, "t.s", options);
        ASSERT_TRUE(result.has_value());
        std::vector<Declared> declared;
        for (const LinkedBranch& branch : result->linked_branches) {
            declared.push_back({branch.section, branch.offset, branch.width, branch.long_escape,
                                branch.statement.line});
            // The file name is the same for all rows, so it is checked here instead of being
            // carried in `Declared`.
            EXPECT_EQ(branch.statement.file, "t.s");
        }
        EXPECT_EQ(declared, c.declared);
    }
}

// Pass 1 measures a short branch before the branches around it have their
// sizes: a JMP it cannot yet make a branch counts six bytes, a forward
// branch taken short may grow. Its figure is not the one the final pass
// writes by, so the promotion to the word form is reported once, by the
// final pass, with the final displacement, and not at all where the final
// distance fits.
TEST(BranchEncoder, ShortBranchOutOfRangeIsReportedOnceWithTheFinalDisplacement) {
    // Puts the running number into each copy of the line, so `far{}` gives far0, far1 and so on,
    // and each branch gets a label of its own. `fmt::runtime` is needed because the format is not
    // a constant known at compile time.
    const auto repeat = [](std::string_view line, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += fmt::format(fmt::runtime(line), i);
        }
        return out;
    };
    struct Promotion {
        int displacement;
        std::uint32_t line;
    };
    struct Case {
        const char* what;
        std::string source;
        bool forward_short;
        std::vector<Promotion> promotions;
        std::vector<std::uint8_t> branch;  // the bytes of the short branch
        std::uint32_t at;                  // where they lie
    };
    const std::string grown = "target:\tnop\n" + repeat("\tbra\tfar{}\n", 40) +
                              "\tds.b\t100\n\tbra.s\ttarget\n\tds.b\t200\n" +
                              repeat("far{}:\n", 40) + "\tnop\n";
    // As word branches the thirty jumps take 120 bytes, not 180. The short branch lies at 122 and
    // counts from 124, so it reads -124, or $84, and no message may appear.
    const std::string jumps = "target:\tnop\n" + repeat("\tjmp\tnext{}\n", 30) +
                              "\tbra.s\ttarget\n" + repeat("next{}:\n", 30) + "\tnop\n";
    // The same jumps with 100 bytes more: the branch lies at 222 and counts from 224. -224 is out
    // of range even after the jumps have shrunk, so one message is due.
    const std::string beq_jumps = "target:\tnop\n" + repeat("\tjmp\tnext{}\n", 30) +
                                  "\tds.b\t100\n\tbeq.s\ttarget\n" +
                                  repeat("next{}:\n", 30) + "\tnop\n";
    const Case cases[] = {
        // Pass 1 measured -184 with the forty branches short; they grew.
        {"earlier branches grew", grown, true, {{-264, 43}}, {0x60, 0x00, 0xFE, 0xF8},
         2 + 40 * 4 + 100},
        // Pass 1 measured -184 over thirty absolute JMPs; they became word
        // branches and -124 fits.
        {"earlier jumps shrank into range", jumps, false, {}, {0x60, 0x84}, 2 + 30 * 4},
        {"earlier jumps shrank, still out of range", beq_jumps, false, {{-224, 33}},
         {0x67, 0x00, 0xFF, 0x20}, 2 + 30 * 4 + 100},
        {"repeated", "target:\tnop\n\tds.b\t200\n\trept\t2\n\tbra.s\ttarget\n\tendr\n",
         false, {{-204, 4}, {-208, 4}}, {0x60, 0x00, 0xFF, 0x34}, 202},
        {"expanded",
         "m\tmacro\n\tbra.s\ttarget\n\tendm\ntarget:\tnop\n\tds.b\t200\n\tm\n\tm\n", false,
         {{-204, 6}, {-208, 7}}, {0x60, 0x00, 0xFF, 0x30}, 206},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AssembleOptions options = default_assemble_options();
        // Raw output has nothing in front of the code, so `at` can be used directly as an index
        // into the bytes.
        options.output_kind = output_kind_raw;
        options.opt_forward_branches = c.forward_short;
        auto result = assemble_in_memory(c.source, "t.s", options);
        ASSERT_TRUE(result.has_value());
        ASSERT_GE(result->bytes.size(), c.at + c.branch.size());
        EXPECT_EQ(std::vector<std::uint8_t>(result->bytes.begin() + c.at,
                                            result->bytes.begin() + c.at + c.branch.size()),
                  c.branch);
        // The exact count is the point of the test: a further message from pass 1, with its early
        // figure, would fail here. It also keeps the index in the loop below within the
        // diagnostics.
        ASSERT_EQ(result->diagnostics.size(), c.promotions.size());
        for (std::size_t i = 0; i < c.promotions.size(); ++i) {
            const Diagnostic& record = result->diagnostics[i];
            // The message's head, which carries the figure.
            const std::string head = fmt::format(
                "short branch (.S/.B) displacement {} is out of range (-128..=127) \u2014 "
                "promoted to .W",
                c.promotions[i].displacement);
            // Only the start of the message is compared, so text that follows the figure and the
            // promotion may vary.
            EXPECT_EQ(record.message.substr(0, head.size()), head);
            EXPECT_EQ(record.line, c.promotions[i].line);
        }
    }
}

} // namespace
} // namespace asm_core
