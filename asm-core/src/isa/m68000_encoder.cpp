// The 68000 dispatch: one mnemonic to its inline encoding or its family
// encoder.

#include "asm-core/src/isa/immediate_fields.hpp"
#include "asm-core/src/isa/m68000_encoder.hpp"

#include <array>

#include <fmt/format.h>

#include "680x0/src/decode/fixed_words.hpp"
#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/isa/branch_encoder.hpp"
#include "asm-core/src/isa/form_encoders.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/isa/mnemonic_folding.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

// Turns a 68000 statement into machine words by way of its row in the instruction table. Control
// enters at the keyed encoder, which may split a size letter off the mnemonic, and goes on to the
// dispatcher, which uses a generic family encoder or a switch over the row's class. The dispatcher
// returns false only when it has written nothing for the mnemonic; a statement with bad operands
// still returns true, because it was recognised. The one-operand helpers index operand 0 without a
// check, so the count has to be tested before they are called.
std::string_view cpu_short_name(m68k::CpuKind cpu) {
    return m68k::cpu_kind_name(cpu);
}

// CLR: MOVEQ #0 for a long Dn, SUBA.L for An, else the plain form.
void encode_clr(const EncodeCall& call) {
    const Operand& operand = call.operand(0);
    // Only the long size qualifies, because MOVEQ writes all 32 bits and a CLR.W or CLR.B must
    // keep the upper part of the register. CLR.L D3 becomes 0x7600.
    if (call.statement.size == OpSize::Long && call.size_opt(SizeOpt::ClrToMoveq) &&
        is_data_register(operand)) {
        emit(call, static_cast<std::uint16_t>(0x7000 | data_register_number(operand) << 9));
        return;
    }
    if (is_address_register(operand)) {
        // The byte size is refused before anything is written, so this error leaves no words
        // behind.
        if (call.statement.size == OpSize::Byte) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call), "cannot use '.b' with an address register");
            return;
        }
        // Word, long and an absent size pass straight on. Any other size goes through
        // `standard_size`, whose result is dropped because the word below does not depend on it.
        if (call.statement.size && *call.statement.size != OpSize::Word &&
            *call.statement.size != OpSize::Long) {
            standard_size(call);
        }
        // SUBA.W would subtract the sign-extended low word from the whole
        // register: only SUBA.L clears it.
        const std::uint8_t an = address_register_number(operand);
        // The register appears as destination in bits 11-9 and as source in bits 2-0, so A2 gives
        // 0x91C8 | 0x400 | 2 = 0x95CA.
        emit(call, static_cast<std::uint16_t>(0x91C8 | an << 9 | an));
        // The instruction is already out at this point; the dialect decides only whether the
        // substitution is mentioned.
        if (!dialect_statement_profile(call.dest.settings.dialect).quiet_clr_an) {
            report(call.sink, ReportLevel::ByCategory, WarningCategory::CpuAvailability,
                   {call.file, call.statement.start, call.statement.end},
                   fmt::format("CLR An is not valid on {} (synthesized as SUBA.L "
                               "An,An)",
                               cpu_short_name(call.cpu())));
        }
        return;
    }
    const std::uint16_t size_field = standard_size_field(call);
    EaField field = ea_field(call, operand, ea_mode::data_alterable);
    emit(call, static_cast<std::uint16_t>(0x4200 | size_field | field.bits()));
    emit_extension(call, operand);
}

