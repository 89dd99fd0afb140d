/*
 * Encodes 680x0 operands in two steps: the mode functions check an operand against the modes a
 * position allows and return its six-bit field, then the extension functions append the words that
 * field promises. The steps must agree on the form chosen, either by repeating the same decision
 * or through marks left in the evaluation context, so the mode has to be asked for first. Before
 * the final pass the extension code also offers sizing slots, from which a shorter or longer form
 * can be picked. Refused operands generally still get a field, so encoding can go on after the
 * report.
 */
#include "asm-core/src/isa/ea_encoding.hpp"

#include <bit>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/field_relocation.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/model/ir_instruction.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

namespace {

using m68k::OpSize;

// Base- and outer-displacement sizes of the full extension format.
constexpr std::uint16_t bd_null = 1;
// These numbers go straight into the extension word: shifted left by four as the base displacement
// size, and unshifted in the low bits for the outer displacement. There 0 is a separate code
// meaning no memory indirection, so bd_null must not be confused with it.
constexpr std::uint16_t bd_word = 2;
constexpr std::uint16_t bd_long = 3;

// The accepted range joins signed and unsigned 32-bit numbers, so -1 and $FFFFFFFF both pass and
// both encode as the same longword.
constexpr std::int64_t long_range_min = -2147483648LL;
constexpr std::int64_t long_range_max = 0xFFFFFFFFLL;

bool fits_signed8(std::int64_t value) {
    return value >= -128 && value <= 127;
}
bool fits_signed16(std::int64_t value) {
    return value >= -32768 && value <= 32767;
}
bool in_long_range(std::int64_t value) {
    return value >= long_range_min && value <= long_range_max;
}
std::uint32_t low32(std::int64_t value) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
}
std::uint16_t low16(std::int64_t value) {
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(value));
}
// The low 32 bits are the sign extension of the low 16 bits.
bool word_sign_extends(std::int64_t value) {
    // Tells whether the CPU would rebuild the longword from its low word. $FFFF8000 passes, while
    // $8000 fails because it would be extended to $FFFF8000. Bits above the low 32 are not looked
    // at, so callers that need them checked pair this with in_long_range.
    std::uint32_t lo = low32(value);
    return lo == static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(lo)));
}
// A value of the 32-bit range as the signed number its low 32 bits stand for.
std::int64_t normalize_long(std::int64_t value) {
    // $FFFFFFF0 becomes -16, which lets the later 16-bit test choose a word field for it. A value
    // outside the 32-bit range passes through unchanged, so a range check can still see it.
    return in_long_range(value) ? static_cast<std::int32_t>(low32(value)) : value;
}

// A mark is the source position where an operand starts, and one reserved value stands for an
// empty place. take_mark tests for that value first, so an operand position equal to it can't
// match an empty place.
bool is_free(std::uint32_t mark) {
    return mark == carried_word_default;
}

// Puts `start` into the first free mark; a full pair keeps its marks.
void set_mark(std::span<std::uint32_t, 2> marks, std::uint32_t start) {
    for (std::uint32_t& mark : marks) {
        if (is_free(mark)) {
            mark = start;
            return;
        }
    }
}

// Frees the mark holding `start`; false when none does.
bool take_mark(std::span<std::uint32_t, 2> marks, std::uint32_t start) {
    // Taking a mark also clears it. The decision therefore serves one extension and frees the
    // place for a later operand. The operand's start tells the source apart from the destination
    // when both left a mark.
    for (std::uint32_t& mark : marks) {
        if (!is_free(mark) && mark == start) {
            mark = carried_word_default;
            return true;
        }
    }
    return false;
}


ExprValue evaluate_operand_expr(const Expr& expr, const EvalContext& context) {
    return evaluate_operand_expression(expr, context);
}

bool final_pass_of(const EvalContext& context) {
    return context.final_pass();
}

void refuse_mode(Diagnostics& sink, std::string_view file, const Operand& operand,
                 std::string_view name, WarningCategory category) {
    // The level is left to the category here, whereas refuse_register_kind forces an error.
    // Neither stops the caller, which goes on to return a field for the refused operand.
    report(sink, ReportLevel::ByCategory, category, {file, operand.span.start, operand.span.end},
           fmt::format("EA mode '{}' not allowed here", name));
}

// An operand that is no addressing mode at all (a status or control
// register, a list, a pair) where an effective address belongs: its field
// would read as some other mode, so it is an error at every level.
void refuse_register_kind(Diagnostics& sink, std::string_view file, const Operand& operand,
                          std::string_view name) {
    report(sink, ReportLevel::Error, WarningCategory::IllegalEa,
           {file, operand.span.start, operand.span.end},
           fmt::format("EA mode '{}' not allowed here", name));
}

// Checks `bit` of the mask; reports under `name` when it is clear.
void check_mode(EaModeMask mask, EaModeMask bit, Diagnostics& sink, std::string_view file,
                const Operand& operand, std::string_view name, WarningCategory category) {
    if ((mask & bit) == 0) {
        refuse_mode(sink, file, operand, name, category);
    }
}

// ----- Forms -----

enum class DisplacementForm : std::uint8_t { FullFormat, Indirect, Word };

DisplacementForm displacement_form(const DisplacementOperand& d16, const Operand& operand,
                                   const EvalContext& context) {
    // A Byte or Long written size asks for the full format outright; with none written, a constant
    // does when sign extension can't rebuild it from a word. $12345 and $9000 both do, $1234 does
    // not. A written Word skips both tests. The mode field and the extension are chosen by
    // separate calls to this function, so its answer must depend on nothing that changes between
    // them.
    if (context.has_flag(eval_flags::full_format)) {
        if (operand.written_size == OpSize::Byte || operand.written_size == OpSize::Long) {
            return DisplacementForm::FullFormat;
        }
        if (!operand.written_size) {
            ExprValue value = evaluate_operand_expr(d16.disp, context);
            if (value.is_int() &&
                (!in_long_range(value.int_value) || !word_sign_extends(value.int_value))) {
                return DisplacementForm::FullFormat;
            }
        }
    }
    // A zero displacement drops to (An), which saves the extension word. An expression that is
    // still unknown doesn't qualify here; the extension code offers a sizing slot for that case.
    if (has_size_opt(context.size_opt_flags, SizeOpt::ZeroDisplacement)) {
        ExprValue value = evaluate_operand_expr(d16.disp, context);
        if (value.is_int() && value.int_value == 0) {
            return DisplacementForm::Indirect;
        }
    }
    return DisplacementForm::Word;
}

// The absolute-to-PC-relative test: the address is a location of the
// current section within reach of a 16-bit displacement from the word after
// the opcode word.
bool converts_to_pc_relative(const ExprValue& value, EaModeMask mask,
                             const EvalContext& context) {
    // The conditions that need no arithmetic come first: the position must accept (d16,PC), the
    // option must be on and the conversion not disabled. The last test also ensures the value is
    // relocatable, which the offset used below relies on.
    if (context.has_flag(eval_flags::no_abs_to_pcrel) || (mask & ea_mode::pc_displacement) == 0 ||
        !has_size_opt(context.size_opt_flags, SizeOpt::AbsoluteToPcRelative) ||
        context.section == 0 || !value_in_current_section(value, context)) {
        return false;
    }
    // With d = target - (pc + 2), this equals d + 0x8000, so one unsigned comparison covers both
    // ends of -32768..32767. A target at pc + 0x8001 gives 0xFFFF and converts; pc + 0x8002 gives
    // 0x10000 and doesn't. Targets too far back wrap to large numbers and fail as well.
    std::uint32_t reach = low32(value.offset()) - context.pc + 0x7FFEu;
    return reach < 0x10000u;
}

// A symbol plus or minus a constant, or a difference of exactly two symbols.
bool names_symbol_or_difference(const EvalContext& context, const Expr& expr) {
    if (split_symbol_offset(context, expr)) {
        return true;
    }
    auto terms = split_symbol_terms(context, expr);
    // The signs must differ, so A - B qualifies while A + B does not.
    return terms && terms->second && terms->first.name && terms->second->name &&
           terms->first.sign != terms->second->sign;
}

