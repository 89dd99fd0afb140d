/*
 * Checks how a PassState becomes an evaluation context, which CPUs an instruction or addressing
 * mode is accepted on, and how the directive helpers read counts, words and block text. The
 * context tests fill in the settings, pick a section and emit a word before they ask for a
 * context, because the program counter comes from the section state at that moment. The
 * availability and directive tests pass a Diagnostics sink to the code under test and compare the
 * records left in it. Small factories build statements and operands with fixed source positions,
 * so the offset in a message can be predicted. State and sinks are local to the tests, which
 * therefore do not depend on their order.
 */
#include "asm-core/src/passes/encode_context.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/isa/availability.hpp"
#include "asm-core/src/model/size_opt.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {
namespace {

using m68k::CpuKind;
using m68k::OpSize;

// Follows one context through its two stages. The base context gets only part of the flags;
// refreshing it adds the ELF, pc-relative relocation and Devpac truncation flags and the DOS date.
// The exact comparison of the base flags has to come before the refresh, which changes them.
TEST(EncodeContext, InstructionContextOfTheCurrentSection) {
    PassState state;
    state.settings.options.size_opt_flags = 0x1234;
    state.settings.options.cpu = CpuKind::M68030;
    state.settings.options.pic = 1;
    state.settings.options.opt_forward_branches = 1;
    state.settings.options.raw_image = 1;
    state.settings.options.elf_container = 1;
    state.settings.options.relax = 1;
    state.settings.options.dialect = Dialect::Devpac2;
    state.settings.options.dos_date = 0x5A21;
    state.model.sections.text.base = 0x100;
    emit_word(state.model.sections, 0);

    // The program counter is the section base plus what has been emitted: 0x100 and one word of 2
    // bytes give 0x102. The second argument marks the final pass.
    EvalContext base = make_instruction_context(state, true);
    EXPECT_EQ(base.pc, 0x102u);
    EXPECT_EQ(base.size_opt_flags, 0x1234u);
    EXPECT_EQ(base.section, 1);
    EXPECT_TRUE(base.final_pass());
    EXPECT_EQ(base.flags, eval_flags::pic | eval_flags::full_format |
                              eval_flags::forward_short_branches | eval_flags::no_abs_to_pcrel);
    EXPECT_EQ(base.pcrel_marks()[0], carried_word_default);
    EXPECT_EQ(base.pcrel_candidates()[1], carried_word_default);

    // The refresh returns the completed context and also updates its argument, so the base must be
    // a modifiable object, and code that still needs the earlier flags has to save them first.
    EvalContext context = refresh_encode_context(state, base);
    EXPECT_EQ(context.flags & eval_flags::elf_container, eval_flags::elf_container);
    EXPECT_EQ(context.flags & eval_flags::pcrel_relocs, eval_flags::pcrel_relocs);
    EXPECT_EQ(context.flags & eval_flags::devpac_truncation, eval_flags::devpac_truncation);
    EXPECT_EQ(context.dos_date, 0x5A21);
    EXPECT_EQ(base.flags, context.flags) << "written back into the base";
    EXPECT_EQ(context.use_value_overrides, 0);
}

// The context an instruction is encoded with, built in one step, equals the
// base context completed: over dialects, options, sections and both passes.
TEST(EncodeContext, OneStepContextEqualsTheCompletedBase) {
    struct Case {
        Dialect dialect;
        CpuKind cpu;
        std::uint8_t pic;
        std::uint8_t forward;
        std::uint8_t raw_reloc_table;
        std::uint8_t elf;
        bool named;
    };
    // The rows vary dialect, CPU and options together instead of trying every combination, and
    // each row runs for both passes. A new context field that depends on a setting is covered only
    // if the rows vary that setting and the comparisons below include the field.
    const Case cases[] = {
        {Dialect::Devpac2, CpuKind::M68000, 0, 0, 0, 0, false},
        {Dialect::Devpac1, CpuKind::M68030, 1, 1, 1, 1, true},
        {Dialect::Madmac, CpuKind::M68000, 0, 1, 1, 0, false},
        {Dialect::Rmac, CpuKind::M68060, 1, 0, 0, 1, true},
        {Dialect::Gas, CpuKind::ColdFire, 0, 0, 1, 1, false},
        {Dialect::Vasm, CpuKind::M68020, 1, 1, 0, 0, true},
    };
    for (const Case& c : cases) {
        for (const bool final_pass : {false, true}) {
            SCOPED_TRACE(std::string(dialect_name(c.dialect)) + (final_pass ? " final" : " first"));
            // A fresh state for each round keeps emitted words and opened sections from carrying
            // over, so index 0 is again the first named section.
            PassState state;
            state.settings.options.dialect = c.dialect;
            state.settings.options.cpu = c.cpu;
            state.settings.options.pic = c.pic;
            state.settings.options.opt_forward_branches = c.forward;
            state.settings.options.raw_reloc_table = c.raw_reloc_table;
            state.settings.options.elf_container = c.elf;
            // Relaxation follows the ELF column and the raw image option follows the PIC column,
            // so both settings vary without columns of their own.
            state.settings.options.relax = c.elf;
            state.settings.options.raw_image = c.pic;
            state.settings.options.size_opt_flags = 0x0F0F;
            state.settings.options.dos_date = 0x1234;
            state.settings.options.dos_time = 0x4321;
            state.settings.eval_flags = 0x08;
            state.model.sections.offset_block =
                c.named ? std::optional<std::uint32_t>(0x40) : std::nullopt;
            if (c.named) {
                // A failed ASSERT leaves the whole test function, so the index set next is never
                // used without a section behind it.
                ASSERT_TRUE(open_named_section(state.model.sections, ".s", BuiltinSection::Text, 0,
                                               false, 6, 0)
                                .ok);
                state.model.sections.current_named = 0;
            }
            emit_word(state.model.sections, 0);

            EvalContext base = make_instruction_context(state, final_pass);
            // The two-step result is the reference. Both ways must read the same state, so nothing
            // may be emitted or switched between these calls, or the program counters could differ
            // for reasons unrelated to the flags.
            const EvalContext expected = refresh_encode_context(state, base);
            const EvalContext made = make_encode_context(state, final_pass);
            EXPECT_EQ(made.scope, expected.scope);
            // Comparing the data pointers asks for the same label storage, which is stricter than
            // equal contents: a context holding its own copy of the labels would fail.
            EXPECT_EQ(made.backward_labels.data(), expected.backward_labels.data());
            EXPECT_EQ(made.forward_labels.data(), expected.forward_labels.data());
            EXPECT_EQ(made.macros, expected.macros);
            EXPECT_EQ(made.file_sizes, expected.file_sizes);
            EXPECT_EQ(made.recorder, expected.recorder);
            EXPECT_EQ(made.symbols, expected.symbols);
            EXPECT_EQ(made.pc, expected.pc);
            EXPECT_EQ(made.size_opt_flags, expected.size_opt_flags);
            EXPECT_EQ(made.abscount, expected.abscount);
            EXPECT_EQ(made.carried_words, expected.carried_words);
            EXPECT_EQ(made.flags, expected.flags);
            EXPECT_EQ(made.section, expected.section);
            EXPECT_EQ(made.dos_date, expected.dos_date);
            EXPECT_EQ(made.dos_time, expected.dos_time);
            EXPECT_EQ(made.carried_byte, expected.carried_byte);
            EXPECT_EQ(made.use_value_overrides, expected.use_value_overrides);
            EXPECT_EQ(made.raw_reloc_mode, expected.raw_reloc_mode);
            EXPECT_EQ(made.abs_word_marks, expected.abs_word_marks);
        }
    }
}

// Named sections get the id index + 4, which keeps them apart from low ids such as 1 for text.
// Index 0 gives 4 and index 251 gives 255, the largest value a byte can hold, which is why 252
// sections are opened.
TEST(EncodeContext, NamedSectionIds) {
    PassState state;
    for (int i = 0; i < 252; ++i) {
        // The running number gives each section a different name, so index 251 refers to the last
        // one opened.
        ASSERT_TRUE(open_named_section(state.model.sections, ".s" + std::to_string(i),
                                       BuiltinSection::Text, 0, false, 6, 0)
                        .ok);
    }
    state.model.sections.current_named = 0;
    EXPECT_EQ(make_instruction_context(state, false).section, 4);
    state.model.sections.current_named = 251;
    EXPECT_EQ(make_instruction_context(state, false).section, 255);
}

// Calls set_target_cpu repeatedly on one state, so the order matters: each expectation about the
// FPU depends on what the earlier calls left behind.
TEST(EncodeContext, TargetCpuSelection) {
    PassState state;
    state.settings.options.fpu_kind = FpuKind::M68882;
    set_target_cpu(state, CpuKind::ColdFire);
    EXPECT_EQ(state.settings.options.cpu, CpuKind::ColdFire);
    // Choosing ColdFire also fills in its unit list, FPU and instruction set revision, none of
    // which the test sets beforehand.
    EXPECT_EQ(state.settings.options.cf_units, (std::array<std::uint8_t, 4>{1, 0, 1, 1}));
    EXPECT_EQ(state.settings.options.cf_fpu, 1);
    EXPECT_EQ(state.settings.options.cf_isa, ColdFireIsa::B);
    EXPECT_EQ(state.settings.options.fpu_kind, FpuKind::M68882) << "the FPU selection is kept";
    set_target_cpu(state, CpuKind::M68040);
    EXPECT_EQ(state.settings.options.fpu_kind, FpuKind::M68040);
    set_target_cpu(state, CpuKind::M68010);
    // The 68010 leaves the FPU selection alone, so the value set by the 68040 call survives. The
    // 68040 and 68060 instead replace it with their own kind.
    EXPECT_EQ(state.settings.options.fpu_kind, FpuKind::M68040);
    EXPECT_EQ(state.settings.options.cpu, CpuKind::M68010);

    // Madmac: the directive also ends an OFFSET block and returns to text.
    state.settings.dialect = Dialect::Madmac;
    // An open offset block and a current section other than text are set up first, so that the
    // call visibly has to undo both.
    state.model.sections.offset_block = 8;
    state.model.sections.current_builtin = BuiltinSection::Data;
    set_target_cpu(state, CpuKind::M68060);
    EXPECT_FALSE(state.model.sections.offset_block.has_value());
    EXPECT_EQ(state.model.sections.current_builtin, BuiltinSection::Text);
    EXPECT_EQ(state.settings.options.fpu_kind, FpuKind::M68060);
}

TEST(CpuAvailabilityText, Wordings) {
    using m68k::CpuSet;
    // Bit n of the set stands for one CPU, starting with the 68000 at bit 0. 0x3C has bits 2 to 5,
    // the 68020 up to the 68060, and an unbroken run ending at bit 5 reads as "or later".
    EXPECT_EQ(availability_text(CpuSet{0x3C}), "MC68020 or later");
    // Adding bits 6 to 9 does not change the wording, even though bit 9 (0x200) is ColdFire, which
    // gets a text of its own only when it stands alone.
    EXPECT_EQ(availability_text(CpuSet{0x3C | 0x3C0}), "MC68020 or later");
    EXPECT_EQ(availability_text(CpuSet{0x20}), "MC68060 or later");
    EXPECT_EQ(availability_text(CpuSet{0x03}), "one of MC68000/MC68010");
    // A set that stops before bit 5 is not open-ended: a single CPU reads as "only", and several
    // are listed after "one of".
    EXPECT_EQ(availability_text(CpuSet{0x08}), "MC68030 only");
    EXPECT_EQ(availability_text(CpuSet{0x18}), "one of MC68030/MC68040");
    EXPECT_EQ(availability_text(CpuSet{0x200}), "ColdFire only");
    EXPECT_EQ(cpu_availability_text(m68k::InstructionClass::Move), "MC68000 or later");
    EXPECT_TRUE(cpus_in_set(cpu_availability_entries(), CpuSet{0x200}, 0).empty());
    // 0x29 has bits 0, 3 and 5. The last argument is the lowest index to return, so starting at 1
    // drops bit 0 and leaves 3 and 5.
    EXPECT_EQ(cpus_in_set(cpu_availability_entries(), CpuSet{0x29}, 1),
              (std::vector<std::size_t>{3, 5}));
}

// Builds a statement without the parser, spanning positions 0 to 30. Messages about the mnemonic
// are therefore expected at offset 0, while those about an operand use the operand's own start.
// The size is always long, and callers that care about the span overwrite it.
Statement availability_statement(std::string_view mnemonic, std::vector<Operand> operands) {
    InstructionBody body;
    body.mnemonic = mnemonic;
    body.set_size(OpSize::Long);
    body.operands = std::move(operands);
    return Statement(make_body(std::move(body)), Label{}, 0, 30);
}

// The scale decides whether the mode is available: a factor of 4 is refused on the 68000, a factor
// of 1 is not. The start position is a parameter because it reappears in the expected message.
Operand availability_indexed(std::uint8_t scale, std::uint32_t start) {
    IndexedOperand payload;
    payload.disp = Expr::integer(4);
    payload.index.size = OpSize::Long;
    payload.index.scale = scale;
    return Operand::make(std::move(payload), {start, start + 12});
}

// Only the size hint varies. A long hint needs the 68020, a word hint does not, and the expected
// message carries offset 4 from the span given here.
Operand availability_d16(std::optional<OpSize> hint) {
    return Operand::displacement(0, hint, Expr::symbol("label"), {4, 18});
}

// Joins offset and text, as in "5 addressing mode ...", so that one vector comparison checks the
// number, order, position and wording of the messages.
std::vector<std::string> availability_messages(const Diagnostics& sink) {
    std::vector<std::string> texts;
    for (const Diagnostic& record : sink.records) {
        texts.push_back(std::to_string(record.start) + " " + record.message);
    }
    return texts;
}

TEST(InstructionAvailability, ClassesAndAddressingModes) {
    struct AvailabilityCase {
        std::string_view label;
        CpuKind cpu;
        std::string_view mnemonic;
        // A function rather than a ready list, so the operands are built afresh when the row runs
        // and can be moved into the statement.
        std::function<std::vector<Operand>()> operands;
        std::vector<std::string> messages;
    };
    // Pushes with moves because a braced initializer list would copy the operands.
    auto two = [](Operand a, Operand b) {
        std::vector<Operand> list;
        list.push_back(std::move(a));
        list.push_back(std::move(b));
        return list;
    };
    auto d1 = [] { return Operand::make(DataRegisterOperand{1}, {20, 22}); };
    const std::string mode_68000 = "addressing mode requires 68020 or later (target is M68000)";
    const AvailabilityCase cases[] = {
        {"scaled index on the 68000", CpuKind::M68000, "move",
         [&] { return two(availability_indexed(4, 5), d1()); }, {"5 " + mode_68000}},
        {"unscaled index on the 68000", CpuKind::M68000, "move",
         [&] { return two(availability_indexed(1, 5), d1()); }, {}},
        {"long base hint on the 68010", CpuKind::M68010, "lea",
         [&] { return two(availability_d16(OpSize::Long), d1()); },
         {"4 addressing mode requires 68020 or later (target is M68010)"}},
        {"long base hint on the 68020", CpuKind::M68020, "lea",
         [&] { return two(availability_d16(OpSize::Long), d1()); }, {}},
        {"word hint everywhere", CpuKind::M68000, "lea",
         [&] { return two(availability_d16(OpSize::Word), d1()); }, {}},
        {"ColdFire has checks of its own", CpuKind::ColdFire, "move",
         [&] { return two(availability_indexed(4, 5), d1()); }, {}},
        {"EXTB on the 68000", CpuKind::M68000, "extb", [] { return std::vector<Operand>{}; },
         {"0 'EXTB' requires MC68020 or later (target is M68000)"}},
        {"EXT on the 68000", CpuKind::M68000, "ext", [] { return std::vector<Operand>{}; }, {}},
        {"EXTB on the 68030", CpuKind::M68030, "extb", [] { return std::vector<Operand>{}; }, {}},
        {"BFINS on the 68010", CpuKind::M68010, "bfins", [] { return std::vector<Operand>{}; },
         {"0 'BFINS' requires MC68020 or later (target is M68010)"}},
        {"unknown mnemonic", CpuKind::M68000, "frob", [] { return std::vector<Operand>{}; }, {}},
    };
    for (const AvailabilityCase& c : cases) {
        SCOPED_TRACE(c.label);
        PassState state;
        state.settings.options.cpu = c.cpu;
        Diagnostics sink = default_diagnostics();
        Statement statement = availability_statement(c.mnemonic, c.operands());
        check_instruction_availability(state.settings.options.cpu, statement, std::nullopt, sink,
                                       "t.s");
        EXPECT_EQ(availability_messages(sink), c.messages);
        // Runs zero times for rows without messages; the vector comparison above is what proves
        // that those rows stay silent.
        for (const Diagnostic& record : sink.records) {
            EXPECT_EQ(record.category, WarningCategory::CpuAvailability);
        }
    }
}

TEST(DirectiveHelpers, RepeatCountsAndFallbacks) {
    Diagnostics sink = default_diagnostics();
    // The limit is 1048576 (2 to the power 20) and is itself accepted. A negative count becomes 0
    // silently, while one past the limit also becomes 0, not the limit, and leaves an error.
    EXPECT_EQ(clamp_rept_count(1048576, sink, "t.s", 0, 4), 1048576u);
    EXPECT_EQ(clamp_rept_count(-3, sink, "t.s", 0, 4), 0u);
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(clamp_rept_count(1048577, sink, "t.s", 0, 4), 0u);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, "REPT count too large");
    EXPECT_EQ(sink.records[0].category, WarningCategory::MacroError);