// Encodes TST, with An apart from the other operands because its rules depend on both the size and
// the processor.
void encode_tst(const EncodeCall& call) {
    const Operand& operand = call.operand(0);
    if (is_address_register(operand)) {
        if (call.statement.size == OpSize::Byte) {
            report(call.sink, ReportLevel::Error, WarningCategory::IllegalEa, statement_span(call),
                   "TST.B An is not encodable on any 680x0: the address-register "
                   "form is word/long only (write TST.W An or TST.L An)");
            return;
        }
        const std::uint16_t size_field = standard_size_field(call);
        // The message does not stop the encoding: TST An is still written for a processor without
        // it, and the category's level decides how the message is treated.
        if (!call.cpu_020_up() && call.cpu() != m68k::CpuKind::ColdFire) {
            report(call.sink, ReportLevel::ByCategory, WarningCategory::CpuAvailability,
                   statement_span(call),
                   "TST An is not valid on 68000 (use TST on a Dn after "
                   "MOVEA, or compare against 0)");
        }
        // 0x0008 sets mode 1, address register direct. TST.L A3 is 0x4A00 | 0x80 | 8 | 3 = 0x4A8B.
        emit(call, static_cast<std::uint16_t>(0x4A00 | size_field | 0x0008 |
                                              address_register_number(operand)));
        return;
    }
    const OpSize size = standard_size(call);
    const std::uint16_t size_field = size == OpSize::Byte ? 0x00 : size == OpSize::Long ? 0x80 : 0x40;
    // From the 68020 on, TST also takes the PC-relative modes and an immediate, so the second mask
    // is wider.
    EaField field = ea_field_from_68020(call, operand, ea_mode::data_alterable, ea_mode::data);
    emit(call, static_cast<std::uint16_t>(0x4A00 | size_field | field.bits()));
    // The size is passed along because the wider mask lets an immediate through, and that takes
    // one or two words depending on it.
    emit_source_extension(call, operand, size);
}

// Encodes MOVEQ, whose value sits in the low byte of the opcode word itself. The range messages
// wait for the final pass, so a value that still changes between passes is not reported early or
// more than once.
void encode_moveq(const EncodeCall& call) {
    const Operand& source = call.operand(0);
    const std::uint8_t dn = require_data_register(call, call.operand(1));
    if (call.final_pass() && is_immediate(source)) {
        if (auto v = immediate_integer(call, source)) {
            // Values from 128 to 255 are let through because they fit the byte, though the
            // processor sign-extends it: 200 is stored as 0xC8 and loads -56.
            if (*v < -128 || *v > 255) {
                report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                       {call.file, call.statement.start, call.statement.end},
                       fmt::format("MOVEQ immediate {} out of range (-128..255)", *v));
            } else if (*v > 127) {
                // Heritage sources load $80..$FF this way and mean the
                // sign-extended value: the bytes are kept, the warning is
                // given at every level, as a truncated immediate's is.
                report(call.sink, ReportLevel::Warning, WarningCategory::ImmediateRange,
                       {call.file, call.statement.start, call.statement.end},
                       fmt::format("MOVEQ immediate {} exceeds the signed 8-bit "
                                   "range (-128..127)",
                                   *v));
            }
        }
    }
    // Unlike the forms with a separate immediate word, the offset is read before the opcode is
    // written. The value's byte is the second one of that opcode, hence the extra 1 below.
    const std::uint32_t opcode_offset = section_offset(call.dest.sections);
    const std::uint32_t v = relocatable_immediate(call, source, opcode_offset + 1, 1);
    // The mask keeps a negative value out of the register field: -1 into D0 is 0x70FF, where the
    // unmasked bits would overwrite bits 8 to 15.
    emit(call, static_cast<std::uint16_t>(0x7000 | dn << 9 | (v & 0xFF)));
}

// Builds a one-word trap from `base` and a 12-bit number, which may be written bare or with #.
// With a base of 0xA000 the number 0x123 gives 0xA123.
void encode_line_trap(const EncodeCall& call, std::uint16_t base, std::string_view message) {
    const Operand& operand = call.operand(0);
    const Expr* expr = bare_expression(operand);
    if (expr == nullptr) {
        expr = immediate_expression(operand);
    }
    if (expr == nullptr) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               message);
        // The bare base word still goes out after the error, so the statement takes 2 bytes either
        // way.
        emit(call, base);
        return;
    }
    ExprValue value = evaluate_operand_value(*expr, call.context);
    // A value that is not an integer yet counts as 0. The length does not depend on it, so a later
    // pass can fill in the number without moving anything. Bits above the low 12 are dropped.
    const std::uint64_t bits = value.is_int() ? static_cast<std::uint64_t>(value.int_value) : 0;
    emit(call, static_cast<std::uint16_t>(base | (bits & 0x0FFF)));
}