EaField absolute_field(const AbsoluteOperand& absolute, const Operand& operand, EaModeMask mask,
                       EvalContext& context, Diagnostics& sink, std::string_view file) {
    // Picks the shortest form that applies, in a fixed order: absolute word, then PC-relative,
    // then absolute long. An address written with an explicit long size skips the choice and
    // leaves no marks.
    if (!operand.long_written()) {
        ExprValue value = evaluate_operand_expr(absolute.addr, context);
        if (has_size_opt(context.size_opt_flags, SizeOpt::AbsoluteWord) &&
            (mask & ea_mode::absolute_word) != 0 && value.is_int() &&
            word_sign_extends(value.int_value)) {
            // emit_absolute_extension looks for this mark to know that it must write two bytes.
            // Without it the mode field would say word while a longword followed.
            set_mark(context.abs_word_marks, operand.span.start);
            return {7, 0};
        }
        if (converts_to_pc_relative(value, mask, context)) {
            set_mark(context.pcrel_marks(), operand.span.start);
            return {7, 2};
        }
        // Before the final pass, an address that stays long for now may still come within
        // PC-relative reach. The mark passes on what is known here and not in the extension step:
        // that the position's mask admits (d16,PC).
        if (!final_pass_of(context) && (mask & ea_mode::pc_displacement) != 0 &&
            !context.has_flag(eval_flags::no_abs_to_pcrel) &&
            has_size_opt(context.size_opt_flags, SizeOpt::AbsoluteToPcRelative)) {
            bool candidate =
                (value.is_unknown() && names_symbol_or_difference(context, absolute.addr)) ||
                value_in_current_section(value, context) ||
                (value_is_external(value) && split_symbol_offset(context, absolute.addr));
            if (candidate) {
                set_mark(context.pcrel_candidates(), operand.span.start);
            }
        }
    }
    check_mode(mask, ea_mode::absolute_long, sink, file, operand, "(xxx).L",
               WarningCategory::EaMode);
    return {7, 1};
}

// ----- Sizing slots -----

// A slot for an operand's extension, from `rung` up to the rule's last
// rung; a PC-relative displacement counts from the word after the opcode.
RelocSlot new_slot(const EncodeTarget& dest, SizingRuleId rule, ExprSpan span,
                   std::uint32_t rung) {
    // The slot's upper limit is the rule's last rung, and the caller chooses the rung it starts
    // at. That rung should match the form emitted in the same pass.
    const SizingRule& sizing = sizing_rule(rule);
    RelocSlot slot =
        dest.slot(sizing, span.start, span.end, rung, 0, sizing.last_rung(), sizing.last_rung());
    // The D16anToAn rule picks its form by the value of the displacement rather than by a
    // distance, so it gets no program counter offset.
    if (rule != SizingRuleId::D16anToAn) {
        slot.pc_offset = 2;
    }
    return slot;
}

// ----- Relocations -----

void push_reloc(const EncodeTarget& dest, std::optional<std::string> symbol,
                std::optional<SymSection> section, ExprSpan span, std::uint32_t offset,
                std::int32_t addend, RelocKind kind) {
    push_pc_reloc(dest, std::move(symbol), section, span.start, span.end, offset, addend, kind);
}

std::string picked_name(const Expr& expr, const EvalContext& context) {
    return pick_reloc_symbol(expr, *context.symbols, context.scope, context.file_global_names());
}

// A relocation against the symbol `expr` names. Pass 1 only counts its
// relocations, so the name is picked only for a relocation that is kept.
void push_named_reloc(const EncodeTarget& dest, const Expr& expr, const EvalContext& context,
                      ExprSpan span, std::uint32_t offset, std::int32_t addend, RelocKind kind) {
    if (dest.sections.count_relocations_only) {
        push_reloc(dest, std::nullopt, std::nullopt, span, offset, addend, kind);
        return;
    }
    push_reloc(dest, picked_name(expr, context), std::nullopt, span, offset, addend, kind);
}

void report_implicit_extern(Diagnostics& sink, std::string_view file, const Expr& expr,
                            ExprSpan span, const RelocTarget& target) {
    // Both conditions are needed: the symbol is optional, and a target resolved to a section has
    // no name to report.
    if (target.implicit_extern && target.symbol) {
        report_implicit_extern_name(sink, file, expr, *target.symbol, span);
    }
}

// A relocation at `offset` against a relocatable value's target.
void push_value_reloc(const EncodeTarget& dest, const RelocTarget& target, ExprSpan span,
                      std::uint32_t offset, std::int32_t addend, RelocKind kind) {
    // A relocation names either a symbol or a section. The section is filled in just when there is
    // no symbol, so the record can't carry two targets.
    std::optional<SymSection> section;
    if (!target.symbol) {
        section = target.section;
    }
    push_reloc(dest, target.symbol, section, span, offset, addend, kind);
}

void report_pic(Diagnostics& sink, std::string_view file, ExprSpan span,
                const EvalContext& context, std::string_view message) {
    if (context.has_flag(eval_flags::pic)) {
        report(sink, ReportLevel::Error, WarningCategory::PicReloc, {file, span.start, span.end},
               message);
    }
}

// ----- Index words -----

struct IndexBits {
    std::uint16_t bits = 0;  // D/A, register, W/L and scale fields
};

std::uint8_t resolve_scale(const IndexRegister& index, const EvalContext& context,
                           Diagnostics& sink, std::string_view file) {
    // The factor from the parser is a default. A scale written as an expression replaces it once
    // it evaluates to an integer, and until then the default stands.
    std::uint32_t factor = index.scale;
    if (index.scale_expr) {
        ExprValue value = evaluate_operand_expr(*index.scale_expr, context);
        if (value.is_int()) {
            factor = static_cast<std::uint8_t>(low32(value.int_value));
        }
    }
    // The field holds the base-two logarithm of the factor, so *4 is encoded as 2. Other factors
    // fall to the report below and encode as *1.
    switch (factor) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: break;
    }
    if (final_pass_of(context)) {
        report(sink, ReportLevel::Error, WarningCategory::OperandError,
               {file, index.span.start, index.span.end},
               fmt::format("index scale {} is not 1, 2, 4 or 8", factor));
    }
    return 0;
}

IndexBits index_bits(const IndexRegister& index, const EvalContext& context, Diagnostics& sink,
                     std::string_view file) {
    // Builds the upper part of an extension word and leaves bit 8 and the low byte clear. Callers
    // add the brief displacement there, or the full-format flag and its size fields.
    std::uint16_t address = 0;
    std::uint16_t reg = index.reg & 7u;
    if (index.kind == IndexKind::Address) {
        address = 1;
    } else if (index.kind == IndexKind::Unresolved) {
        // A name the parser couldn't take as a register may be an equate holding a register
        // number: 0-7 stand for D0-D7 and 8-15 for A0-A7. With the value 10, address becomes 1 and
        // reg becomes 2, which is A2.
        const Symbol* symbol = lookup_symbol(*context.symbols, index.name);
        if (symbol != nullptr && symbol->section.is_absolute() && symbol->value >= 0 &&
            symbol->value <= 15) {
            address = symbol->value >= 8 ? 1 : 0;
            reg = static_cast<std::uint16_t>(symbol->value & 7);
        } else {
            // The register bits are reset to D0 in every pass, but the report waits for the final
            // one, since the name may be defined later in the source.
            reg = 0;
            if (final_pass_of(context)) {
                report(sink, ReportLevel::ByCategory, WarningCategory::ExprFallback,
                       {file, index.span.start, index.span.end},
                       fmt::format("index register '{}' does not resolve to D0-A7; using D0",
                                   index.name));
            }
        }
    }
    std::uint16_t long_index = index.size == OpSize::Long ? 1 : 0;
    std::uint16_t scale = resolve_scale(index, context, sink, file);
    // For D3.L*4 this is 3 << 12, 1 << 11 and 2 << 9, together 0x3C00.
    return {static_cast<std::uint16_t>(address << 15 | reg << 12 | long_index << 11 | scale << 9)};
}

void emit_sized(const EncodeTarget& dest, std::uint16_t size, std::int64_t value) {
    // bd_null writes nothing, so callers can pass the size they encoded in the extension word
    // without testing it first.
    if (size == bd_word) {
        emit_word(dest.sections, low16(value));
    } else if (size == bd_long) {
        emit_long(dest.sections, low32(value));
    }
}

// ----- Full extension format -----

struct FullFormatRequest {
    // When neither this nor pc_base is set, the encoder sets the base-suppress bit, and the
    // register in the mode field no longer takes part in the address.
    bool base_present = false;
    bool pc_base = false;
    // Must be set before the request is encoded, because the pointer is dereferenced
    // unconditionally. The outer displacement and the index may stay null, meaning zero and
    // suppressed.
    const Expr* base_displacement = nullptr;
    std::optional<OpSize> hint;
    const IndexRegister* index = nullptr;
    const Expr* outer = nullptr;
    bool post_indexed = false;
    bool memory_indirect = false;
    ExprSpan span;
};