    PassState state;
    sink = default_diagnostics();
    Expr align = Expr::symbol("undefined", {7, 16});
    EvalContext pass1 = make_location_context(state, 0);
    // An undefined symbol yields the fallback of 2 in both passes. The first call, made with
    // reporting off, records nothing, which suits a symbol that may be defined further on.
    EXPECT_EQ(eval_const_or_fallback(pass1, align, 2, "CNOP align", false, sink, "t.s"), 2u);
    EXPECT_TRUE(sink.records.empty());
    EvalContext pass2 = make_location_context(state, 1);
    EXPECT_EQ(eval_const_or_fallback(pass2, align, 2, "CNOP align", true, sink, "t.s"), 2u);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, "CNOP align does not evaluate to a constant; using 2");
    // The position comes from the expression's own span, which starts at 7, not from a statement.
    EXPECT_EQ(sink.records[0].start, 7u);
    EXPECT_EQ(eval_const_or_fallback(pass2, Expr::integer(6), 2, "CNOP align", true, sink, "t.s"),
              6u);

    // A new sink for each group lets the checks below index records from 0.
    sink = default_diagnostics();
    // The result is optional, so an unusable count is distinct from a count of 0. An unknown value
    // is reported only when the flag is true, and an error value keeps its own message and
    // category instead of the general one.
    EXPECT_EQ(forward_rept_count(ExprValue::integer(3), true, sink, "t.s", 0, 4), 3);
    EXPECT_EQ(forward_rept_count(ExprValue::unknown(), false, sink, "t.s", 0, 4), std::nullopt);
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(forward_rept_count(ExprValue::unknown(), true, sink, "t.s", 0, 4), std::nullopt);
    EXPECT_EQ(forward_rept_count(ExprValue::error(division_by_zero_message), true, sink, "t.s", 0,
                                 4),
              std::nullopt);
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].message, "forward REPT count must resolve to an absolute integer");
    EXPECT_EQ(sink.records[0].category, WarningCategory::MacroError);
    EXPECT_EQ(sink.records[1].message, division_by_zero_message);
    EXPECT_EQ(sink.records[1].category, WarningCategory::ExprError);

    sink = default_diagnostics();
    Statement nop = availability_statement("nop", {});
    EXPECT_FALSE(require_operand_count(nop, 1, sink, "t.s"));
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, "instruction requires 1 operand(s)");
    EXPECT_TRUE(require_operand_count(nop, 0, sink, "t.s"));
}

