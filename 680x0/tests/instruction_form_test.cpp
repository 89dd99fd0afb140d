/*
 * Checks the table of instruction forms, the rows an assembler spelling is looked up in, against
 * the decoder and the class table. Several tests walk all rows and so cover a new row without
 * being edited, while short hand-written lists pin the exceptions. A spelling goes through
 * form_key to find_form, which returns a row and the size letter fused to the text, if there was
 * one; a row in turn gives an opcode, a field layout and a CPU set. From these the first test
 * builds a word and expects the decoder to return the class of the row.
 */
#include "680x0/src/decode/instruction_form.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "680x0/src/decode/classify_opcode.hpp"

namespace m68k {
namespace {

// A letter of 0 stands for no fused letter and gives the plain spelling.
std::string form_test_spelling(const InstructionForm& form, char letter) {
    std::string text(form.spelling);
    if (letter != 0) text += letter;
    return text;
}

// Lowers ASCII letters only and leaves dots and digits alone; the lookups use it to show that a
// key does not depend on case.
std::string form_test_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A legal filling of a layout's open fields: register 1 or data 1 in 11-9,
// word size, (A0) as the effective address.
std::uint16_t form_test_fields(FieldLayout layout) {
    // Each value sets only bits the layout leaves open, so it can be ORed into the opcode. For
    // Size6Ea, 0x0050 is size 01 in bits 7-6 and mode 2, register 0 below it. MoveEaEa gives
    // 0x3090, a word move from (A0) to (A0), with the size in bits 13-12.
    switch (layout) {
    case FieldLayout::Low12: return 0x0123;
    case FieldLayout::Ea6: return 0x0010;
    case FieldLayout::Size6Ea: return 0x0050;
    case FieldLayout::Size9Ea:
    case FieldLayout::Reg9Ea: return 0x0210;
    case FieldLayout::Quick9Size6Ea: return 0x0250;
    case FieldLayout::Reg9Data8:
    case FieldLayout::RegPair: return 0x0201;
    case FieldLayout::Shift: return 0x0200;
    case FieldLayout::Disp8: return 0x0002;
    case FieldLayout::MoveEaEa: return 0x3090;
    case FieldLayout::CacheReg: return 0x0040;
    // Layouts not listed keep their open bits at zero. ByHand lands here too, but the loop over
    // the rows skips those before it asks for a filling.
    default: return 0;
    }
}

// The first CPU of the set: a 680x0 if it holds one, else ColdFire.
CpuKind form_test_cpu(CpuSet set) {
    for (CpuKind kind : all_cpu_kinds) {
        // The cast needs the 680x0 kinds to be numbered like their bits in the set. ColdFire is
        // left out because one kind stands for four bits there, so no single bit matches it.
        if (kind != CpuKind::ColdFire && set.contains(static_cast<CpuSetBit>(kind))) return kind;
    }
    return CpuKind::ColdFire;
}

TEST(InstructionForms, EveryOpcodeDecodesToItsRowsClass) {
    std::set<InstructionClass> by_hand;  // the classes of rows that give no word
    for (const InstructionForm& form : all_forms()) {
        if (form.has(form_flag::classless))
            continue;
        // Such a row has no single word to decode. Its class is noted instead and compared with an
        // exact list at the end, so a row that moves to this layout unnoticed makes the test fail.
        if (form.layout == FieldLayout::ByHand) {
            by_hand.insert(form.value);
            continue;
        }
        SCOPED_TRACE(std::string(form.spelling));
        const auto word = static_cast<std::uint16_t>(form.opcode | form_test_fields(form.layout));
        const CpuKind cpu = form_test_cpu(form_cpus(form));
        const InstructionClass decoded = classify_opcode_for(word, cpu);
        // The flag is checked in both directions: a flagged row whose word does decode to its own
        // class fails as well, which keeps stale flags out of the table.
        if (form.has(form_flag::decoded_otherwise)) {
            EXPECT_NE(decoded, form.value) << std::hex << word;
        } else {
            EXPECT_EQ(decoded, form.value) << std::hex << word << " on " << cpu_kind_name(cpu);
        }
    }
    // The rows flagged otherwise, and what their words decode as.
    struct Otherwise {
        std::string_view spelling;
        InstructionClass decoded;
    };
    // BT and BF are conditions 0 and 1 of the branch group, whose words belong to BRA and BSR.
    // CALLM and RTM have rows, but the decoder returns Illegal even on the CPU their set names.
    const Otherwise otherwise[] = {{"BT", InstructionClass::Bra},
                                   {"BF", InstructionClass::Bsr},
                                   {"CALLM", InstructionClass::Illegal},
                                   {"RTM", InstructionClass::Illegal}};
    std::size_t flagged = 0;
    for (const InstructionForm& form : all_forms()) {
        flagged += form.has(form_flag::decoded_otherwise) ? 1 : 0;
    }
    // With the count equal, the lookups below account for every flagged row, so a fifth one cannot
    // appear without an entry here.
    EXPECT_EQ(flagged, std::size(otherwise));
    for (const Otherwise& c : otherwise) {
        SCOPED_TRACE(std::string(c.spelling));
        const InstructionForm* form = find_form(form_key(c.spelling)).form;
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->has(form_flag::decoded_otherwise));
        const auto word = static_cast<std::uint16_t>(form->opcode | form_test_fields(form->layout));
        EXPECT_EQ(classify_opcode_for(word, form_test_cpu(form_cpus(*form))), c.decoded);
    }
    // Every row with a class gives its word but for the MAC's, the MMU's
    // and the cache instructions', which hand code builds.
    using enum InstructionClass;
    EXPECT_EQ(by_hand,
              (std::set<InstructionClass>{CinvCpush, Maac, Mac, Movclr, Msac, PflushPtest, Pflushn,
                                          Pmmu030, Plpa, MoveAcc, MoveMacsr, MoveMask}));
}

TEST(InstructionForms, EverySpellingAndFusedSpellingIsFoundByItsKey) {
    std::set<std::uint64_t> keys;
    for (const InstructionForm& form : all_forms()) {
        if (form.has(form_flag::shares_spelling)) {
            // Found as the row that owns the spelling.
            const FoundForm owner = find_form(form_key(form.spelling));
            ASSERT_NE(owner.form, nullptr) << form.spelling;
            // The owner must not share in its turn, or the text would have no row that it is
            // really found as.
            EXPECT_FALSE(owner.form->has(form_flag::shares_spelling));
            continue;
        }
        for (char letter : {'\0', 'B', 'W', 'L', 'S'}) {
            const std::string text = form_test_spelling(form, letter);
            SCOPED_TRACE(text);
            const bool fused = letter != 0;
            // The fused mask holds B, W, L and S in bits 0 to 3. For the letter 0 this gives 3 as
            // well, but that is not used, since a plain spelling is expected whatever the mask
            // says.
            const unsigned bit = letter == 'B' ? 0u : letter == 'W' ? 1u : letter == 'L' ? 2u : 3u;
            const bool expected = !fused || ((form.fused >> bit) & 1u) != 0;
            const FoundForm found = find_form(form_key(form_test_lower(text)));
            if (!expected) {
                // Unless another row owns that text (BS is not B with S).
                if (found.form != nullptr) {
                    // The text may still be the plain spelling of another row, in which case no
                    // letter was split off.
                    EXPECT_EQ(found.fused_letter, 0);
                }
                continue;
            }
            // Compares addresses, so the lookup must return the row inside the table that
            // all_forms walks, not an equal copy.
            ASSERT_EQ(found.form, &form);
            EXPECT_EQ(found.fused_letter, letter);
            // The insertion fails if two accepted spellings give the same key, which would make
            // one of them unreachable.
            EXPECT_TRUE(keys.insert(form_key(text)).second);
        }
    }
    struct Miss {
        std::string_view text;
    };
    // A letter is split off only where the row allows it: BRAW is a miss although BRAL is found,
    // because BRA does not fuse W. Empty text and text with a stray tail find nothing either.
    const Miss misses[] = {{""}, {"N"}, {"NOPX"}, {"ADDXB"}, {"MOVEQUICK"}, {"FOO"}, {"BRAW"}};
    for (const Miss& miss : misses) {
        SCOPED_TRACE(std::string(miss.text));
        EXPECT_EQ(find_form(form_key(miss.text)).form, nullptr);
    }
}

TEST(InstructionForms, FusedLettersGiveTheirSizes) {
    struct Case {
        std::string_view text;
        std::string_view row;
        std::optional<OpSize> size;
    };
    // Only the last letter is taken off, so MOVEQL is MOVEQ with L and CMPAW is CMPA with W. On a
    // branch, S gives the size Single.
    const Case cases[] = {
        {"ADDL", "ADD", OpSize::Long},     {"addqw", "ADDQ", OpSize::Word},
        {"BCHGB", "BCHG", OpSize::Byte},   {"BEQS", "BEQ", OpSize::Single},
        {"BRAL", "BRA", OpSize::Long},     {"MOVEQL", "MOVEQ", OpSize::Long},
        {"LEAL", "LEA", OpSize::Long},     {"CMPAW", "CMPA", OpSize::Word},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const FoundForm found = find_form(form_key(c.text));
        ASSERT_NE(found.form, nullptr);
        EXPECT_EQ(found.form->spelling, c.row);
        EXPECT_EQ(fused_letter_size(*found.form, found.fused_letter), c.size);
    }
}

TEST(InstructionForms, FixedWordsAreTheOperandlessClassesWords) {
    struct Case {
        InstructionClass value;
        std::optional<std::uint16_t> word;
    };
    using enum InstructionClass;
    // A class has a fixed word only if the word is the whole instruction. STOP and RTD are
    // followed by an immediate, TRAP holds its number in the word, and TPF has several words, so
    // these give no value.
    const Case cases[] = {
        {Nop, 0x4E71},   {Rts, 0x4E75},  {Rte, 0x4E73},     {Rtr, 0x4E77},
        {Reset, 0x4E70}, {Trapv, 0x4E76}, {Illegal, 0x4AFC}, {Halt, 0x4AC8},
        {Pulse, 0x4ACC}, {Stop, {}},     {Trap, {}},        {Tpf, {}},
        {Move, {}},      {Rtd, {}},      {Bra, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(find_instruction_class(c.value)->name);
        EXPECT_EQ(fixed_word_of(c.value), c.word);
    }
    EXPECT_EQ(fixed_word_of(static_cast<InstructionClass>(200)), std::nullopt);
    // The block 4E70-4E77 by index, as the decoder reads it.
    const InstructionClass block[] = {Reset, Nop, Stop, Rte, Rtd, Rts, Trapv, Rtr};
    // The index is the low three bits of the word, so 4E75 is index 5, RTS. STOP and RTD are in
    // this block although they have no fixed word above, and an index past 7 gives Illegal.
    for (unsigned index = 0; index < std::size(block); ++index) {
        EXPECT_EQ(fixed_word_class_4e70(index), block[index]) << index;
    }
    EXPECT_EQ(fixed_word_class_4e70(8), Illegal);
    // Each fixed word decodes back to its class wherever the class exists.
    for (const InstructionClassInfo& info : instruction_class_table()) {
        const std::optional<std::uint16_t> word = fixed_word_of(info.value);
        if (!word) continue;
        for (CpuKind cpu : all_cpu_kinds) {
            if (!is_class_available(info.value, cpu)) continue;
            SCOPED_TRACE(std::string(info.name) + " on " + std::string(cpu_kind_name(cpu)));
            EXPECT_EQ(classify_opcode_for(*word, cpu), info.value);
        }
    }
}

TEST(InstructionForms, EveryClassHasRowsThatCarryItsMnemonics) {
    for (const InstructionClassInfo& info : instruction_class_table()) {
        SCOPED_TRACE(std::string(info.name));
        // The rows come as indexes into all_forms, not as forms, so each has to be looked up
        // there.
        const std::span<const std::uint16_t> rows = forms_of_class(info.value);
        ASSERT_FALSE(rows.empty());
        std::set<std::string_view> spellings;
        for (std::uint16_t row : rows) {
            const InstructionForm& form = all_forms()[row];
            EXPECT_EQ(form.value, info.value);
            EXPECT_FALSE(form.has(form_flag::classless));
            // A form has no CPU its class lacks.
            const CpuSet cpus = form_cpus(form);
            // Any bit left after masking is a CPU the form claims and its class does not have. A
            // narrower set is fine, as EXTB shows below, but an empty one is not.
            EXPECT_EQ(cpus.bits & ~info.cpus.bits, 0) << form.spelling;
            EXPECT_NE(cpus.bits, 0) << form.spelling;
            spellings.insert(form.spelling);
        }
        // What the disassembler prints is a row of the class (the long
        // multiplies and divides print the size, which the rows do not hold).
        for (std::string_view mnemonic : info.mnemonics) {
            if (mnemonic.find('.') != std::string_view::npos) continue;
            EXPECT_TRUE(spellings.contains(mnemonic)) << mnemonic;
        }
    }
    // EXTB keeps EXT's class with CPUs of its own.
    const InstructionForm* extb = find_form(form_key("EXTB")).form;
    ASSERT_NE(extb, nullptr);
    EXPECT_EQ(extb->value, InstructionClass::Ext);
    EXPECT_FALSE(form_cpus(*extb).contains(CpuSetBit::M68000));
    EXPECT_FALSE(form_cpus(*extb).contains(CpuSetBit::M68010));
    EXPECT_TRUE(form_cpus(*extb).contains(CpuSetBit::M68020));
    EXPECT_TRUE(form_cpus(*extb).contains(CpuSetBit::CfA));
}

TEST(InstructionForms, AliasesStandForTheirTargetsWithTheirSizes) {
    struct Case {
        std::string_view alias;
        std::string_view target;
        OpSize size;
    };
    // An alias names one row, not just an equal word: JHS stands for BHS rather than BCC. The size
    // comes from the alias, so a jump alias gives Single and MOVQ gives Long.
    const Case cases[] = {
        {"JBEQ", "BEQ", OpSize::Single}, {"JHS", "BHS", OpSize::Single},
        {"JRA", "BRA", OpSize::Single},  {"JBSR", "BSR", OpSize::Single},
        {"MOVQ", "MOVEQ", OpSize::Long}, {"MOVE.Q", "MOVEQ", OpSize::Long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alias));
        const InstructionForm* form = find_form(form_key(c.alias)).form;
        ASSERT_NE(form, nullptr);
        const AliasTarget target = alias_target(*form);
        ASSERT_NE(target.form, nullptr);
        EXPECT_EQ(target.form->spelling, c.target);
        EXPECT_EQ(target.size, c.size);
    }
    // Every alias resolves, and stands for a row of its own class.
    for (const InstructionForm& form : all_forms()) {
        if (form.alias_of.empty()) {
            EXPECT_FALSE(form.has(form_flag::jump_alias)) << form.spelling;
            continue;
        }
        SCOPED_TRACE(std::string(form.spelling));
        const AliasTarget target = alias_target(form);
        ASSERT_NE(target.form, nullptr);
        EXPECT_EQ(target.form->value, form.value);
        // With the same class and the same opcode, replacing an alias by its target cannot change
        // the word that is built.
        EXPECT_EQ(target.form->opcode, form.opcode);
    }
}

TEST(InstructionForms, FpuCommandWordsFindTheirOperationByOpmode) {
    // The command word's other fields do not change the operation; FSINCOS
    // owns the eight opmodes of its cosine register; an opmode of no row
    // (a gap, or the 68040's rounding forms) finds none.
    struct Case {
        std::uint16_t command;
        std::string_view spelling;  // empty: no row
    };
    // The low seven bits pick the operation: 0x55A2 and 0x0522 both leave 0x22, FADD, and 0x0137
    // leaves 0x37, the last of the FSINCOS opmodes 0x30 to 0x37.
    const Case cases[] = {
        {0x0000, "FMOVE"},   {0x5C00, "FMOVE"}, {0x0522, "FADD"}, {0x55A2, "FADD"},
        {0x168E, "FSIN"},    {0x443A, "FTST"},  {0x0038, "FCMP"}, {0x0030, "FSINCOS"},
        {0x0137, "FSINCOS"}, {0x0028, "FSUB"},  {0x0005, {}},     {0x0029, {}},
        {0x0039, {}},        {0x003F, {}},      {0x0040, {}},     {0x0062, {}},
        {0x007F, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const InstructionForm* form = fpu_operation_form(c.command);
        if (c.spelling.empty()) {
            // The message reads through the pointer, which is fine because it is evaluated only
            // when the check fails, and then the pointer is not null.
            EXPECT_EQ(form, nullptr) << form->spelling;
            continue;
        }
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->spelling, c.spelling);
    }
    // Every row with an opmode is found by its own command word.
    for (const InstructionForm& form : all_forms()) {
        if (has_fpu_opmode(form)) {
            // Comparing addresses also shows that no other row answers for the same opmode.
            EXPECT_EQ(fpu_operation_form(form.opcode), &form) << form.spelling;
        }
    }
}

}  // namespace
}  // namespace m68k