// The base displacement of a full-format (bd,PC...) operand whose target
// the link places: measured from the extension word, two bytes before the
// field.
void emit_pc_base_displacement(const EncodeTarget& dest, EvalContext& context, const Expr& expr,
                               const ExprValue& value, bool long_field, ExprSpan span) {
    // The field's offset is taken before the zeros go out, since the relocation has to point at
    // the first byte of the field.
    const std::uint32_t field = section_offset(dest.sections);
    const RelocKind kind = long_field ? RelocKind::Pc32 : RelocKind::Pc16;
    if (long_field) {
        emit_long(dest.sections, 0);
    } else {
        emit_word(dest.sections, 0);
    }
    if (value.is_reloc()) {
        RelocTarget target = resolve_reloc_target(value.offset(), value.section, expr,
                                                  *context.symbols, context.scope,
                                                  context.file_global_names());
        // The two added bytes make up for the field's place. With the extension word at 0x100, the
        // field at 0x102 and the target at 0x200, the wanted distance is 0x100, and 0x200 + 2 -
        // 0x102 gives just that.
        push_value_reloc(dest, target, span, field,
                         static_cast<std::int32_t>(low32(static_cast<std::int64_t>(target.addend) + 2)),
                         kind);
    } else {
        push_named_reloc(dest, expr, context, span, field, 2, kind);
    }
}

void emit_full_format_extension(const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                                std::string_view file, const FullFormatRequest& request) {
    // Works in two phases. All sizes are settled first, since the extension word that announces
    // them leads; then come that word, the base displacement and the outer displacement, in the
    // order the CPU reads them. The request's pointers refer to the operand's own parts, so the
    // operand must outlive the call.
    bool word_displacements = has_size_opt(context.size_opt_flags, SizeOpt::WordDisplacements);
    const Expr& bd_expr = *request.base_displacement;
    ExprValue bd_value = evaluate_operand_expr(bd_expr, context);
    std::int64_t w = 0;
    if (bd_value.is_int()) {
        w = normalize_long(bd_value.int_value);
    } else if (bd_value.is_reloc()) {
        if (request.pc_base) {
            // The location has to be read before the extension word is emitted, because that
            // word's address is what a PC-relative base displacement is measured from. A target
            // elsewhere gets 0 here, and its field is left to a relocation.
            w = value_in_current_section(bd_value, context)
                    ? bd_value.offset() - current_location(dest.sections)
                    : 0;
        } else {
            w = bd_value.offset();
        }
    }

    // A PC-relative base displacement to a label of another section or
    // outside the object is the link's to write.
    const bool pc_relocated =
        request.pc_base && (bd_value.is_unknown() ||
                            (bd_value.is_reloc() && !value_in_current_section(bd_value, context)));
    // A written size wins, even for a zero displacement, and Byte is widened to Word because the
    // format has no byte field. Values that are relocated or still open get a long, the one size
    // certain to hold them. Constants take the null form at zero, then a word if the option allows
    // it and the number fits, else a long.
    std::uint16_t bd_size = bd_null;
    if (request.hint == OpSize::Byte || request.hint == OpSize::Word) {
        bd_size = bd_word;
    } else if (request.hint == OpSize::Long) {
        bd_size = bd_long;
    } else if (pc_relocated ||
               (!request.pc_base && (bd_value.is_unknown() || bd_value.is_reloc()))) {
        bd_size = bd_long;
    } else if (w == 0) {
        bd_size = bd_null;
    } else {
        bd_size = word_displacements && fits_signed16(w) ? bd_word : bd_long;
    }

    if (bd_value.is_int() && bd_size != bd_null) {
        std::int64_t v = bd_value.int_value;
        // A word field is sign-extended by the CPU, so with a .W hint $9000 is refused: it would
        // be read back as $FFFF9000. A long field accepts the signed and the unsigned 32-bit
        // range.
        bool fits = bd_size == bd_word ? in_long_range(v) && word_sign_extends(v) : in_long_range(v);
        if (!fits) {
            report(sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   {file, bd_expr.span.start, bd_expr.span.end},
                   "base displacement out of range for full-format effective address");
        }
    }

    std::int64_t od = 0;
    // Stays 0 without memory indirection, which is how the extension word says there is none. With
    // indirection even a zero outer displacement needs the null code 1.
    std::uint16_t od_size = 0;
    ExprValue od_value = ExprValue::integer(0);
    if (request.memory_indirect) {
        if (request.outer != nullptr) {
            od_value = evaluate_operand_expr(*request.outer, context);
            if (od_value.is_int()) {
                od = normalize_long(od_value.int_value);
            }
        }
        od_size = od == 0 ? bd_null : (word_displacements && fits_signed16(od) ? bd_word : bd_long);
        // The value of a relocated outer displacement isn't known here and the local still holds
        // 0, so without this override the null size would be chosen and the relocation would have
        // no field.
        if (request.outer != nullptr && !od_value.is_int()) {
            od_size = bd_long;  // an address or an external: a relocated long
        }
    }

    // Bit 8 marks the full format and the base size sits in bits 5-4. With word displacements on,
    // ([16,A0],D1.W,4) gives 0x0100 for the format, 0x0020 for the base size, 0x1000 for D1 and 2
    // + 4 for a post-indexed word outer displacement: 0x1126.
    std::uint16_t word = 0x0100 | static_cast<std::uint16_t>(bd_size << 4);
    if (!request.base_present && !request.pc_base) {
        word |= 0x0080;
    }
    if (request.index == nullptr) {
        // The index-suppress bit leaves no choice between pre- and post-indexing, so the outer
        // size goes in alone.
        word |= 0x0040 | od_size;
    } else {
        word |= index_bits(*request.index, context, sink, file).bits;
        if (request.memory_indirect) {
            word |= static_cast<std::uint16_t>(od_size + (request.post_indexed ? 4 : 0));
        }
    }
    emit_word(dest.sections, word);

    if (bd_size != bd_null) {
        // Three ways to fill the field: a relocation for a PC-relative target the linker places,
        // the distance or constant computed above for other PC-relative bases, and the absolute
        // writer for an An or suppressed base, which adds its own relocation when one is needed.
        if (pc_relocated) {
            emit_pc_base_displacement(dest, context, bd_expr, bd_value, bd_size == bd_long,
                                      request.span);
        } else if (request.pc_base) {
            emit_sized(dest, bd_size, w);
        } else {
            emit_absolute_address(dest, bd_expr, bd_size == bd_long, context, sink, file,
                                  request.span);
        }
    }
    if (request.memory_indirect) {
        if (request.outer != nullptr && !od_value.is_int()) {
            // The offset is read after the base displacement has gone out, so it is the start of
            // the outer field.
            const std::uint32_t field = section_offset(dest.sections);
            emit_long(dest.sections, low32(relocate_field(dest, *request.outer, od_value, field,
                                                           4, context, sink, file,
                                                           request.outer->span)));
        } else {
            emit_sized(dest, od_size, od);
        }
    }
}

// ----- (d16,An) -----

void report_nonconstant_displacement(Diagnostics& sink, std::string_view file, const Expr& expr) {
    report(sink, ReportLevel::ByCategory, WarningCategory::ExprFallback,
           {file, expr.span.start, expr.span.end},
           "displacement does not evaluate to a constant; using 0");
}

// A - B (with constants around) whose value did not fold: a word with the
// relocations of a difference (see relocate_difference). False when the
// expression is no symbol difference.
bool emit_difference_displacement(const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                                  std::string_view file, const Operand& operand,
                                  const Expr& expr) {
    // The offset is read before the word is written, as relocate_difference records its
    // relocations against it. The word then holds whatever that function says must stay in the
    // field.
    std::uint32_t offset = section_offset(dest.sections);
    std::optional<std::int64_t> held =
        relocate_difference(dest, expr, offset, 2, context, sink, file, operand.span);
    if (!held) {
        return false;
    }
    emit_word(dest.sections, low16(*held));
    return true;
}

