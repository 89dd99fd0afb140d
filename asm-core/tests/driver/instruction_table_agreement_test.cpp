// The 680x0 instruction table against the lists the assembler still keeps
// of its own: each test proves that a list says what the table's rows and
// flags say, so that a reader can move onto the table without a change.

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "680x0/src/decode/instruction_form.hpp"
#include "680x0/src/fpu_predicates.hpp"
#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/isa/availability.hpp"
#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/isa/mnemonic_folding.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/tests/support/ascii_case.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

using m68k::InstructionClass;
using m68k::InstructionForm;
namespace form_flag = m68k::form_flag;
using testing_support::ascii_lower;
using testing_support::failure_text;

// The rows that own their spelling (the moves of SR and the like repeat
// MOVE's and are left to it).
std::vector<const InstructionForm*> agreement_rows() {
    std::vector<const InstructionForm*> rows;
    for (const InstructionForm& form : m68k::all_forms()) {
        if (!form.has(form_flag::shares_spelling)) rows.push_back(&form);
    }
    return rows;
}

// A row's spellings: its own and each fused one, with the letter.
struct AgreementSpelling {
    std::string text;
    char letter = 0;
};

std::vector<AgreementSpelling> agreement_spellings(const InstructionForm& form) {
    std::vector<AgreementSpelling> out{{std::string(form.spelling), 0}};
    constexpr std::array<char, 4> letters = {'B', 'W', 'L', 'S'};
    for (std::size_t bit = 0; bit < letters.size(); ++bit) {
        if (((form.fused >> bit) & 1u) != 0) {
            out.push_back({std::string(form.spelling) + letters[bit], letters[bit]});
        }
    }
    return out;
}

std::vector<std::string_view> agreement_flagged(form_flag::Bits flag) {
    std::vector<std::string_view> out;
    for (const InstructionForm* form : agreement_rows()) {
        if (form->has(flag)) out.push_back(form->spelling);
    }
    return out;
}

TEST(InstructionTableAgreement, TableKeysAreTheAssemblersMnemonicKeys) {
    // A reader holding the assembler's key of a word finds its row with it.
    for (const InstructionForm* form : agreement_rows()) {
        for (const AgreementSpelling& spelling : agreement_spellings(*form)) {
            SCOPED_TRACE(spelling.text);
            const std::string lower_text = ascii_lower(spelling.text);
            EXPECT_EQ(m68k::form_key(spelling.text), mnemonic_key(spelling.text));
            EXPECT_EQ(m68k::form_key(lower_text), upper_mnemonic_key(lower_text));
            const m68k::FoundForm found = m68k::find_form(upper_mnemonic_key(lower_text));
            EXPECT_EQ(found.form, form);
            EXPECT_EQ(found.fused_letter, spelling.letter);
        }
    }
    // No key for an empty word, one past eight bytes, or one holding a NUL.
    for (std::string_view word : {std::string_view(), std::string_view("TOOLONGWORD"),
                                  std::string_view("a\0b", 3)}) {
        EXPECT_EQ(m68k::form_key(word), 0u);
        EXPECT_EQ(upper_mnemonic_key(word), 0u);
    }
}

TEST(InstructionTableAgreement, KeywordListsAreTheFlaggedRows) {
    const std::span<const std::string_view> mnemonics = instruction_mnemonic_table();
    EXPECT_EQ(std::vector<std::string_view>(mnemonics.begin(), mnemonics.end()),
              agreement_flagged(form_flag::keyword));
    const std::span<const std::string_view> branches = branch_word_table();
    EXPECT_EQ(std::vector<std::string_view>(branches.begin(), branches.end()),
              agreement_flagged(form_flag::branch_word));
    for (const InstructionForm* form : agreement_rows()) {
        SCOPED_TRACE(std::string(form->spelling));
        // The extended words are the operandless ones and those whose
        // operand is optional (TRAPcc, FTRAPcc).
        const bool extended = form->has(form_flag::operandless) ||
                              (form->min_operands == 0 && form->max_operands > 0);
        EXPECT_EQ(is_extended_mnemonic(form->spelling), extended);
        EXPECT_EQ(is_instruction_mnemonic(form->spelling),
                  form->has(form_flag::keyword) || extended);
        EXPECT_EQ(is_rare_operandless(form->spelling, false),
                  form->has(form_flag::rare_operandless));
        EXPECT_FALSE(is_rare_operandless(form->spelling, true));
    }
}