// Encodes TRAP. Each path writes exactly one word, so neither a missing nor an out-of-range vector
// changes the layout.
void encode_trap(const EncodeCall& call) {
    const Operand& operand = call.operand(0);
    if (!is_immediate(operand)) {
        report_immediate_expected(call, operand);
    }
    const std::optional<std::int64_t> v = constant_immediate(call, operand, 4, "TRAP");
    // Vector 0 stands in while no value is available.
    const std::uint32_t vector =
        v ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v)) : 0;
    // An out-of-range vector writes the plain TRAP #0 word in each pass but is reported only in
    // the final one. Masking it instead would turn TRAP #16 into a different, valid trap without a
    // word.
    if (v && (*v < 0 || *v > 15)) {
        if (call.final_pass()) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   {call.file, call.statement.start, call.statement.end},
                   fmt::format("TRAP vector {} out of range (0..15)", *v));
        }
        emit(call, m68k::fixed_word::trap);
        return;
    }
    emit(call, static_cast<std::uint16_t>(m68k::fixed_word::trap | (vector & 0xF)));
}

// Encodes JMP and JSR, trying the shortest route first: a branch when the target is close enough,
// then a PC-relative JSR when the link form asks for one, and last the absolute or indirect jump.
void encode_jump(const EncodeCall& call, bool is_jsr) {
    const Operand& operand = call.operand(0);
    const std::optional<ExprValue> target = jump_target_value(call, operand);
    // The branch and the effective-address code read the target again.
    std::optional<PinnedOperandValue> pinned;
    // Only a bare expression can be pinned, and only with a known target. Forms such as (A0) have
    // no expression to read twice.
    if (const Expr* expr = bare_expression(operand); target && expr != nullptr) {
        pinned.emplace(call.context, *expr, *target);
    }
    if (jump_target_fits_branch(call, target)) {
        // 1 and 0 are the condition fields of BSR and BRA, which replace JSR and JMP.
        encode_branch(call, is_jsr ? 1 : 0);
        // The jump's slot is marked only in the earlier passes; the final pass just writes the
        // branch.
        if (!call.final_pass()) {
            mark_jump_slot(call.dest.sections, is_jsr);
        }
        return;
    }
    // The call comes last in the condition because it writes the instruction when it succeeds. If
    // it returns false, encoding goes on with the general form.
    if (is_jsr && call.dest.settings.gst_link_form != 0 && encode_jsr_pcrel(call, operand)) {
        return;
    }
    // Taken before the opcode is written, since the sizing slot recorded at the end needs the
    // start of the instruction.
    const std::uint32_t start_offset = section_offset(call.dest.sections);
    EaField field = ea_field(call, operand, ea_mode::control);
    emit(call, static_cast<std::uint16_t>((is_jsr ? 0x4E80 : 0x4EC0) | field.bits()));
    emit_extension(call, operand);
    record_jump_sizing_slot(call, operand, target, start_offset, is_jsr);
}

// Whether a row is one of this level's: a 68000 word written with its own
// spelling. Fused and alias spellings (ADDL, JBEQ, MOVQ) and the condition
// words BT and BF reach the encoders folded onto their rows elsewhere;
// EXTB and the later CPUs' words are taken above this level.
bool m68000_row(const m68k::FoundForm& found) {
    const m68k::InstructionForm* form = found.form;
    // The null test has to stay first, as the later conditions read through `form`.
    return form != nullptr && found.fused_letter == 0 && form->alias_of.empty() &&
           !form->has(m68k::form_flag::decoded_otherwise) &&
           m68k::form_cpus(*form).contains(m68k::CpuSetBit::M68000);
}