void emit_displacement_extension(const DisplacementOperand& d16, const Operand& operand,
                                 const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                                 std::string_view file) {
    // Repeats the decision require_ea_mode made for the mode field. If the two differed, the CPU
    // would take the next instruction for an extension, or the extension for an instruction.
    DisplacementForm form = displacement_form(d16, operand, context);
    if (form == DisplacementForm::FullFormat) {
        // The index stays null and is suppressed. For ($12345,A0) the word becomes 0x0100 + 0x0040
        // + 0x0030 = 0x0170, followed by the longword $00012345.
        FullFormatRequest request;
        request.base_present = true;
        request.base_displacement = &d16.disp;
        request.hint = operand.written_size;
        request.span = operand.span;
        emit_full_format_extension(dest, context, sink, file, request);
        return;
    }
    if (form == DisplacementForm::Indirect) {
        return;
    }
    ExprValue value = evaluate_operand_expr(d16.disp, context);
    // The displacement may yet turn out to be zero, in which case (An) would do. The slot starts
    // at rung 1, the word form that this pass goes on to emit.
    if (!final_pass_of(context) &&
        has_size_opt(context.size_opt_flags, SizeOpt::ZeroDisplacement) &&
        (value.is_unknown() || value_is_external(value))) {
        RelocSlot slot = new_slot(dest, SizingRuleId::D16anToAn, operand.span, 1);
        slot.value_item = 1;  // the displacement's value, not a distance, picks the form
        dest.offer_named_slot(context, slot, d16.disp, true);
    }
    if (value.is_int()) {
        std::int64_t v = value.int_value;
        // Signed and unsigned 16-bit numbers are both taken: 65535 and -1 give the same word,
        // $FFFF.
        if (v >= -32768 && v <= 65535) {
            emit_word(dest.sections, low16(v));
            return;
        }
        if (final_pass_of(context)) {
            std::string_view advice =
                context.has_flag(eval_flags::full_format)
                    ? " (drop the .W hint to use the 68020+ full extension format)"
                    : " (this target has no full extension format; load the displacement into "
                      "a register, or build for 68020+)";
            report(sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   {file, d16.disp.span.start, d16.disp.span.end},
                   fmt::format("displacement {} out of range for (d16,An) \u2014 must "
                               "fit a 16-bit displacement{}",
                               v, advice));
        }
        // The word goes out even when the value is refused, because the mode field has already
        // promised it and later offsets count on it.
        emit_word(dest.sections, 0);
        return;
    }
    // Tried before the errors below: a difference of two labels that hasn't folded can still be
    // relocated, while a lone label can't serve as a displacement.
    if (emit_difference_displacement(dest, context, sink, file, operand, d16.disp)) {
        return;
    }
    if (final_pass_of(context)) {
        if (value.is_reloc()) {
            // A label is an address, not a displacement: the field would
            // silently read 0.
            report(sink, ReportLevel::Error, WarningCategory::ExprError,
                   {file, d16.disp.span.start, d16.disp.span.end},
                   "relocatable displacement for (d16,An) \u2014 must be a constant "
                   "16-bit displacement (load the address into a register, or use "
                   "(d16,PC) for a label)");
        } else {
            report_nonconstant_displacement(sink, file, d16.disp);
        }
    }
    emit_word(dest.sections, 0);
}

// ----- (d8,An,Xn) and (d8,PC,Xn) -----

constexpr std::string_view an_index_range_message =
    "displacement out of range for (d8,An,Xn) \u2014 too far for 8-bit (needs a 68020+ target "
    "for the full extension format)";
constexpr std::string_view pc_index_range_message =
    "PC-relative displacement out of range for (d8,PC,Xn) \u2014 too far for 8-bit (needs a "
    "68020+ target for the full extension format)";

void emit_brief(const EncodeTarget& dest, const IndexBits& index, std::int64_t displacement) {
    // The mask keeps a negative displacement from spilling into the index bits: -2 contributes
    // just $FE. Bit 8 stays clear, which marks the brief format.
    emit_word(dest.sections,
              static_cast<std::uint16_t>(index.bits | (low32(displacement) & 0xFFu)));
}

// The full format word with an index and a base displacement `d` (null,
// word or long) and no memory indirection, then the displacement.
void emit_indexed_full(const EncodeTarget& dest, const IndexBits& index, std::int64_t d, bool pc_base,
                       bool force_long, bool word_displacements) {
    // Long is the default, and a word needs both the option and a fitting number. With D0.W as
    // index, $200 gives 0x0120 and one word when word displacements are on, otherwise 0x0130 and a
    // longword.
    std::uint16_t size = bd_long;
    if (!force_long) {
        if (d == 0 && pc_base) {
            size = bd_null;
        } else if (word_displacements && fits_signed16(d)) {
            size = bd_word;
        }
    }
    emit_word(dest.sections, static_cast<std::uint16_t>(index.bits | 0x0100 | size << 4));
    emit_sized(dest, size, d);
}

void emit_indexed_extension(bool pc_base, std::optional<OpSize> hint, const Expr& disp,
                            const IndexRegister& index, const Operand& operand, const EncodeTarget& dest,
                            EvalContext& context, Diagnostics& sink, std::string_view file) {
    // Serves (d8,An,Xn) and (d8,PC,Xn). One extension word is written when the displacement fits a
    // byte or the CPU has no full format; otherwise a full-format word and its displacement. An
    // integer is taken as the displacement itself in both modes, while a relocatable value depends
    // on the base: an address for An, a distance for the PC.
    bool full = context.has_flag(eval_flags::full_format);
    bool word_displacements = has_size_opt(context.size_opt_flags, SizeOpt::WordDisplacements);
    // The rule has to match the option: without word displacements there is no word rung between
    // brief and long for the slot to settle on.
    SizingRuleId rule =
        word_displacements ? SizingRuleId::PcidxBriefWordLong : SizingRuleId::PcidxBriefLong;
    ExprValue value = evaluate_operand_expr(disp, context);
    const bool offered =
        !final_pass_of(context) && full && (value.is_unknown() || value_is_external(value));
    if (offered) {
        // From an address register the displacement is a value: a label or
        // an external keeps the 32-bit form the slot starts at, an equate
        // picks its own. From the PC it is the distance to the named address.
        RelocSlot slot =
            new_slot(dest, rule, operand.span, pc_base ? 0 : sizing_rule(rule).last_rung());
        slot.value_item = pc_base ? 0 : 1;
        dest.offer_named_slot(context, slot, disp, false);
    }
    // Evaluated once, ahead of the branches, so a bad scale or index name is reported once
    // whichever form is chosen.
    IndexBits bits = index_bits(index, context, sink, file);
    bool long_hint = hint == OpSize::Long;

    if (value.is_int()) {
        std::int64_t d = value.int_value;
        if (full) {
            if (long_hint || !fits_signed8(d)) {
                // The number is normalized first, so $FFFFFF00 counts as -256 and can use a word.
                // The PC flag is passed as false even for a PC base, because the number is a plain
                // displacement and not a distance.
                emit_indexed_full(dest, bits, normalize_long(d), false, long_hint,
                                  word_displacements);
                return;
            }
        } else {
            if (long_hint) {
                report(sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                       {file, disp.span.start, disp.span.end},
                       "base-displacement size hint requires a 68020+ target for the full "
                       "extension format");
            }
            if (!fits_signed8(d)) {
                report(sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                       {file, disp.span.start, disp.span.end},
                       std::string(pc_base ? pc_index_range_message : an_index_range_message));
            }
        }
        emit_brief(dest, bits, d);
        return;
    }
    if (!pc_base) {
        // From an address register the displacement is a value: an address
        // or an external gets an absolute relocation, in a 32-bit base
        // displacement where the full format is at hand.
        std::uint32_t offset = section_offset(dest.sections);
        // The relocated field lies two bytes past the start of the full extension, or one byte
        // past it in the brief form, where the displacement is the low byte of a big-endian word.
        if (full) {
            emit_word(dest.sections, static_cast<std::uint16_t>(bits.bits | 0x0100 | bd_long << 4));
            emit_long(dest.sections, low32(relocate_field(dest, disp, value, offset + 2, 4,
                                                           context, sink, file, disp.span)));
        } else {
            emit_brief(dest, bits,
                       relocate_field(dest, disp, value, offset + 1, 1, context, sink, file,
                                      disp.span));
        }
        return;
    }
    if (value_in_current_section(value, context)) {
        // The location read here is that of the extension word, from which the CPU measures, so
        // this must come before any emission.
        std::int64_t d = value.offset() - static_cast<std::int64_t>(current_location(dest.sections));
        if (!final_pass_of(context) && full) {
            // The slot starts at the smallest rung that holds today's distance, or at the top one
            // when none does. It is offered just with the full format, since without it there is a
            // single form and nothing to choose.
            RungSearch rung = find_containing_range(sizing_rule(rule), d);
            std::uint32_t start = rung.found ? rung.index : sizing_rule(rule).last_rung();
            RelocSlot slot = new_slot(dest, rule, operand.span, start);
            dest.offer_location_slot(slot, value.offset());
        }
        if (!fits_signed8(d)) {
            if (full) {
                emit_indexed_full(dest, bits, d, true, false, word_displacements);
                return;
            }
            // In earlier passes the distance can still change, so nothing is said yet. The brief
            // word is written regardless and takes the low eight bits.
            if (final_pass_of(context)) {
                report(sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                       {file, disp.span.start, disp.span.end}, pc_index_range_message);
            }
        }
        std::uint32_t offset = section_offset(dest.sections);
        emit_brief(dest, bits, d);
        if (context.has_flag(eval_flags::pcrel_relocs)) {
            // The displacement byte sits one past the extension word, and the added 1 makes up for
            // that. With the word at 0x100 and the target at 0x120, 0x121 - 0x101 gives the
            // distance 0x20.
            push_reloc(dest, std::nullopt, value.section, operand.span, offset + 1,
                       static_cast<std::int32_t>(low32(value.offset() + 1)), RelocKind::Pc8);
        }
        return;
    }
    if (value.is_reloc()) {
        std::uint32_t offset = section_offset(dest.sections);
        // With the full format a target in another section or outside the
        // object gets a 32-bit base displacement: relaxation sizes such a
        // slot at its top rung, and no eight-bit distance to it could be
        // trusted. The field sits two bytes past the extension word, which
        // is what the displacement is measured from. While a slot is
        // offered the brief word stands for its first rung.
        const bool wide = full && !offered;
        const std::uint32_t field = wide ? 2 : 1;
        if (wide) {
            emit_word(dest.sections, static_cast<std::uint16_t>(bits.bits | 0x0100 | bd_long << 4));
            emit_sized(dest, bd_long, 0);
        } else {
            emit_brief(dest, bits, 0);
        }
        const RelocKind kind = wide ? RelocKind::Pc32 : RelocKind::Pc8;
        // The addend grows by the field's distance from the extension word, 2 for the long and 1
        // for the byte, because the relocation is measured from the field and the CPU measures
        // from the word.
        std::int32_t addend = static_cast<std::int32_t>(low32(value.offset() + field));
        if (value.section.is_external()) {
            std::string name = picked_name(disp, context);
            RelocTarget target;
            target.implicit_extern = lookup_symbol(*context.symbols, name) == nullptr;
            // The name is copied into the target for the report before it is moved into the
            // relocation. Swapping the two would report an empty name.
            target.symbol = name;
            report_implicit_extern(sink, file, disp, operand.span, target);
            push_reloc(dest, std::move(name), std::nullopt, operand.span, offset + field, addend,
                       kind);
        } else {
            push_reloc(dest, std::nullopt, value.section, operand.span, offset + field, addend,
                       kind);
        }
        return;
    }
    if (value.kind == ExprValueKind::Error && final_pass_of(context)) {
        report(sink, ReportLevel::Error, WarningCategory::ExprError,
               {file, disp.span.start, disp.span.end}, value.message);
    }
    emit_brief(dest, bits, 0);
}