TEST(InstructionTableAgreement, EverySpellingClassifiesAsItsRow) {
    std::set<std::string> no_class;  // outside the F words
    for (const InstructionForm* form : agreement_rows()) {
        const bool has_class =
            !form->has(form_flag::classless) && !form->has(form_flag::unclassified);
        for (const AgreementSpelling& spelling : agreement_spellings(*form)) {
            SCOPED_TRACE(spelling.text);
            const std::optional<InstructionClass> expected =
                has_class ? std::optional(form->value) : std::nullopt;
            EXPECT_EQ(classify_mnemonic(spelling.text, std::nullopt), expected);
            EXPECT_EQ(classify_mnemonic(ascii_lower(spelling.text), std::nullopt), expected);
            if (!expected && !spelling.text.starts_with('F'))
                no_class.insert(spelling.text);
        }
        // A size letter the row does not take makes no spelling, unless
        // another row owns the text.
        for (char letter : {'B', 'W', 'L', 'S'}) {
            const std::string text = std::string(form->spelling) + letter;
            const m68k::FoundForm found = m68k::find_form(m68k::form_key(text));
            if (found.form != nullptr) continue;
            SCOPED_TRACE(text);
            EXPECT_EQ(classify_mnemonic(text, std::nullopt), std::nullopt);
        }
    }
    // The spellings without a class, but for the F words (the FPU's and
    // FLINE): the line-A and line-F words, MULSL and MULUL, and the words
    // no class describes.
    EXPECT_EQ(no_class, (std::set<std::string>{"ALINE", "BGND", "DIV", "DIVL", "LINEA", "LINEF",
                                               "LINE_A", "LINE_F", "LPSTOP", "MUL", "MULSL",
                                               "MULUL", "PRESTORE", "PSAVE", "VSYNC"}));

    // The word multiplies and divides written long are the long class.
    for (std::string_view text : {"MULU", "MULS", "DIVU", "DIVS"}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(classify_mnemonic(text, m68k::OpSize::Long), InstructionClass::MulDivLong);
        EXPECT_NE(classify_mnemonic(text, m68k::OpSize::Word), InstructionClass::MulDivLong);
    }
}

TEST(InstructionTableAgreement, ConditionSpellingsGiveTheirRowsCondition) {
    // The conditions each class's spellings give, one bit per condition.
    std::map<InstructionClass, std::uint16_t> reached;
    for (const InstructionForm* form : agreement_rows()) {
        const InstructionClass value = form->value;
        if (form->has(form_flag::classless) ||
            (value != InstructionClass::Bcc && value != InstructionClass::Dbcc &&
             value != InstructionClass::Scc && value != InstructionClass::Trapcc)) {
            continue;
        }
        const std::optional<std::uint8_t> expected =
            form->has(form_flag::no_condition_code)
                ? std::nullopt
                : std::optional(static_cast<std::uint8_t>((form->opcode >> 8) & 15u));
        for (const AgreementSpelling& spelling : agreement_spellings(*form)) {
            SCOPED_TRACE(spelling.text);
            const std::optional<std::uint8_t> code = branch_condition_code(spelling.text);
            EXPECT_EQ(code, expected);
            if (code)
                reached[value] |= static_cast<std::uint16_t>(1u << *code);
        }
    }
    // Every one of the sixteen conditions is written in each class that
    // the lookup serves; TRAPcc's spellings are left to their own lookup.
    EXPECT_EQ(reached,
              (std::map<InstructionClass, std::uint16_t>{{InstructionClass::Bcc, 0xFFFF},
                                                         {InstructionClass::Dbcc, 0xFFFF},
                                                         {InstructionClass::Scc, 0xFFFF}}));
}