TEST(DirectiveHelpers, NamesAndWords) {
    // Surrounding blanks, quotes, leading dots and letter case are ignored, but the rest must
    // match as a whole, so "bss2" is no section. "code" is another name for text.
    EXPECT_EQ(builtin_section_kind("  \".TEXT\" "), BuiltinSection::Text);
    EXPECT_EQ(builtin_section_kind("..DaTa"), BuiltinSection::Data);
    EXPECT_EQ(builtin_section_kind("bss2"), std::nullopt);
    EXPECT_EQ(builtin_section_kind("code"), BuiltinSection::Text);
    EXPECT_TRUE(match_special_directive_word("XDEF"));
    EXPECT_TRUE(match_special_directive_word("TxtLong"));
    EXPECT_FALSE(match_special_directive_word("xdefs"));
    // The two word lists differ: "push" is not a special directive, yet it does count as a
    // non-instruction word.
    EXPECT_FALSE(match_special_directive_word("push"));
    EXPECT_TRUE(is_non_instruction_word("PUSH"));
    EXPECT_TRUE(is_non_instruction_word("popAll"));
    EXPECT_TRUE(is_vsync_word("VSync"));
}

// The words are turned away by length and first letter before their key is
// made: every spelling of a word must still pass, and a word that shares
// both with one (or a first byte whose low bits equal a letter's) must not.
TEST(DirectiveHelpers, SpecialDirectiveWordsInEveryCase) {
    struct Case {
        std::string_view word;
        bool special;
    };
    // The rejected words sit close to accepted ones. "alias" shares length and first letter with
    // "align", and "rts" does so with "run". In "!lign" the first byte 0x21 has the same low five
    // bits as "A" (0x41), so masking alone would let it through. The empty word must be handled
    // before its first letter is read.
    const Case cases[] = {
        {"align", true},   {"ALIGN", true},    {"bsslong", true}, {"DatLong", true},
        {"entry", true},   {"eRRoR", true},    {"export", true},  {"extern", true},
        {"extrn", true},   {"fail", true},     {"global", true},  {"GLOBL", true},
        {"import", true},  {"run", true},      {"txtlong", true}, {"weak", true},
        {"xdef", true},    {"XREF", true},     {"alias", false},  {"!lign", false},
        {"aLIGN ", false}, {"rts", false},     {"xdeg", false},   {"fails", false},
        {"globals", false}, {"exporting", false}, {"", false},   {"a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(match_special_directive_word(c.word), c.special);
    }
}

TEST(DirectiveHelpers, BlockBodyText) {
    std::string source = "x: rept 2\n  nop\n  rts\n endr\n";
    std::vector<Statement> body;
    body.push_back(availability_statement("nop", {}));
    body.push_back(availability_statement("rts", {}));
    // Positions count from 0 and ends are exclusive: "nop" takes up 12 to 14 and "rts" 18 to 20.
    body[0].start = 12;
    body[0].end = 15;
    body[1].start = 18;
    body[1].end = 21;
    // The text starts at the line break that closes the "rept" line, position 9, not at the first
    // statement, and stops at the end of the last one. This keeps the indentation and leaves out
    // "endr".
    EXPECT_EQ(block_body_text(body, source), "\n  nop\n  rts");
    EXPECT_EQ(block_body_text({}, source), "");
    // The source is 28 characters long, so an end of 200 lies outside it; the result is then empty
    // text, not a shortened piece.
    body[1].end = 200;
    EXPECT_EQ(block_body_text(body, source), "");
}

} // namespace
} // namespace asm_core