// ----- (Xn,bd) -----

void emit_suppressed_base_extension(const BaseSuppressedIndexedOperand& operand_fields,
                                    const Operand& operand, const EncodeTarget& dest,
                                    EvalContext& context, Diagnostics& sink,
                                    std::string_view file) {
    ExprValue value = evaluate_operand_expr(operand_fields.disp, context);
    // Starts from long, which stays in force for values that are not plain integers. Just a
    // constant can shrink the field, to nothing at zero or to a word when the option is on and it
    // fits.
    std::uint16_t size = bd_long;
    if (value.is_int()) {
        if (value.int_value == 0) {
            size = bd_null;
        } else if (has_size_opt(context.size_opt_flags, SizeOpt::WordDisplacements) &&
                   fits_signed16(value.int_value)) {
            size = bd_word;
        }
    }
    IndexBits bits = index_bits(operand_fields.index, context, sink, file);
    // 0x0100 selects the full format and 0x0080 suppresses the base register. For D1.L with
    // displacement $10 as a word, the index gives 0x1800 and the whole word is 0x19A0.
    emit_word(dest.sections, static_cast<std::uint16_t>(bits.bits | 0x0100 | 0x0080 | size << 4));
    if (size == bd_word) {
        emit_word(dest.sections, low16(value.int_value));
    } else if (size == bd_long) {
        emit_absolute_address(dest, operand_fields.disp, true, context, sink, file, operand.span);
    }
}

// ----- (d16,PC) -----

void report_pc_displacement_range(Diagnostics& sink, std::string_view file, ExprSpan span,
                                  std::int64_t displacement) {
    report(sink, ReportLevel::Error, WarningCategory::ImmediateRange, {file, span.start, span.end},
           fmt::format("displacement {} out of range for (d16,PC) \u2014 must fit a "
                       "signed 16-bit displacement",
                       displacement));
}

void emit_pc_displacement_extension(const Expr& disp, const Operand& operand, const EncodeTarget& dest,
                                    EvalContext& context, Diagnostics& sink,
                                    std::string_view file) {
    // Here the field is also the word the CPU measures from, so the relocations below need no
    // correction in their addends, unlike those of the indexed forms.
    std::uint32_t p = section_offset(dest.sections);
    ExprValue value = evaluate_operand_expr(disp, context);
    // A plain number is the displacement itself, not an address to reach: 8 is written as 8
    // wherever the instruction stands.
    if (value.is_int()) {
        if (final_pass_of(context) && !fits_signed16(value.int_value)) {
            report_pc_displacement_range(sink, file, disp.span, value.int_value);
        }
        emit_word(dest.sections, low16(value.int_value));
        return;
    }
    if (value.is_unknown()) {
        emit_word(dest.sections, 0);
        push_named_reloc(dest, disp, context, operand.span, p, 0, RelocKind::Pc16);
        return;
    }
    if (value_in_current_section(value, context)) {
        std::int64_t d = value.offset() - static_cast<std::int64_t>(current_location(dest.sections));
        if (final_pass_of(context) && !fits_signed16(d)) {
            report_pc_displacement_range(sink, file, disp.span, d);
        }
        emit_word(dest.sections, low16(d));
        // The word already holds the finished distance. The relocation is an extra on request, and
        // its addend is the target's offset rather than that distance.
        if (context.has_flag(eval_flags::pcrel_relocs)) {
            push_reloc(dest, std::nullopt, value.section, operand.span, p,
                       static_cast<std::int32_t>(low32(value.offset())), RelocKind::Pc16);
        }
        return;
    }
    if (value.is_reloc()) {
        emit_word(dest.sections, 0);
        std::int32_t addend = static_cast<std::int32_t>(low32(value.offset()));
        if (value.section.is_external()) {
            // Undeclared names are reported in the final pass, once later definitions have been
            // seen. The relocation below is made in every pass, because earlier ones count
            // relocations too.
            if (final_pass_of(context)) {
                const std::string name = picked_name(disp, context);
                if (!name.empty() && lookup_symbol(*context.symbols, name) == nullptr) {
                    report_implicit_extern_name(sink, file, disp, name, disp.span);
                }
            }
            push_named_reloc(dest, disp, context, operand.span, p, addend, RelocKind::Pc16);
        } else {
            push_reloc(dest, std::nullopt, value.section, operand.span, p, addend,
                       RelocKind::Pc16);
        }
        return;
    }
    if (value.kind == ExprValueKind::Error && final_pass_of(context)) {
        report(sink, ReportLevel::Error, WarningCategory::ExprError,
               {file, disp.span.start, disp.span.end}, value.message);
    }
    emit_word(dest.sections, 0);
}

// ----- Absolute operands -----

void report_absolute_word_range(Diagnostics& sink, std::string_view file, const Expr& address,
                                const EvalContext& context) {
    if (!final_pass_of(context)) {
        return;
    }
    ExprValue value = evaluate_operand_expr(address, context);
    if (!value.is_int()) {
        return;
    }
    std::int64_t v = value.int_value;
    // Three readings of a 16-bit address are accepted: signed, unsigned, and a 32-bit address
    // whose high word is all ones. So -32768, $8000 and $FFFF8000 pass, while $12345 is reported.
    bool fits = (v >= -32768 && v <= 65535) || (v >= 0xFFFF8000LL && v <= 0xFFFFFFFFLL);
    if (!fits) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ImmediateRange,
               {file, address.span.start, address.span.end},
               fmt::format("absolute address {} out of range for (xxx).W (-32768..=65535)", v));
    }
}