TEST(InstructionTableAgreement, SuffixedSpellingsFoldToTheirRows) {
    for (const InstructionForm* form : agreement_rows()) {
        for (const AgreementSpelling& spelling : agreement_spellings(*form)) {
            SCOPED_TRACE(spelling.text);
            const std::optional<FoldedMnemonic> folded = fold_suffixed_mnemonic(spelling.text);
            if (spelling.letter != 0) {
                ASSERT_TRUE(folded.has_value());
                EXPECT_EQ(folded->base, form->spelling);
                EXPECT_EQ(folded->size, m68k::fused_letter_size(*form, spelling.letter));
                EXPECT_EQ(fold_suffixed_key(mnemonic_key(spelling.text)), folded);
            } else if (!form->alias_of.empty()) {
                const m68k::AliasTarget target = m68k::alias_target(*form);
                ASSERT_NE(target.form, nullptr);
                ASSERT_TRUE(folded.has_value());
                EXPECT_EQ(folded->base, target.form->spelling);
                EXPECT_EQ(folded->size, target.size);
            } else {
                EXPECT_EQ(folded, std::nullopt);
            }
        }
    }
}

TEST(InstructionTableAgreement, GnuSyntaxFusesTheRowsLetters) {
    // GNU syntax writes a size letter onto the stem; like GNU as, it reads
    // DIVSL and DIVUL as DIVS.L and DIVU.L, and DIVSLL as DIVSL.L.
    constexpr std::string_view letters = "BWLSDXP";  // in OpSize order
    // The letters that fold on some row.
    std::string folded_letters;
    for (const InstructionForm* form : agreement_rows()) {
        if (form->spelling.size() + 1 < 3 || form->spelling.size() + 1 > 7) {
            EXPECT_EQ(form->gnu_fused, m68k::size_mask::none) << form->spelling;
            continue;
        }
        for (std::size_t bit = 0; bit < letters.size(); ++bit) {
            const std::string text = std::string(form->spelling) + letters[bit];
            SCOPED_TRACE(text);
            auto source = testing_support::parse_source(
                "\t" + ascii_lower(text) + "\n", {.dialect = Dialect::Gas});
            // A word that is no instruction (BSS is a directive) folds nothing.
            const InstructionFields* instruction =
                source->statements().size() == 1
                    ? testing_support::instruction_of(source->statements()[0])
                    : nullptr;
            const bool folded = instruction != nullptr &&
                                ascii_lower(instruction->mnemonic) ==
                                    ascii_lower(form->spelling) &&
                                instruction->size() == static_cast<m68k::OpSize>(bit);
            EXPECT_EQ(folded, ((form->gnu_fused >> bit) & 1u) != 0);
            if (folded && folded_letters.find(letters[bit]) == std::string::npos) {
                folded_letters += letters[bit];
            }
        }
    }
    // Each of the seven letters is written fused onto some stem.
    std::ranges::sort(folded_letters);
    EXPECT_EQ(folded_letters, "BDLPSWX");
}