// VSYNC, the Atari wait for the vertical blank: MOVE.W #37,-(SP); TRAP #14;
// ADDQ.L #2,SP.
void encode_vsync(const EncodeCall& call) {
    // The trap leaves its 2-byte argument on the stack, and the closing ADDQ.L #2,SP removes it.
    // The four words are fixed, so VSYNC takes 8 bytes and consults neither size nor operands.
    for (std::uint16_t word : {0x3F3C, 0x0025, 0x4E4E, 0x548F}) {
        emit(call, word);
    }
}

// `found` is the row of the upper-case mnemonic (after folding). The row
// names the instruction; a generic family builds it from the row, hand
// code from the row's class and opcode.
bool dispatch_m68000(const EncodeCall& call, const m68k::FoundForm& found) {
    // False here means that nothing has been written, so the caller is free to treat the mnemonic
    // in another way.
    if (!m68000_row(found)) {
        return false;
    }
    const m68k::InstructionForm& form = *found.form;
    // Rows of a generic family are complete enough to be encoded from the table, so the switch
    // below sees only the rows marked for hand code.
    if (form.family != m68k::EncoderFamily::Hand) {
        encode_by_family(call, form);
        return true;
    }
    // A classless row has no class worth reading, so it must be dealt with before the switch on
    // `form.value`.
    if (form.has(m68k::form_flag::classless)) {
        if (form.spelling != "VSYNC") {
            return false;
        }
        encode_vsync(call);
        return true;
    }
    auto one = [&] { return require_operands_counted(call, 1); };
    auto two = [&] { return require_operands_counted(call, 2); };
    auto profile = [&] { return dialect_statement_profile(call.dest.settings.dialect); };
    const std::uint16_t opcode = form.opcode;

    using enum m68k::InstructionClass;
    switch (form.value) {
    case Stop: {
        // A wrong operand count returns true, not false: the mnemonic is known and only its
        // operands are at fault.
        if (!one()) return true;
        const Operand& operand = call.operand(0);
        // The opcode goes out first, so that the offset read next is that of the immediate word.
        emit(call, opcode);
        const std::uint32_t field = section_offset(call.dest.sections);
        emit(call, static_cast<std::uint16_t>(relocatable_immediate(call, operand, field, 2)));
        return true;
    }
    case Trap: {
        if (one()) encode_trap(call);
        return true;
    }
    case Ext: {
        if (!one()) return true;
        const std::uint8_t dn = require_data_register(call, call.operand(0));
        const std::optional<OpSize> size = call.statement.size;
        if (size == OpSize::Long) {
            // Bit 6 picks the long form.
            emit(call, static_cast<std::uint16_t>(opcode | 0x0040 | dn));
            return true;
        }
        // The unsuitable size is reported, then the word form is written, so the statement still
        // has its 2 bytes.
        if (size && *size != OpSize::Word) {
            report(call.sink, ReportLevel::Error, WarningCategory::NonstandardSize,
                   statement_span(call), "EXT needs .W or .L");
        }
        emit(call, static_cast<std::uint16_t>(opcode | dn));
        return true;
    }
    case Exg: {
        if (!two()) return true;
        ClassifiedRegister x = classify_register_operand(call, call.operand(0));
        ClassifiedRegister y = classify_register_operand(call, call.operand(1));
        if (x.kind == RegisterClass::None || y.kind == RegisterClass::None) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call), "EXG requires two data or address registers");
            return true;
        }
        // The mixed form has a fixed layout, with Dn in bits 11-9 and An in bits 2-0. EXG A3,D1 is
        // therefore swapped and becomes 0xC188 | 1 << 9 | 3 = 0xC38B. An exchange works both ways,
        // so the order does not alter the result.
        if (x.kind == RegisterClass::Address && y.kind == RegisterClass::Data) {
            std::swap(x, y);
        }
        // The opmode in 7-3: two data registers, two address registers, or
        // a data and an address register.
        std::uint16_t word = 0xC188;
        if (x.kind == RegisterClass::Data && y.kind == RegisterClass::Data) {
            word = opcode;
        } else if (x.kind == RegisterClass::Address && y.kind == RegisterClass::Address) {
            word = 0xC148;
        }
        emit(call, static_cast<std::uint16_t>(word | x.reg << 9 | y.reg));
        return true;
    }
    case Lea: {
        if (!two()) return true;
        const Operand& source = call.operand(0);
        const std::uint8_t an = require_address_register(call, call.operand(1));
        // LEA n(An),An with n from 1 to 8 is a plain addition and fits the 2-byte quick form
        // instead of 4 bytes.
        if (call.size_opt(SizeOpt::LeaToQuick) || call.size_opt(SizeOpt::LeaToQuickDevpac)) {
            const auto* d16 = operand_payload<DisplacementOperand>(source);
            // The base must be the destination itself, as ADDQ cannot copy from another register.
            // The destination's kind is tested again because `an` means something only for an
            // address register.
            if (d16 != nullptr && source.base_reg == an && is_address_register(call.operand(1))) {
                ExprValue value = evaluate_operand_value(d16->disp, call.context);
                if (value.is_int() && value.int_value >= 1 && value.int_value <= 8) {
                    // ADDQ.W #n,An
                    emit(call,
                         static_cast<std::uint16_t>(0x5048 | (value.int_value & 7) << 9 | an));
                    return true;
                }
            }
        }
        EaField field = ea_field(call, source, form.operands[0]);
        emit(call, static_cast<std::uint16_t>(opcode | an << 9 | field.bits()));
        emit_extension(call, source);
        return true;
    }
    case Clr: {
        if (one()) encode_clr(call);
        return true;
    }
    case Tst: {
        if (one()) encode_tst(call);
        return true;
    }
    case Chk: {
        if (!two()) return true;
        const Operand& source = call.operand(0);
        const std::uint8_t dn = require_data_register(call, call.operand(1));
        const bool long_size = call.statement.size == OpSize::Long;
        EaField field = ea_field(call, source, form.operands[0]);
        // The row gives the word form; the long form (68020) clears bit 7.
        const std::uint16_t word = long_size ? opcode & ~0x0080 : opcode;
        emit(call, static_cast<std::uint16_t>(word | dn << 9 | field.bits()));
        // The size must match the opcode chosen above, because an immediate bound takes one word
        // for .W and two for .L.
        emit_source_extension(call, source, long_size ? OpSize::Long : OpSize::Word);
        return true;
    }
    case Link: {
        if (!two()) return true;
        const std::uint8_t an = require_address_register(call, call.operand(0));
        const bool long_size = call.statement.size == OpSize::Long;
        // LINK.L (68020) is another word, 4808.
        emit(call, static_cast<std::uint16_t>((long_size ? 0x4808 : opcode) | an));
        // The frame displacement is written like an immediate: one word for LINK.W, two for
        // LINK.L.
        emit_immediate_value(call, call.operand(1), long_size ? OpSize::Long : OpSize::Word);
        return true;
    }
    case Moveq: {
        if (two()) encode_moveq(call);
        return true;
    }
    case Movea: {
        if (!two()) return true;
        const Operand& source = call.operand(0);
        const Operand& destination = call.operand(1);
        // An unsized MOVEA moves a word, which the processor sign-extends into the whole of An.
        OpSize size = call.statement.size.value_or(OpSize::Word);
        if (reject_byte_an_destination(call, destination, size, "MOVEA")) {
            return true;
        }
        // After the report the size falls back to word, so the code below has only the two sizes
        // it can encode.
        if (size != OpSize::Word && size != OpSize::Long) {
            report(call.sink, ReportLevel::Error, WarningCategory::NonstandardSize,
                   statement_span(call), "MOVE size must be .B, .W, or .L");
            size = OpSize::Word;
        }
        const std::uint8_t an = require_address_register(call, destination);
        // Tried only for the long size, where the whole address is loaded. True means the LEA has
        // been written in place of the move.
        if (size == OpSize::Long && move_imm_to_lea_pcrel(call, source, an)) {
            return true;
        }
        EaField field = ea_field(call, source, form.operands[0]);
        // The row gives the word form; the long form has 10 in 13-12.
        const std::uint16_t word = size == OpSize::Word ? opcode : opcode ^ 0x1000;
        emit(call, static_cast<std::uint16_t>(word | an << 9 | field.bits()));
        emit_source_extension(call, source, size);
        return true;
    }
    case LineA: {
        if (one()) encode_line_trap(call, opcode, "line_a requires a numeric trap vector");
        return true;
    }
    case LineF: {
        if (one()) encode_line_trap(call, opcode, "line_f requires a numeric trap vector");
        return true;
    }
    case Move: encode_move(call); return true;
    case Movem:
        // Turning a one-register MOVEM into MOVE takes both the dialect's consent and the size
        // option. MOVEM leaves the condition codes alone while MOVE to Dn or memory sets them, so
        // the two are not interchangeable everywhere.
        encode_movem(call,
                     profile().movem_single_move && call.size_opt(SizeOpt::MovemSingleToMove));
        return true;
    case Movep: encode_movep(call); return true;
    // ADD and SUB take their address forms too: the row's opcode less the
    // opmode is the family's.
    case Add:
    case Adda:
    case Sub:
    case Suba:
        // The mask reduces ADDA's row to 0xD000 and SUBA's to 0x9000. The encoder then looks at
        // the destination itself, so ADD #1,A0 and ADDA #1,A0 take the same path.
        encode_add_sub(call, opcode & 0xF000, profile().immediate_i_form);
        return true;
    case And: encode_and_or(call, opcode, profile().immediate_i_form); return true;
    case Or: encode_and_or(call, opcode, call.dest.settings.dialect == Dialect::Gas); return true;
    case Eor: encode_eor(call); return true;
    case Cmp: encode_cmp(call); return true;
    case Cmpa: encode_cmpa(call); return true;
    case Cmpm: encode_cmpm(call); return true;
    case Jmp:
    case Jsr: {
        if (one()) encode_jump(call, form.value == Jsr);
        return true;
    }
    case Bcc:
    case Bra:
    // The condition field comes from the row, so one encoder serves the conditional branches as
    // well as BRA and BSR, as in `encode_jump`.
    case Bsr: encode_branch(call, m68k::condition_field(form)); return true;
    case Dbcc: encode_dbcc(call, m68k::condition_field(form)); return true;
    // A class without a case here has written nothing, so false is still accurate.
    default: return false;
    }
}

} // namespace

// Entry point for one statement whose row has already been looked up in `word`. It returns what
// the dispatcher returns: true when the mnemonic was handled, even if errors were reported.
bool encode_m68000_keyed(const InstructionStatement& statement, const MnemonicRow& word,
                         const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                         std::string_view file) {
    // Size letters are split off only for Gas and only when no size was written, so an explicit
    // size is not overridden by a letter in the mnemonic.
    if (dest.settings.dialect == Dialect::Gas && !statement.size) {
        if (const std::optional<FoldedMnemonic> form = fold_suffixed_key(word.key)) {
            // The statement is const, so the size goes into a copy. The copy lives until the
            // dispatcher has returned, which covers its use through the call record.
            InstructionStatement folded = statement;
            folded.size = form->size;
            // The row is looked up again by the base spelling, because `word.found` belongs to the
            // fused one, which `m68000_row` would turn away.
            return dispatch_m68000({folded, dest, context, sink, file},
                                   m68k::find_form(mnemonic_key(form->base)));
        }
    }
    return dispatch_m68000({statement, dest, context, sink, file}, word.found);
}

} // namespace asm_core