void emit_absolute_extension(const AbsoluteOperand& absolute, const Operand& operand,
                             const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                             std::string_view file) {
    // The mark says absolute_field returned the (d16,PC) mode for this operand, so a 16-bit
    // distance has to follow. The written-long test comes first because such an operand leaves no
    // mark.
    if (!operand.long_written() && take_mark(context.pcrel_marks(), operand.span.start)) {
        ExprValue value = evaluate_operand_expr(absolute.addr, context);
        std::uint32_t p = section_offset(dest.sections);
        std::int64_t target = value.is_reloc() ? value.offset() : 0;
        std::int64_t d = target - static_cast<std::int64_t>(current_location(dest.sections));
        if (!final_pass_of(context)) {
            // Rung 0 is the PC-relative form being emitted. Offering the slot even though the
            // conversion was already chosen lets the operand go back to an absolute form should
            // the target move out of reach.
            RelocSlot slot = new_slot(dest, SizingRuleId::AbsToPcrel, operand.span, 0);
            slot.absolute_short_allowed =
                has_size_opt(context.size_opt_flags, SizeOpt::AbsoluteWord) ? 1 : 0;
            dest.offer_location_slot(slot, target);
        }
        // The form is fixed by now, so a distance that no longer fits is an error rather than a
        // reason to switch back to absolute.
        if (final_pass_of(context) && !fits_signed16(d)) {
            report_pc_displacement_range(sink, file, absolute.addr.span, d);
        }
        emit_word(dest.sections, low16(d));
        if (context.has_flag(eval_flags::pcrel_relocs) && value_in_current_section(value, context)) {
            push_reloc(dest, std::nullopt, value.section, operand.span, p,
                       static_cast<std::int32_t>(low32(target)), RelocKind::Pc16);
        }
        return;
    }
    bool word = !operand.long_written() && take_mark(context.abs_word_marks, operand.span.start);
    if (!final_pass_of(context) && !operand.long_written() && !word) {
        ExprValue value = evaluate_operand_expr(absolute.addr, context);
        // Taken whatever the value turns out to be, since taking is also what frees the place for
        // later operands.
        bool candidate = take_mark(context.pcrel_candidates(), operand.span.start);
        bool recorded = false;
        bool to_pc = has_size_opt(context.size_opt_flags, SizeOpt::AbsoluteToPcRelative) &&
                     !context.has_flag(eval_flags::no_abs_to_pcrel);
        bool absolute_word = has_size_opt(context.size_opt_flags, SizeOpt::AbsoluteWord);
        if (to_pc && value_in_current_section(value, context)) {
            RelocSlot slot = new_slot(dest, SizingRuleId::AbsToPcrel, operand.span, 1);
            // Without the mark the position may refuse (d16,PC), so the floor is put at rung 1,
            // the absolute long form in which the slot starts.
            slot.floor = candidate ? 0 : 1;
            slot.absolute_short_allowed = absolute_word ? 1 : 0;
            dest.offer_location_slot(slot, value.offset());
            recorded = true;
        } else if (to_pc && candidate && (value.is_unknown() || value_is_external(value))) {
            RelocSlot slot = new_slot(dest, SizingRuleId::AbsToPcrel, operand.span, 1);
            slot.absolute_short_allowed = absolute_word ? 1 : 0;
            recorded = dest.offer_named_slot(context, slot, absolute.addr, true);
        }
        bool open_value = value.is_unknown() || value_is_external(value);
        // Reached when PC-relative conversion is off, or when it recorded nothing and the value is
        // still open. The slot then carries just the choice between absolute word and long, and
        // the veto rules out the PC-relative rung of the shared rule.
        if (absolute_word && (!to_pc || (!recorded && open_value))) {
            // The absolute-word choice, when the capture has room for it.
            RelocSlot slot = new_slot(dest, SizingRuleId::AbsToPcrel, operand.span, 1);
            slot.absolute_short_allowed = 1;
            slot.pc_relative_veto = 1;
            const SectionState& sections = dest.sections;
            const RelocSlot& held = sections.captured_slots[0];
            // There is room when nothing is captured yet, or when one slot is held and the new one
            // lies in the same section. The index is compared for named sections alone.
            bool room = sections.capture_state == 0 ||
                        (sections.capture_state == 1 && held.section_kind == slot.section_kind &&
                         (slot.section_kind != SymSectionKind::Named ||
                          held.named_index == slot.named_index));
            if (room) {
                dest.offer_named_slot(context, slot, absolute.addr, true);
            }
        }
    }
    if (word) {
        report_absolute_word_range(sink, file, absolute.addr, context);
    }
    // A missing word mark means the long form, which matches absolute_field: it returns the word
    // mode exactly when it sets that mark, provided a place was free.
    emit_absolute_address(dest, absolute.addr, !word, context, sink, file, operand.span);
}

} // namespace

EaField require_ea_mode(const Operand& operand, EaModeMask mask, EvalContext& context,
                        Diagnostics& sink, std::string_view file) {
    constexpr WarningCategory illegal = WarningCategory::IllegalEa;
    constexpr WarningCategory ea = WarningCategory::EaMode;
    // Each case pairs an operand kind with its mode and register numbers, after checking the bit
    // the position must allow. Mode 7 uses the register number to tell its forms apart: 0 word, 1
    // long, 2 and 3 PC-relative, 4 immediate.
    switch (operand.kind()) {
    case OperandKind::DataRegister:
        check_mode(mask, ea_mode::data_register, sink, file, operand, "Dn", illegal);
        return {0, operand_payload<DataRegisterOperand>(operand)->reg};
    case OperandKind::AddressRegister:
        check_mode(mask, ea_mode::address_register, sink, file, operand, "An", illegal);
        return {1, operand_payload<AddressRegisterOperand>(operand)->reg};
    case OperandKind::StackPointer:
        check_mode(mask, ea_mode::address_register, sink, file, operand, "SP", illegal);
        return {1, 7};
    case OperandKind::Indirect:
        check_mode(mask, ea_mode::indirect, sink, file, operand, "(An)", illegal);
        return {2, operand_payload<IndirectOperand>(operand)->reg};
    case OperandKind::PostIncrement:
        check_mode(mask, ea_mode::post_increment, sink, file, operand, "(An)+", illegal);
        return {3, operand_payload<PostIncrementOperand>(operand)->reg};
    case OperandKind::PreDecrement:
        check_mode(mask, ea_mode::pre_decrement, sink, file, operand, "-(An)", illegal);
        return {4, operand_payload<PreDecrementOperand>(operand)->reg};
    case OperandKind::Displacement: {
        const auto* d16 = operand_payload<DisplacementOperand>(operand);
        // The mask bit follows the form finally chosen, not the one written: (0,An) reduced to
        // (An) is checked as indirect, and one grown to the full format is checked as indexed.
        switch (displacement_form(*d16, operand, context)) {
        case DisplacementForm::FullFormat:
            check_mode(mask, ea_mode::indexed, sink, file, operand, "(bd,An)", ea);
            return {6, operand.base_reg};
        case DisplacementForm::Indirect:
            check_mode(mask, ea_mode::indirect, sink, file, operand, "(An)", ea);
            return {2, operand.base_reg};
        case DisplacementForm::Word:
            check_mode(mask, ea_mode::displacement, sink, file, operand, "(d16,An)", ea);
            return {5, operand.base_reg};
        }
        return {5, operand.base_reg};
    }
    case OperandKind::Indexed:
        check_mode(mask, ea_mode::indexed, sink, file, operand, "(d8,An,Xn)", ea);
        return {6, operand_payload<IndexedOperand>(operand)->reg};
    case OperandKind::BaseSuppressedIndexed: {
        check_mode(mask, ea_mode::indexed, sink, file, operand, "(Xn,bd)", ea);
        const auto* xn = operand_payload<BaseSuppressedIndexedOperand>(operand);
        // An absent base register is encoded as 0. The extension word then carries the
        // base-suppress bit, so the number has no effect on the address.
        return {6, static_cast<std::uint8_t>(xn->base_field.value_or(0) & 7u)};
    }
    case OperandKind::MemoryIndirect:
    case OperandKind::MemoryIndirectPreIndexed: {
        // Both operand kinds share one set of fields, and the cast to the common base gives the
        // two branches of the conditional a single type.
        const MemoryIndirectFields* fields =
            operand.kind() == OperandKind::MemoryIndirect
                ? static_cast<const MemoryIndirectFields*>(
                      operand_payload<MemoryIndirectOperand>(operand))
                : operand_payload<MemoryIndirectPreIndexedOperand>(operand);
        if (fields->pc_base) {
            return {7, 3};
        }
        return {6, static_cast<std::uint8_t>(fields->base.value_or(0) & 7u)};
    }
    // No 680x0 writes through a PC-relative or immediate operand: where a
    // position refuses them, the form does not exist on any CPU.
    case OperandKind::PcDisplacement:
        check_mode(mask, ea_mode::pc_displacement, sink, file, operand, "(d16,PC)", illegal);
        return {7, 2};
    case OperandKind::PcIndexed:
        check_mode(mask, ea_mode::pc_indexed, sink, file, operand, "(d8,PC,Xn)", illegal);
        return {7, 3};
    case OperandKind::AbsoluteShort:
        check_mode(mask, ea_mode::absolute_word, sink, file, operand, "(xxx).W", ea);
        return {7, 0};
    case OperandKind::Absolute:
        return absolute_field(*operand_payload<AbsoluteOperand>(operand), operand, mask, context,
                              sink, file);
    case OperandKind::Immediate:
    case OperandKind::RawFpuImmediate:
        check_mode(mask, ea_mode::immediate, sink, file, operand, "#imm", illegal);
        return {7, 4};
    case OperandKind::FpRegister:
        refuse_register_kind(sink, file, operand, "FPn");
        return {0, operand_payload<FpRegisterOperand>(operand)->reg};
    case OperandKind::RegisterList:
        refuse_register_kind(sink, file, operand, "register list");
        return {4, 0};
    case OperandKind::FpRegisterList:
        refuse_register_kind(sink, file, operand, "FPU register list");
        return {4, 0};
    case OperandKind::DataRegisterPair:
        refuse_register_kind(sink, file, operand, "Dn:Dn");
        return {0, operand_payload<DataRegisterPairOperand>(operand)->second};
    case OperandKind::FpRegisterPair:
        refuse_register_kind(sink, file, operand, "FPn:FPn");
        return {0, operand_payload<FpRegisterPairOperand>(operand)->second};
    case OperandKind::IndirectPair:
        refuse_register_kind(sink, file, operand, "(Rn):(Rn)");
        return {2, operand_payload<IndirectPairOperand>(operand)->second};
    case OperandKind::MacShift:
        report(sink, ReportLevel::Error, WarningCategory::OperandError,
               {file, operand.span.start, operand.span.end},
               "`<<`/`>>` is only valid as a ColdFire MAC scale factor");
        return {0, 0};
    case OperandKind::AbsoluteLong:
        check_mode(mask, ea_mode::absolute_long, sink, file, operand, "(xxx).L", ea);
        return {7, 1};
    case OperandKind::SpecialRegister:
        refuse_register_kind(
            sink, file, operand,
            ascii_upper_string(operand_payload<SpecialRegisterOperand>(operand)->name));
        return {0, 0};
    case OperandKind::FpControlList:
        refuse_register_kind(sink, file, operand, "FPU control register list");
        return {0, 0};
    case OperandKind::Empty:
        refuse_register_kind(sink, file, operand, "empty operand");
        return {0, 0};
    }
    return {0, 0};
}