TEST(InstructionTableAgreement, FpuWordsAreTheFpuRows) {
    // The column-one words that name no FPU instruction (FBCC is no FPU
    // predicate) and take no count.
    const std::set<std::string_view> not_fpu = {"FBCC", "FBCS", "FBHI", "FBLS",
                                                "FBMI", "FBPL", "FEXP"};
    const std::set<std::string_view> operations(m68k::fpu_operation_names().begin(),
                                                m68k::fpu_operation_names().end());
    // The rows of the FPU's words, and those of its condition forms by prefix.
    std::set<std::string_view> fpu_rows;
    for (const InstructionForm* form : agreement_rows()) {
        if (!form->has(form_flag::classless) || !form->spelling.starts_with('F')) {
            continue;
        }
        SCOPED_TRACE(std::string(form->spelling));
        if (not_fpu.contains(form->spelling)) {
            EXPECT_FALSE(m68k::is_fpu_mnemonic(form->spelling));
            EXPECT_EQ(form->max_operands, 0);
            continue;
        }
        fpu_rows.insert(form->spelling);
        // FMOVECR is the one FPU word the encoder knows by its own name.
        EXPECT_EQ(m68k::is_fpu_mnemonic(form->spelling), form->spelling != "FMOVECR");
    }
    for (std::string_view name : operations) {
        EXPECT_TRUE(fpu_rows.contains(name)) << name;
    }
    // Every condition spelling has a row but FTRAPNGLE, longer than a key,
    // and the spellings of a family take the operands of its first.
    for (std::string_view prefix : {"FB", "FS", "FDB", "FTRAP"}) {
        const std::string first = std::string(prefix) + "F";
        const InstructionForm* family = m68k::find_form(m68k::form_key(first)).form;
        ASSERT_NE(family, nullptr) << first;
        for (std::uint8_t code = 0; code < 32; ++code) {
            const std::string name =
                std::string(prefix) + std::string(m68k::fpu_predicate_name(code));
            SCOPED_TRACE(name);
            ASSERT_TRUE(m68k::is_fpu_mnemonic(name));
            const InstructionForm* form = m68k::find_form(m68k::form_key(name)).form;
            if (name == "FTRAPNGLE") {
                EXPECT_EQ(form, nullptr);
                continue;
            }
            ASSERT_NE(form, nullptr);
            EXPECT_TRUE(fpu_rows.contains(form->spelling));
            EXPECT_EQ(form->min_operands, family->min_operands);
            EXPECT_EQ(form->max_operands, family->max_operands);
        }
    }
    EXPECT_EQ(fpu_rows.size(), operations.size() + 1 + 4 * 32 - 1);
}

TEST(InstructionTableAgreement, ClassAvailabilityIsTheRowsCpus) {
    for (const InstructionForm* form : agreement_rows()) {
        if (form->has(form_flag::classless)) continue;
        SCOPED_TRACE(std::string(form->spelling));
        const m68k::CpuSet cpus = m68k::form_cpus(*form);
        for (m68k::CpuKind cpu : m68k::all_cpu_kinds) {
            if (cpu == m68k::CpuKind::ColdFire) continue;  // checked by its own rules
            SCOPED_TRACE(std::string(m68k::cpu_kind_name(cpu)));
            EXPECT_EQ(class_available(cpu, form->spelling, form->value),
                      cpus.contains(static_cast<m68k::CpuSetBit>(cpu)));
        }
    }
}

TEST(InstructionTableAgreement, ColdFireRefusesTheClassesItsRowsLeaveOut) {
    // Every revision and unit present: what remains refused is the class.
    PassSettings settings;
    settings.cf_isa = ColdFireIsa::C;
    settings.cf_units = {1, 1, 1, 1};
    std::set<std::string_view> refused;
    for (const InstructionForm* form : agreement_rows()) {
        if (form->has(form_flag::classless) || form->has(form_flag::unclassified)) continue;
        SCOPED_TRACE(std::string(form->spelling));
        Diagnostics sink = default_diagnostics();
        InstructionStatement statement;
        statement.mnemonic = form->spelling;
        check_coldfire_restrictions(statement, settings, sink, "t.s");
        const bool reported = std::ranges::any_of(sink.records, [](const Diagnostic& record) {
            return record.message.find("is not available on ColdFire") != std::string::npos;
        });
        const bool on_coldfire = (m68k::form_cpus(*form).bits & m68k::cpu_sets::coldfire.bits) != 0;
        EXPECT_EQ(reported, !on_coldfire);
        if (reported)
            refused.insert(form->spelling);
    }
    // ColdFire has no BCD arithmetic, rotates, MOVEP, EXG, DBcc, RTR or the
    // 68020's compare-and-swap and bounds checks; it keeps MOVE and its own
    // words.
    for (std::string_view missing :
         {"ABCD", "CAS", "CHK2", "DBRA", "EXG", "MOVEP", "ROL", "RTR", "SBCD"}) {
        EXPECT_TRUE(refused.contains(missing)) << missing;
    }
    for (std::string_view kept : {"ADD", "HALT", "MOV3Q", "MOVE", "MVS", "SATS"}) {
        EXPECT_FALSE(refused.contains(kept)) << kept;
    }
}