EaField require_register_ea_mode(const IrOperand& operand, EaModeMask mask,
                                 EvalContext& context, Diagnostics& sink, std::string_view file,
                                 ExprSpan span) {
    struct RegisterMode {
        EaModeMask bit;
        std::uint8_t mode;
        std::string_view name;
    };
    // Filled in by the plain register modes, which go on to the mask check. The remaining cases
    // return from the switch, so the value is present whenever it is read below.
    std::optional<RegisterMode> checked;
    switch (operand.kind) {
    case IrOperandKind::DataRegister: checked = RegisterMode{ea_mode::data_register, 0, "Dn"}; break;
    case IrOperandKind::AddressRegister:
        checked = RegisterMode{ea_mode::address_register, 1, "An"};
        break;
    case IrOperandKind::Indirect: checked = RegisterMode{ea_mode::indirect, 2, "(An)"}; break;
    case IrOperandKind::PostIncrement:
        checked = RegisterMode{ea_mode::post_increment, 3, "(An)+"};
        break;
    case IrOperandKind::PreDecrement:
        checked = RegisterMode{ea_mode::pre_decrement, 4, "-(An)"};
        break;
    case IrOperandKind::RegisterList: return {4, 0};
    case IrOperandKind::FpRegister: return {0, operand.reg};
    case IrOperandKind::StatementOperand:
        // Operands kept in their parsed form take the full path, marks included, and are reported
        // at their own span rather than the one passed in.
        return require_ea_mode(*operand.operand, mask, context, sink, file);
    default: return {0, 0};
    }
    if ((mask & checked->bit) == 0) {
        report(sink, ReportLevel::ByCategory, WarningCategory::IllegalEa,
               {file, span.start, span.end},
               fmt::format("EA mode '{}' not allowed here", checked->name));
    }
    return {checked->mode, operand.reg};
}

void emit_ea_extension(const Operand& operand, const EncodeTarget& dest, EvalContext& context,
                       Diagnostics& sink, std::string_view file) {
    // Kinds that land in the default have no extension words here: register modes need none, and
    // ordinary immediates are written by emit_immediate, which has to know the operation size.
    switch (operand.kind()) {
    case OperandKind::Displacement:
        emit_displacement_extension(*operand_payload<DisplacementOperand>(operand), operand, dest,
                                    context, sink, file);
        return;
    case OperandKind::Indexed: {
        const auto* indexed = operand_payload<IndexedOperand>(operand);
        emit_indexed_extension(false, indexed->disp_size, indexed->disp, indexed->index, operand,
                               dest, context, sink, file);
        return;
    }
    case OperandKind::PcIndexed: {
        const auto* indexed = operand_payload<PcIndexedOperand>(operand);
        emit_indexed_extension(true, indexed->disp_size, indexed->disp, indexed->index, operand,
                               dest, context, sink, file);
        return;
    }
    case OperandKind::BaseSuppressedIndexed:
        emit_suppressed_base_extension(*operand_payload<BaseSuppressedIndexedOperand>(operand),
                                       operand, dest, context, sink, file);
        return;
    case OperandKind::MemoryIndirect:
    case OperandKind::MemoryIndirectPreIndexed: {
        // The two memory indirect kinds differ just in when the index is added: MemoryIndirect
        // adds it after the memory fetch, the other kind before it.
        bool post = operand.kind() == OperandKind::MemoryIndirect;
        const MemoryIndirectFields* fields =
            post ? static_cast<const MemoryIndirectFields*>(
                       operand_payload<MemoryIndirectOperand>(operand))
                 : operand_payload<MemoryIndirectPreIndexedOperand>(operand);
        FullFormatRequest request;
        request.base_present = fields->base.has_value();
        request.pc_base = fields->pc_base;
        request.base_displacement = &fields->bd;
        request.hint = fields->bd_size;
        // Points into the operand instead of copying, and stays null when no index was written so
        // that the index is suppressed.
        request.index = fields->index ? &*fields->index : nullptr;
        request.outer = &fields->od;
        request.post_indexed = post;
        request.memory_indirect = true;
        request.span = operand.span;
        emit_full_format_extension(dest, context, sink, file, request);
        return;
    }
    case OperandKind::PcDisplacement:
        emit_pc_displacement_extension(operand_payload<PcDisplacementOperand>(operand)->disp,
                                       operand, dest, context, sink, file);
        return;
    case OperandKind::AbsoluteShort: {
        const Expr& address = operand_payload<AbsoluteShortOperand>(operand)->addr;
        report_absolute_word_range(sink, file, address, context);
        emit_absolute_address(dest, address, false, context, sink, file, operand.span);
        return;
    }
    case OperandKind::Absolute:
        emit_absolute_extension(*operand_payload<AbsoluteOperand>(operand), operand, dest,
                                context, sink, file);
        return;
    case OperandKind::AbsoluteLong:
        emit_absolute_address(dest, operand_payload<AbsoluteLongOperand>(operand)->addr, true,
                              context, sink, file, operand.span);
        return;
    case OperandKind::RawFpuImmediate:
        report(sink, ReportLevel::Error, WarningCategory::OperandError,
               {file, operand.span.start, operand.span.end},
               "raw FPU immediate is only valid on an FPU instruction");
        return;
    default: return;
    }
}

void emit_absolute_address(const EncodeTarget& dest, const Expr& address, bool long_field,
                           EvalContext& context, Diagnostics& sink, std::string_view file,
                           ExprSpan span) {
    // Read before anything is written, so that the relocation names the first byte of the field.
    std::uint32_t o = section_offset(dest.sections);
    // A true result means the longword is already written along with its relocation, so the
    // ordinary path must not run after it.
    if (long_field && emit_raw_relocatable_long(dest, address, context)) {
        return;
    }
    ExprValue value = evaluate_operand_expr(address, context);
    RelocKind kind = long_field ? RelocKind::Abs32 : RelocKind::Abs16;
    auto emit_field = [&](std::int64_t v) {
        if (long_field) {
            emit_long(dest.sections, low32(v));
        } else {
            emit_word(dest.sections, low16(v));
        }
    };
    switch (value.kind) {
    case ExprValueKind::Float:
        report(sink, ReportLevel::Error, WarningCategory::OperandError,
               {file, span.start, span.end}, "float in address expression");
        return;
    case ExprValueKind::Unknown:
        if (long_field) {
            report_pic(sink, file, span, context, pic_absolute_message);
        }
        emit_field(0);
        push_named_reloc(dest, address, context, span, o, 0, kind);
        return;
    case ExprValueKind::Reloc: {
        RelocTarget target = resolve_reloc_target(value.offset(), value.section, address,
                                                  *context.symbols, context.scope,
                                                  context.file_global_names());
        report_implicit_extern(sink, file, address, span, target);
        if (long_field) {
            report_pic(sink, file, span, context, pic_absolute_message);
        }
        // The field and the relocation carry the same addend, taken after the target was resolved:
        // resolving may turn a section offset into an offset from a symbol, so the raw offset
        // would be wrong here.
        emit_field(target.addend);
        push_value_reloc(dest, target, span, o, target.addend, kind);
        return;
    }
    case ExprValueKind::Error:
        if (final_pass_of(context)) {
            report(sink, ReportLevel::Error, WarningCategory::ExprError,
                   {file, address.span.start, address.span.end}, value.message);
        }
        // The zero keeps the field's room in every pass, though the message waits for the final
        // one.
        emit_field(0);
        return;
    case ExprValueKind::Int: emit_field(value.int_value); return;
    }
}