TEST(InstructionTableAgreement, ColdFireSizesAreTheRows) {
    struct Size {
        m68k::OpSize size;
        m68k::SizeMask bit;
    };
    const Size sizes[] = {{m68k::OpSize::Byte, m68k::size_mask::b},
                          {m68k::OpSize::Word, m68k::size_mask::w},
                          {m68k::OpSize::Long, m68k::size_mask::l}};
    // The size rule reports in a category that is off by default.
    CategoryLevels levels;
    levels.levels.fill(category_warning);
    struct Isa {
        ColdFireIsa isa;
        std::string_view name;
    };
    const Isa isas[] = {{ColdFireIsa::A, "A"},
                        {ColdFireIsa::APlus, "A+"},
                        {ColdFireIsa::B, "B"},
                        {ColdFireIsa::C, "C"}};
    std::set<std::string> refused;  // "cmp.b A": CMP.B refused by ISA_A
    for (const auto& [isa, isa_name] : isas) {
        PassSettings settings;
        settings.cf_isa = isa;
        settings.cf_units = {1, 1, 1, 1};
        const bool isa_a = isa == ColdFireIsa::A || isa == ColdFireIsa::APlus;
        for (const InstructionForm* form : agreement_rows()) {
            for (const Size& size : sizes) {
                const std::string written = fmt::format("{}.{} {}", ascii_lower(form->spelling),
                                                        m68k::op_size_letter(size.size), isa_name);
                SCOPED_TRACE(written);
                Diagnostics sink = new_diagnostics(levels);
                InstructionStatement statement;
                statement.mnemonic = form->spelling;
                statement.size = size.size;
                check_coldfire_restrictions(statement, settings, sink, "t.s");
                const bool reported =
                    std::ranges::any_of(sink.records, [](const Diagnostic& record) {
                        return record.message.find("is not valid for") != std::string::npos;
                    });
                const bool allowed = (form->coldfire_sizes & size.bit) != 0 &&
                                     !(isa_a && form->has(form_flag::coldfire_a_long) &&
                                       size.size != m68k::OpSize::Long);
                EXPECT_EQ(reported, !allowed);
                if (reported)
                    refused.insert(written);
            }
        }
    }
    // ColdFire's arithmetic is long only; from ISA_B on, CMP also takes
    // bytes and words and CMPA words; MVS sign-extends a byte or a word only.
    for (const char* written :
         {"add.b A", "add.w C", "cmp.b A", "cmp.w A+", "cmpa.w A", "mvs.l C", "neg.w B"}) {
        EXPECT_TRUE(refused.contains(written)) << written;
    }
    for (const char* kept : {"cmp.b B", "cmp.w C", "cmpa.w B", "move.b A", "mvs.b A", "tst.b A"}) {
        EXPECT_FALSE(refused.contains(kept)) << kept;
    }
}

AssembleOptions agreement_options(m68k::CpuKind cpu) {
    AssembleOptions options = testing_support::raw_options();
    options.cpu = cpu;
    return options;
}

TEST(InstructionTableAgreement, EncodersWriteTheRowsWords) {
    // The fixed words, and the words of simple forms with their fields filled.
    struct Case {
        std::string_view line;
        std::string_view spelling;
        std::uint16_t fields;
        m68k::CpuKind cpu = m68k::CpuKind::M68000;
    };
    const Case cases[] = {
        {"nop", "NOP", 0},
        {"rts", "RTS", 0},
        {"rte", "RTE", 0},
        {"rtr", "RTR", 0},
        {"reset", "RESET", 0},
        {"trapv", "TRAPV", 0},
        {"illegal", "ILLEGAL", 0},
        {"halt", "HALT", 0, m68k::CpuKind::ColdFire},
        {"pulse", "PULSE", 0, m68k::CpuKind::ColdFire},
        {"tpf", "TPF", 0, m68k::CpuKind::ColdFire},
        {"stop #$2700", "STOP", 0},
        {"trap #13", "TRAP", 13},
        {"bkpt #5", "BKPT", 5, m68k::CpuKind::M68010},
        {"swap d3", "SWAP", 3},
        {"unlk a6", "UNLK", 6},
        {"ext.w d2", "EXT", 2},
        {"extb.l d2", "EXTB", 2, m68k::CpuKind::M68020},
        {"moveq #-1,d4", "MOVEQ", 0x08FF},
        {"pea (a1)", "PEA", 0x0011},
        {"jmp (a2)", "JMP", 0x0012},
        {"tas (a3)", "TAS", 0x0013},
        {"lea (a0),a1", "LEA", 0x0210},
        {"clr.w (a0)", "CLR", 0x0050},
        {"neg.l d1", "NEG", 0x0081},
        {"addq.w #1,(a0)", "ADDQ", 0x0250},
        {"cmpm.b (a1)+,(a2)+", "CMPM", 0x0401},
        {"abcd d1,d2", "ABCD", 0x0401},
        {"mulu (a0),d1", "MULU", 0x0210},
        {"seq d0", "SEQ", 0},
        {"dbra d1,*", "DBRA", 1},
        {"dbz d2,*", "DBZ", 2},
        {"shs d1", "SHS", 1},
        {"bitrev d1", "BITREV", 1, m68k::CpuKind::ColdFire},
        {"sats.l d1", "SATS", 1, m68k::CpuKind::ColdFire},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        const m68k::FoundForm found = m68k::find_form(m68k::form_key(c.spelling));
        ASSERT_NE(found.form, nullptr);
        // A class of one fixed word gives it (TPF's class has operand forms too).
        if (const auto fixed = m68k::fixed_word_of(found.form->value)) {
            EXPECT_EQ(*fixed, found.form->opcode);
            EXPECT_EQ(found.form->family, m68k::EncoderFamily::FixedWord);
        }
        const auto word = static_cast<std::uint16_t>(found.form->opcode | c.fields);
        const auto bytes = assemble_to_bytes_in_memory(fmt::format("\t{}\n", c.line), "t.s",
                                                       agreement_options(c.cpu));
        ASSERT_TRUE(bytes.has_value()) << failure_text(bytes.error());
        ASSERT_GE(bytes->size(), 2u);
        EXPECT_EQ((*bytes)[0], word >> 8);
        EXPECT_EQ((*bytes)[1], word & 0xFFu);
    }
}

// The CPUs that have a row.
std::vector<m68k::CpuKind> agreement_cpus(const InstructionForm& form) {
    const m68k::CpuSet cpus = m68k::form_cpus(form);
    std::vector<m68k::CpuKind> out;
    for (m68k::CpuKind cpu : m68k::all_cpu_kinds) {
        if (cpus.contains(static_cast<m68k::CpuSetBit>(cpu)))
            out.push_back(cpu);
    }
    return out;
}