void emit_immediate(const Operand& operand, OpSize size, const EncodeTarget& dest, EvalContext& context,
                    Diagnostics& sink, std::string_view file) {
    if (operand.kind() == OperandKind::RawFpuImmediate) {
        report(sink, ReportLevel::Error, WarningCategory::OperandError,
               {file, operand.span.start, operand.span.end},
               "raw FPU immediate is only valid on an FPU instruction");
        return;
    }
    // Writes the immediate that follows an opcode: one word for Byte and Word sizes, two for Long
    // and Single, four for Double. Byte values occupy the low half of their word. Operands without
    // an immediate payload return without writing.
    const auto* immediate = operand_payload<ImmediateOperand>(operand);
    if (immediate == nullptr) {
        return;
    }
    const Expr& expr = immediate->value;
    if (size == OpSize::Long && emit_raw_relocatable_long(dest, expr, context)) {
        return;
    }
    ExprValue value = evaluate_operand_expr(expr, context);
    bool truncation = context.has_flag(eval_flags::devpac_truncation);
    // Two ways to report a number that doesn't fit: this one leaves the level to the category,
    // while the other is a fixed warning for the truncation flag. Both cases still write the low
    // bits.
    auto range = [&](std::string message) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ImmediateRange,
               {file, expr.span.start, expr.span.end}, std::move(message));
    };
    auto truncated = [&](std::string message) {
        report(sink, ReportLevel::Warning, WarningCategory::ImmediateRange,
               {file, expr.span.start, expr.span.end}, std::move(message));
    };
    std::uint32_t o = section_offset(dest.sections);
    switch (value.kind) {
    case ExprValueKind::Int: {
        std::int64_t v = value.int_value;
        switch (size) {
        case OpSize::Byte:
            // From -128 to 255 the high byte is cleared, so -1 goes out as $00FF. Outside that,
            // the low word is written whole: 300 gives $012C, whose low byte $2C is the operand.
            if (v < -128 || v > 255) {
                if (v >= -32768 && v <= 65535) {
                    if (truncation) {
                        truncated(fmt::format("byte immediate {} truncated to 8 bits (-128..=255)", v));
                    } else {
                        range(fmt::format("byte immediate {} out of range (-128..=255)", v));
                    }
                    emit_word(dest.sections, low16(v));
                    return;
                }
                // Beyond 16 bits the truncation flag no longer softens the report, as the number
                // doesn't even fit the extension word.
                range(fmt::format("byte immediate {} out of range (16-bit extension word)", v));
                emit_word(dest.sections, low16(v));
                return;
            }
            emit_word(dest.sections, static_cast<std::uint16_t>(low32(v) & 0xFFu));
            return;
        case OpSize::Word:
            // The second range admits 32-bit forms of negative words: $FFFFFFFE is taken as -2 and
            // written as $FFFE without a report.
            if (!(v >= -32768 && v <= 65535) && !(v >= 0xFFFF8000LL && v <= 0xFFFFFFFFLL)) {
                if (truncation) {
                    truncated(fmt::format("word immediate {} truncated to 16 bits (-32768..=65535)", v));
                } else {
                    range(fmt::format("word immediate {} out of range (-32768..=65535)", v));
                }
            }
            emit_word(dest.sections, low16(v));
            return;
        case OpSize::Long:
            if (!in_long_range(v)) {
                if (truncation) {
                    truncated(fmt::format("long immediate {} truncated to 32 bits", v));
                } else {
                    range(fmt::format("long immediate {} out of range (32-bit)", v));
                }
            }
            emit_long(dest.sections, low32(v));
            return;
        default:
            report(sink, ReportLevel::ByCategory, WarningCategory::NonstandardSize,
                   {file, expr.span.start, expr.span.end}, "unsupported immediate size");
            return;
        }
    }
    case ExprValueKind::Float:
        if (size == OpSize::Single) {
            emit_long(dest.sections, std::bit_cast<std::uint32_t>(static_cast<float>(value.float_value)));
        } else if (size == OpSize::Double) {
            auto bits = std::bit_cast<std::uint64_t>(value.float_value);
            emit_long(dest.sections, static_cast<std::uint32_t>(bits >> 32));
            emit_long(dest.sections, static_cast<std::uint32_t>(bits));
        } else {
            report(sink, ReportLevel::Error, WarningCategory::OperandError,
                   {file, expr.span.start, expr.span.end}, "float immediate with non-FP size");
        }
        return;
    case ExprValueKind::Unknown:
        // A byte immediate is the low byte of its word.
        switch (size) {
        case OpSize::Byte:
            emit_word(dest.sections, static_cast<std::uint16_t>(
                                          low32(relocate_field(dest, expr, value, o + 1, 1,
                                                               context, sink, file, expr.span)) &
                                          0xFFu));
            return;
        case OpSize::Word:
            emit_word(dest.sections,
                      low16(relocate_field(dest, expr, value, o, 2, context, sink, file,
                                           operand.span)));
            return;
        case OpSize::Long:
            // A difference of two symbols doesn't change when the program is moved, so it isn't
            // reported in position-independent mode. An expression that can't be split counts as
            // absolute and is.
            if (!split_symbol_terms(context, expr).value_or(SymbolTerms{}).second) {
                report_pic(sink, file, operand.span, context, pic_immediate_message);
            }
            emit_long(dest.sections,
                      low32(relocate_field(dest, expr, value, o, 4, context, sink, file,
                                           operand.span)));
            return;
        default: return;
        }
    case ExprValueKind::Reloc: {
        // Bytes branch off before the target is resolved, because relocate_field handles the
        // target itself; resolving first would do that work twice.
        if (size == OpSize::Byte) {
            emit_word(dest.sections, static_cast<std::uint16_t>(
                                          low32(relocate_field(dest, expr, value, o + 1, 1,
                                                               context, sink, file, expr.span)) &
                                          0xFFu));
            return;
        }
        RelocTarget target = resolve_reloc_target(value.offset(), value.section, expr,
                                                  *context.symbols, context.scope,
                                                  context.file_global_names());
        report_implicit_extern(sink, file, expr, operand.span, target);
        switch (size) {
        case OpSize::Word:
            emit_word(dest.sections, low16(target.addend));
            push_value_reloc(dest, target, operand.span, o, target.addend, RelocKind::Abs16);
            return;
        case OpSize::Long:
            report_pic(sink, file, operand.span, context, pic_immediate_message);
            emit_long(dest.sections, low32(target.addend));
            push_value_reloc(dest, target, operand.span, o, target.addend, RelocKind::Abs32);
            return;
        default: return;
        }
    }
    case ExprValueKind::Error:
        if (final_pass_of(context)) {
            report(sink, ReportLevel::Error, WarningCategory::ExprError,
                   {file, expr.span.start, expr.span.end}, value.message);
        }
        // Zeros of the operand's own width keep following code at the same offset as when the
        // expression is good.
        if (size == OpSize::Byte || size == OpSize::Word) {
            emit_word(dest.sections, 0);
        } else if (size == OpSize::Long) {
            emit_long(dest.sections, 0);
        }
        return;
    }
}

bool value_in_current_section(const ExprValue& value, const EvalContext& context) {
    // Section number 0 means there is no current section and matches nothing. The identifier may
    // also be absent for the value's section, so it is tested before it is compared.
    if (!value.is_reloc() || context.section == 0) {
        return false;
    }
    auto id = context_id_of(value.section);
    return id && *id == context.section;
}


bool value_is_external(const ExprValue& value) {
    return value.is_reloc() && value.section.is_external();
}


void push_pc_reloc(const EncodeTarget& dest, std::optional<std::string> symbol,
                   std::optional<SymSection> section, std::uint32_t span_start,
                   std::uint32_t span_end, std::uint32_t offset, std::int32_t addend,
                   RelocKind kind, RelocBranch branch) {
    if (dest.sections.count_relocations_only) {
        // Pass 1 counts its relocations and keeps none: no record is built
        // only to be dropped.
        ++current_section(dest.sections).counted_relocs;
        return;
    }
    SectionReloc reloc;
    reloc.symbol = std::move(symbol);
    reloc.target_section = section;
    // The link names the line of a branch it refuses: one written in an
    // expansion is placed at the source line that made the expansion.
    reloc.span_start = dest.expansion_line ? dest.expansion_line->start : span_start;
    reloc.span_end = dest.expansion_line ? dest.expansion_line->end : span_end;
    reloc.offset = offset;
    reloc.addend = addend;
    reloc.kind = kind;
    reloc.branch = branch;
    push_section_reloc(dest.sections, std::move(reloc));
}


} // namespace asm_core