TEST(InstructionTableAgreement, OperandlessRowsRefuseAnOperandAsFlagged) {
    // The words flagged to refuse a stray operand (HALT, PULSE, TPF) refuse
    // it; the other operandless words are written as they are and the
    // operand is not read. Every operandless row whose word the row gives
    // is tried on every CPU that has it.
    std::set<std::string_view> tried;
    for (const InstructionForm* form : agreement_rows()) {
        if (!form->has(form_flag::operandless) || form->family != m68k::EncoderFamily::FixedWord) {
            continue;
        }
        for (m68k::CpuKind cpu : agreement_cpus(*form)) {
            SCOPED_TRACE(fmt::format("{} on {}", form->spelling, m68k::cpu_kind_name(cpu)));
            const auto bytes = assemble_to_bytes_in_memory(
                fmt::format("\t{}\td0\n", ascii_lower(form->spelling)), "t.s",
                agreement_options(cpu));
            if (form->has(form_flag::refuses_operands)) {
                ASSERT_FALSE(bytes.has_value());
                EXPECT_NE(failure_text(bytes.error()).find("t.s:1:"), std::string::npos);
            } else {
                ASSERT_TRUE(bytes.has_value()) << failure_text(bytes.error());
                ASSERT_EQ(bytes->size(), 2u);
                EXPECT_EQ(((*bytes)[0] << 8) | (*bytes)[1], form->opcode);
            }
            tried.insert(form->spelling);
        }
    }
    // Both kinds are among them.
    EXPECT_TRUE(
        std::ranges::includes(tried, std::set<std::string_view>{"HALT", "NOP", "PULSE", "RTS"}));
}

TEST(InstructionTableAgreement, GnuSyntaxRefusesAnOperandOnAnOperandlessWord) {
    // GNU syntax has no comment field after the mnemonic: the word after it
    // is an operand, and the peer refuses it. Each line follows two bare
    // words, so that a settled encoding of the word cannot stand in for it.
    // The words are the operandless rows, on every CPU that has them, but
    // for those operandless only outside GNU syntax that take an operand
    // there without complaint (the peer knows neither BGND nor VSYNC).
    const std::string_view operands[] = {"d0", "#1", "foo", "(a0)"};
    std::set<std::string_view> tried;
    for (const InstructionForm* form : agreement_rows()) {
        if (!form->has(form_flag::operandless) ||
            (form->has(form_flag::rare_operandless) && !form->has(form_flag::refuses_operands))) {
            continue;
        }
        const std::string word = ascii_lower(form->spelling);
        for (m68k::CpuKind cpu : agreement_cpus(*form)) {
            AssembleOptions options = agreement_options(cpu);
            options.dialect = Dialect::Gas;
            options.fpu_kind = FpuKind::M68881;  // for FNOP
            for (std::string_view operand : operands) {
                SCOPED_TRACE(fmt::format("{} {} on {}", word, operand, m68k::cpu_kind_name(cpu)));
                const auto refused = assemble_to_bytes_in_memory(
                    fmt::format("\t{0}\n\t{0}\n\t{0}\t{1}\n", word, operand), "t.s", options);
                ASSERT_FALSE(refused.has_value());
                const bool at_the_operand =
                    std::ranges::any_of(refused.error().diagnostics, [](const Diagnostic& record) {
                        return record.file == "t.s" && record.line == 3 && record.col == 2 &&
                               record.message.find("takes no operand") != std::string::npos;
                    });
                EXPECT_TRUE(at_the_operand) << failure_text(refused.error());
            }
            // The bare word alone is written.
            SCOPED_TRACE(fmt::format("{} on {}", word, m68k::cpu_kind_name(cpu)));
            const auto bare =
                assemble_to_bytes_in_memory(fmt::format("\t{}\n", word), "t.s", options);
            ASSERT_TRUE(bare.has_value()) << failure_text(bare.error());
            tried.insert(form->spelling);
        }
    }
    // The 680x0's own words, ColdFire's, the FPU's and the MMU's are among them.
    EXPECT_TRUE(std::ranges::includes(
        tried, std::set<std::string_view>{"FNOP", "HALT", "NOP", "PFLUSHA", "PULSE", "RTS"}));
}

}  // namespace
}  // namespace asm_core
