/*
 * Encodes BRA, BSR and the conditional branches. encode_branch reads the operand as a target
 * expression, evaluates it, and lets resolve_branch_target sort it into an address, a symbol, a
 * section, an error or an unknown. A symbol or section target is written with a relocation at
 * once; for the rest choose_branch_form picks short, word or NOP, unless the long form or a raw
 * image settles it. Before the final pass a sizing slot is recorded for the layout, and the final
 * pass reads back the word forms the layout settled.
 */
#include "asm-core/src/isa/branch_encoder.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/fixed_words.hpp"
#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/parse/token.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

// Kept in lower case, because register_label_name folds the written text to lower case before it
// compares.
constexpr std::array<std::string_view, 8> branch_data_register_names{
    "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
constexpr std::array<std::string_view, 8> branch_address_register_names{
    "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};

constexpr std::string_view branch_range_template =
    "branch displacement {} does not fit the 16-bit word form (-32768..=32767) and the 68000 "
    "has no long conditional branch — this target cannot be encoded (vasm: error 2029)";
constexpr std::string_view bsr_promotion_message =
    "BSR to the immediately-following instruction cannot use the short form — promoted to .W";
constexpr std::string_view long_escape_promotion_message =
    "short branch (.S/.B) displacement -1 cannot be written on this CPU: a displacement byte of "
    "$FF announces a 32-bit displacement on the 68020 and later and on ColdFire — promoted to .W";

bool fits_branch16(std::int64_t d) {
    return d >= -32768 && d <= 32767;
}

// The index tells named sections apart and is compared for them alone; two sections of another
// kind are the same when their kinds are.
bool same_section(SymSection a, SymSection b) {
    return a.kind == b.kind && (a.kind != SymSectionKind::Named || a.index == b.index);
}

// How the operand names its target.
struct BranchOperandTarget {
    // A register name read as a symbol; most targets are expressions.
    std::optional<Expr> name_expr;
    // Null for a register, whose symbol expression is held in name_expr. A target from
    // branch_operand_target has one of the two set, and readers test this one first.
    const Expr* expr = nullptr;
    bool from_name = false;  // a register name or a bare name
};

} // namespace

// Picks the form from the query alone, without touching any state. The rules run from the
// strictest to the loosest: BSR cases that cannot be short, then a written size, then the
// optimizations for an unsized branch. The numbers beside the shape are bounds for the layout in
// rungs, 0 for short and 1 for word.
BranchFormChoice choose_branch_form(const BranchFormQuery& query) noexcept {
    const std::optional<std::int64_t>& d = query.displacement;
    const bool short_size = query.written == BranchWritten::Short;
    const bool none = query.written == BranchWritten::None;
    // Both constants leave the layout no choice: equal bounds pin the branch to the word form, or
    // to the two bytes of the NOP.
    constexpr BranchFormChoice word{BranchShape::Word, BranchFormNote::None, 1, 1, 1};
    constexpr BranchFormChoice nop{BranchShape::Nop, BranchFormNote::None, 0, 0, 0};
    // A BSR to the next statement, or one word past it, where the layout
    // settled the word form: a short form there would be a BSR of 0. A
    // written .S counts too: its target may be an equate of the location
    // after it, which moves with the branch's size.
    const bool bsr_word = query.bsr && (none || short_size) && (!d || *d == 0 || *d == 2) &&
                          query.word_record;
    // A displacement byte of 0 tells the processor to read a word displacement, so a short BSR to
    // the next instruction does not exist. Nor can it become a NOP, because the call must still
    // push its return address.
    if (query.bsr && (bsr_word || query.target_follows)) {
        if (short_size) {
            return {BranchShape::Word, BranchFormNote::BsrPromoted, 0, 1, 0};
        }
        return word;
    }
    // Displacement 0 without a layout record: the word form is pinned here too, since a shorter
    // one could not hold it.
    if (query.bsr && none && d == 0) {
        return word;
    }
    // This includes a .L on a CPU without the long form, which encode_branch hands over as Word.
    if (query.written == BranchWritten::Word) {
        return word;
    }
    if (short_size) {
        // A plain branch to the next instruction has no effect, so two bytes of NOP stand in for
        // the short form that cannot encode 0.
        if (d == 0) {
            return query.bsr ? BranchFormChoice{BranchShape::Word, BranchFormNote::BsrPromoted, 0,
                                                1, 0}
                             : nop;
        }
        // -1, or +1 at the word form the layout kept for a -1 short form
        // (a target just past the branch moves with its size).
        if (query.long_escape &&
            (d == -1 || (d == 1 && query.final_pass && query.word_record))) {
            return {BranchShape::Word, BranchFormNote::LongEscapePromoted, 0, 1, 0};
        }
        // An unknown displacement keeps the written short form for now. A known one of 127 is
        // short, while 128 is promoted to the word form with a note.
        if (!d || fits_branch8(*d)) {
            return {BranchShape::Short, BranchFormNote::None, 0, 1, 0};
        }
        return {BranchShape::Word, BranchFormNote::ShortPromoted, 0, 1, 0};
    }
    // In the final pass a word record wins even when the distance would now fit a byte: the layout
    // has already counted four bytes here, and a shorter branch would move everything after it.
    if ((query.final_pass && query.word_record) || !query.short_opt) {
        return word;
    }
    // A target not yet known, such as a forward reference, starts short only when forward branches
    // may be shortened.
    if (!d) {
        return query.forward_short ? BranchFormChoice{BranchShape::Short, BranchFormNote::None, 0,
                                                      1, 1}
                                   : word;
    }
    // A distance of 0 has no short form, so an unsized branch becomes a NOP where that is allowed
    // and otherwise a pinned word.
    if (*d == 0) {
        return query.nop_opt && !query.bsr ? nop : word;
    }
    // Backward branches may shorten without further permission, forward ones need forward_short.
    // So -10 becomes short at once, while +10 without the permission gets the pinned word form.
    const bool may_shorten = *d < 0 || query.forward_short;
    // The displacement -1 would give the byte $FF, which on CPUs with the long escape announces a
    // 32-bit displacement; it falls through to the word form.
    if (fits_branch8(*d) && may_shorten && !(*d == -1 && query.long_escape)) {
        return {BranchShape::Short, BranchFormNote::None, 0, 1, 1};
    }
    // When shortening is allowed the bounds stay open from 0 to 1, so a branch too far now may
    // still shrink as the code around it does. Otherwise all bounds are 1.
    return {BranchShape::Word, BranchFormNote::None, may_shorten ? std::uint8_t{0} : std::uint8_t{1},
            1, 1};
}

// A mnemonic that is no branch gives 0, which is also BRA's field; a caller that has to tell them
// apart uses branch_cc_for_key.
std::uint8_t branch_cc_for_mnemonic(std::string_view upper) noexcept {
    return branch_cc_for_key(mnemonic_key(upper)).value_or(0);
}

std::optional<std::uint8_t> branch_cc_for_key(std::uint64_t upper_key) noexcept {
    // A branch's own spelling: not a fused one (BEQS), a jump alias (JBEQ)
    // or BT and BF, whose conditions are BRA's and BSR's fields.
    const m68k::FoundForm found = m68k::find_form(upper_key);
    const m68k::InstructionForm* form = found.form;
    if (form == nullptr || found.fused_letter != 0 || !form->alias_of.empty() ||
        form->has(m68k::form_flag::classless) ||
        form->has(m68k::form_flag::decoded_otherwise)) {
        return std::nullopt;
    }
    switch (form->value) {
    case m68k::InstructionClass::Bra:
    case m68k::InstructionClass::Bsr:
    case m68k::InstructionClass::Bcc: return m68k::condition_field(*form);
    default: return std::nullopt;
    }
}

// Sorts an evaluated target by what encode_branch can do with it: an address gives a displacement,
// a symbol or section reference gives a relocation, and an unknown is encoded with a placeholder
// of 0.
BranchTarget resolve_branch_target(const ExprValue& value, const Expr& expr,
                                   const EncodeTarget& dest, const EvalContext& context) {
    const SymbolTable& symbols = dest.symbols;
    switch (value.kind) {
    // The true marks an address written as a plain number; the sizing slot carries it on as
    // constant_address.
    case ExprValueKind::Int: return BranchAddress{value.int_value, true};
    case ExprValueKind::Error: return BranchError{value.message};
    case ExprValueKind::Unknown:
    case ExprValueKind::Float:
        // With implicit externals a missing name would already have become a relocatable value, so
        // what remains unevaluated is an error; without them it may yet be resolved and is
        // answered as unknown.
        if (symbols.implicit_extern) {
            return BranchError{"branch target expression does not evaluate to an address"};
        }
        return BranchUnknown{};
    case ExprValueKind::Reloc: break;
    }
    // Narrowed to 32 bits by way of the unsigned type, so a larger offset wraps modulo 2^32.
    const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(value.offset()));
    const SymSection current = current_sym_section(dest.sections);
    // The symbol a relocation would name; a branch within the section needs
    // it only in Gas, so it is picked where it is read.
    auto pick = [&] {
        return pick_reloc_symbol(expr, symbols, context.scope, context.file_global_names());
    };
    auto symbol_value = [&](std::string_view name) -> std::int32_t {
        const Symbol* symbol = lookup_symbol(symbols, name);
        return symbol != nullptr ? symbol->value : 0;
    };
    if (same_section(value.section, current)) {
        // In Gas a branch to an exported symbol keeps the symbol even within its section, so that
        // a relocation is written. The symbol's own value comes off the offset: a target at $104
        // with the symbol at $100 leaves 4.
        if (context.has_flag(eval_flags::gas_dialect)) {
            std::string picked = pick();
            const Symbol* symbol = lookup_symbol(symbols, picked);
            if (symbol != nullptr && symbol->exported) {
                return BranchSymbolRef{picked, offset - symbol->value, false};
            }
        }
        // A relocatable symbol in the expression also keeps its name, although the value lies in
        // the current section.
        if (auto imported = first_relocatable_symbol_in_expr(expr, symbols)) {
            return BranchSymbolRef{std::string(*imported), offset - symbol_value(*imported), false};
        }
        return BranchAddress{value.offset(), false};
    }
    std::string picked = pick();
    if (value.section.is_external()) {
        // An external value has no address here, so the offset is passed on as it stands. A name
        // missing from the symbol table is marked undeclared, which report_implicit_extern_target
        // later reads.
        const bool undeclared = lookup_symbol(symbols, picked) == nullptr;
        return BranchSymbolRef{picked, offset, undeclared};
    }
    if (value.section.kind != SymSectionKind::Named) {
        return BranchSectionRef{value.section, offset};
    }
    // A target in another named section is given by its symbol when a usable one was picked. A
    // ".L" label or an empty name falls back to the section: with the symbol at $20 and the target
    // at $24 the first way gives symbol plus 4, the second section plus $24.
    if (!picked.empty() && !(picked.size() > 1 && picked.starts_with(".L")) &&
        picked.find(" .L") == std::string::npos) {
        return BranchSymbolRef{picked, offset - symbol_value(picked), false};
    }
    return BranchSectionRef{value.section, offset};
}

// Reports an error without stopping the encoding: the caller still writes the word with the low 16
// bits, so later offsets are unaffected. Before the final pass nothing is reported, since the
// distance can still change.
void check_word_branch_range(const EncodeCall& call, bool known, std::int64_t displacement,
                             bool bcc) {
    if (!known || !call.final_pass() || fits_branch16(displacement)) {
        return;
    }
    // An unsized branch is sized by the 68000's forms on every CPU: a CPU
    // with the long form names itself and the size that reaches.
    if (bcc && call.cpu_020_up()) {
        report(call.sink, ReportLevel::Error, WarningCategory::BranchRange, statement_span(call),
               fmt::format("branch displacement {} does not fit the 16-bit word "
                           "form (-32768..=32767); on the {} write the branch "
                           "with .L",
                           displacement, m68k::cpu_kind_name(call.cpu())));
        return;
    }
    report(call.sink, ReportLevel::Error, WarningCategory::BranchRange, statement_span(call),
           fmt::format(fmt::runtime(branch_range_template), displacement));
}

// Drops a trailing part of the target that does not evaluate and takes it for a comment, with a
// warning from the start of that part. This waits for the final pass, because earlier a symbol may
// merely not have been defined yet. The expression must outlive the reference returned.
const Expr& shorten_branch_target(const EvalContext& context, const Expr& expr,
                                  Diagnostics& sink, std::string_view file) {
    if (!context.final_pass()) {
        return expr;
    }
    auto pending = evaluate_pending_difference(context, expr);
    if (!pending) {
        return expr;
    }
    report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
           {file, pending->rest_start, expr.span.end},
           "branch target expression does not evaluate past this point — "
           "interpreting the trailing expression as a comment");
    return *pending->leading;
}

void report_branch_target_error(const EncodeCall& call, const BranchError& error,
                                const Expr& expr) {
    // An expression with an empty span cannot be pointed at, so the whole statement is marked
    // instead.
    const bool spanned = expr.span.end > expr.span.start;
    report(call.sink, ReportLevel::Error, WarningCategory::ExprError,
           {call.file, spanned ? expr.span.start : call.statement.start,
            spanned ? expr.span.end : call.statement.end},
           std::string(error.message));
}

void report_implicit_extern_target(const EncodeCall& call, const BranchTarget& target,
                                   const Expr& expr) {
    const auto* symbol = std::get_if<BranchSymbolRef>(&target);
    // Targets other than an undeclared symbol pass without a report.
    if (symbol == nullptr || !symbol->undeclared) return;
    report_implicit_extern_name(call.sink, call.file, expr, symbol->name,
                                {call.statement.start, call.statement.end});
}

namespace {

// The label a register names: the register's name as written, so that a
// label spelled in capitals is found; an alias or another spelling of the
// register gives its plain name.
std::string_view register_label_name(std::string_view plain, const Operand& operand,
                                     std::string_view text) {
    const ExprSpan span = operand.span;
    // The span is checked before the text is cut, and a length other than the plain name's already
    // rules out the same spelling.
    if (span.start > span.end || span.end > text.size() || span.end - span.start != plain.size()) {
        return plain;
    }
    const std::string_view written = text.substr(span.start, plain.size());
    // Setting bit $20 turns a capital into its small letter and leaves a digit as it is, so "D0"
    // matches "d0" and is returned as written.
    const bool same = std::ranges::equal(written, plain, [](char a, char b) {
        return static_cast<char>(a | 0x20) == b;
    });
    return same ? written : plain;
}

// Reads the operand as a place to branch to. Registers are accepted as possible label names;
// operands of kinds not listed give an empty result, which encode_branch reports as an error.
std::optional<BranchOperandTarget> branch_operand_target(const Operand& operand,
                                                         std::string_view text) {
    BranchOperandTarget target;
    switch (operand.kind()) {
    case OperandKind::DataRegister:
        target.name_expr = Expr::symbol(
            register_label_name(branch_data_register_names[data_register_number(operand)],
                                operand, text),
            operand.span);
        target.from_name = true;
        break;
    case OperandKind::AddressRegister:
        target.name_expr = Expr::symbol(
            register_label_name(branch_address_register_names[address_register_number(operand)],
                                operand, text),
            operand.span);
        target.from_name = true;
        break;
    case OperandKind::StackPointer:
        target.name_expr = Expr::symbol(register_label_name("sp", operand, text), operand.span);
        target.from_name = true;
        break;
    case OperandKind::Absolute:
    case OperandKind::AbsoluteShort:
    case OperandKind::AbsoluteLong: {
        const Expr* expr = bare_expression(operand);
        target.expr = expr;
        // A bare symbol counts as a name just as a register does, so offer_branch_slot treats both
        // alike; a compound expression such as label+4 does not.
        target.from_name = expr->kind() == ExprKind::Symbol;
        return target;
    }
    default: return std::nullopt;
    }
    target.expr = nullptr;
    return target;
}

struct BranchForm {
    bool short_size = false;  // .S or .B written
    bool word_size = false;
    bool long_size = false;   // .L written
    bool none = false;        // no size (or a size no branch has)
};

// Sets exactly one of the four flags. The suffix .S arrives as OpSize::Single, the floating-point
// size, and on a branch means short just as .B does.
BranchForm branch_form(std::optional<OpSize> size) {
    BranchForm form;
    if (!size) {
        form.none = true;
    } else if (*size == OpSize::Byte || *size == OpSize::Single) {
        form.short_size = true;
    } else if (*size == OpSize::Word) {
        form.word_size = true;
    } else if (*size == OpSize::Long) {
        form.long_size = true;
    } else {
        form.none = true;
    }
    return form;
}

// The operation word and its displacement as one run: most branches take
// this form, in both passes.
void emit_word_branch(const EncodeCall& call, std::uint8_t cc, std::optional<std::int64_t> d) {
    // An unknown displacement is written as 0, a known one as its low 16 bits: -2 becomes $FFFE.
    // BEQ, condition 7, with displacement $10 gives the bytes 67 00 00 10, where the 00 after the
    // 67 selects the word form.
    const std::uint16_t displacement =
        d ? static_cast<std::uint16_t>(static_cast<std::uint64_t>(*d)) : std::uint16_t{0};
    const std::array<std::uint8_t, 4> words = {
        static_cast<std::uint8_t>(0x60 | cc), 0x00, static_cast<std::uint8_t>(displacement >> 8),
        static_cast<std::uint8_t>(displacement)};
    emit_word_run(call.dest.sections, words);
}

void emit_short_branch(const EncodeCall& call, std::uint8_t cc, std::int64_t d) {
    // The displacement is the low byte of the operation word: BNE, condition 6, with -4 gives
    // $66FC. The caller must have made sure that it fits.
    emit(call, static_cast<std::uint16_t>(0x6000 | cc << 8 |
                                          (static_cast<std::uint64_t>(d) & 0xFF)));
}

void emit_long_branch(const EncodeCall& call, std::uint8_t cc, std::optional<std::int64_t> d) {
    // The low byte $FF announces the 32-bit displacement that follows, six bytes in all.
    emit(call, static_cast<std::uint16_t>(0x60FF | cc << 8));
    emit_long(call.dest.sections,
              d ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(*d)) : 0);
}

// The relocated form of a target outside the current section.
void emit_external_branch(const EncodeCall& call, std::uint8_t cc, const BranchForm& form,
                          bool long_form, std::optional<std::string> symbol,
                          std::optional<SymSection> section, std::int32_t offset) {
    // Taken before the operation word is written, so that the relocation places below count from
    // the start of the instruction.
    const std::uint32_t at = section_offset(call.dest.sections);
    const std::uint32_t start = call.statement.start;
    const std::uint32_t end = call.statement.end;
    // The link writes the displacement: it is told the field is a branch's,
    // so that it can refuse a short one the processor would misread.
    const RelocBranch branch =
        branch_byte_ff_is_long(call.cpu()) ? RelocBranch::LongEscape : RelocBranch::Branch;
    if (form.short_size) {
        // The displacement byte lies at at + 1, but the processor counts from at + 2. A
        // PC-relative relocation counts from its own field, so the addend is one less to make up
        // the difference.
        emit(call, static_cast<std::uint16_t>(0x6000 | cc << 8));
        push_pc_reloc(call.dest, std::move(symbol), section, start, end, at + 1, offset - 1,
                      RelocKind::Pc8, branch);
    } else if (long_form) {
        // The field starts at at + 2, the very place the processor counts from, so the offset
        // needs no correction; the same holds for the word form below.
        emit(call, static_cast<std::uint16_t>(0x60FF | cc << 8));
        push_pc_reloc(call.dest, std::move(symbol), section, start, end, at + 2, offset,
                      RelocKind::Pc32);
        emit_long(call.dest.sections, 0);
    } else {
        // Unsized branches come here as well as .W: the distance is unknown until the link, so no
        // shorter form is tried.
        emit(call, static_cast<std::uint16_t>(0x6000 | cc << 8));
        push_pc_reloc(call.dest, std::move(symbol), section, start, end, at + 2, offset,
                      RelocKind::Pc16, branch);
        emit(call, 0);
    }
}

// What the layout may do with the branch, in rungs: 0 is two bytes, 1 the word form, 2 the long
// form. The defaults leave it free between short and word, starting from word.
struct BranchSlotPlan {
    std::uint32_t floor = 0;
    std::uint32_t ceiling = 1;
    std::uint32_t requested = 1;
    // Set when the two bytes written are a NOP, which has no displacement field for a relocation
    // to fill.
    bool nop = false;
};

// Names the slot by how the target was written.
void offer_branch_slot(const EncodeCall& call, RelocSlot slot, const BranchOperandTarget& target,
                       const Expr* expr, std::optional<std::int64_t> known_target,
                       std::uint32_t pc) {
    // A target given by name alone is tied to that name. With a known address the slot is first
    // anchored at the equate and then recorded without a name; with an unknown one the name is
    // recorded for a later lookup. The slot must be complete before it is recorded.
    if (target.from_name) {
        if (known_target) {
            std::string_view name = target.expr != nullptr ? target.expr->name()
                                                           : target.name_expr->name();
            anchor_slot_at_equate(call.dest.tape, slot, name, *known_target, *known_target);
            record_reloc_slot(call.dest.sections, slot, std::nullopt);
        } else {
            std::string_view name = target.expr != nullptr ? target.expr->name()
                                                           : target.name_expr->name();
            record_reloc_slot(call.dest.sections, slot, name);
        }
        return;
    }
    if (expr == nullptr) {
        return;
    }
    // A numeric label may be defined many times, so its number alone would be ambiguous; the slot
    // also keeps the direction in which to search.
    if (expr->kind() == ExprKind::NumericLabelRef) {
        slot.numeric_label = static_cast<std::int32_t>(expr->label_number());
        slot.reference_kind = expr->direction() == Direction::Forward ? slot_reference_forward
                                                                      : slot_reference_backward;
        record_reloc_slot(call.dest.sections, slot, std::nullopt);
        return;
    }
    auto terms = split_symbol_terms(call.context, *expr);
    if (known_target) {
        // Only a single location term with a plus sign, and nothing else but a constant, passes
        // here. At pc $100 the target `*+8` is $108, which matches, and the slot gets constant
        // $100 and addend 8.
        if (terms && !terms->second && terms->first.kind == term_pc && terms->first.sign == 1 &&
            *known_target == static_cast<std::int64_t>(pc) + terms->constant) {
            // `*+k`: the branch's own place plus k, bound to its own entry so
            // that the distance stays k whatever grows around it (the target
            // address with k added again reached k past it).
            slot.constant = static_cast<std::int32_t>(pc);
            slot.addend = terms->constant;
            record_reloc_slot(call.dest.sections, slot, std::nullopt);
            return;
        }
        if (auto single = split_symbol_offset(call.context, *expr)) {
            const Symbol* symbol = single->kind == 1 ? nullptr
                                                     : lookup_symbol(call.dest.symbols, single->name);
            // A slot may be bound to a symbol only when the layout here decides where it lies.
            // Absolute, external, weak and imported symbols are therefore left out.
            const bool in_section = single->kind == 1 ||
                                    (symbol != nullptr && !symbol->section.is_absolute() &&
                                     !symbol->section.is_external() && !symbol->weak &&
                                     !is_symbol_imported(call.dest.symbols, single->name));
            // The equate is tried before the plain name; when neither binding succeeds, the slot
            // recorded at the end holds the target as the bare constant it was given.
            if (single->kind != 1 && symbol != nullptr && in_section &&
                anchor_slot_at_equate(call.dest.tape, slot, single->name, symbol->value,
                                      *known_target)) {
                record_reloc_slot(call.dest.sections, slot, std::nullopt);
                return;
            }
            if (in_section && call.dest.offer_named_slot(call.context, slot, *expr, false)) {
                return;
            }
        }
        record_reloc_slot(call.dest.sections, slot, std::nullopt);
        return;
    }
    call.dest.offer_named_slot(call.context, slot, *expr, true);
}

} // namespace

// Writes one branch in either kind of pass, where cc is the condition field of the operation word.
// Operand errors return before anything is written. An unresolved or erroneous target still takes
// up its bytes, with displacement 0, so that the offsets of later code stay meaningful.
void encode_branch(const EncodeCall& call, std::uint8_t cc) {
    // Field 1 would be the condition "never", and the processor uses it for BSR.
    const bool is_bsr = cc == 1;
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "branch instruction requires a target operand");
        return;
    }
    std::optional<BranchOperandTarget> target = branch_operand_target(call.operand(0), call.dest.text);
    if (!target) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "branch target must be a label or expression");
        return;
    }
    // A register may name a label; by the final pass every label is known, so
    // a register no label carries is a register, and no branch takes one.
    if (target->name_expr && call.final_pass() &&
        lookup_symbol(call.dest.symbols, target->name_expr->name()) == nullptr) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "branch target must be a label or expression");
        return;
    }
    // The expression belongs either to the operand or to `target`, so `target` has to live as long
    // as `expr` is used.
    const Expr& expr = target->expr != nullptr
                           ? shorten_branch_target(call.context, *target->expr, call.sink, call.file)
                           : *target->name_expr;
    ExprValue value = evaluate_operand_value(expr, call.context);
    // Before the final pass a single external symbol, with or without an offset, is treated as
    // unknown. It then goes through the form choice and gets a sizing slot, where
    // emit_external_branch would return without one.
    if (!call.final_pass() && value_is_external(value)) {
        if (auto single = split_symbol_offset(call.context, expr)) {
            value = ExprValue::unknown();
        }
    }
    BranchTarget resolved = resolve_branch_target(value, expr, call.dest, call.context);

    std::optional<SymSection> pcrel_section;
    // With this flag a branch inside its own section gets a relocation as well. The section is
    // noted here, and the relocation waits until the size of the instruction is known.
    if (call.context.has_flag(eval_flags::pcrel_relocs) && target->expr != nullptr &&
        value_in_current_section(value, call.context)) {
        pcrel_section = value.section;
    }
    bool raw_resolved = false;
    // In a raw image, a symbol that lies in the current section is turned back into an address
    // instead of a relocation: value $200 with offset 4 gives $204.
    if (call.dest.settings.raw_image != 0) {
        if (auto* symbol_ref = std::get_if<BranchSymbolRef>(&resolved)) {
            const Symbol* symbol = lookup_symbol(call.dest.symbols, symbol_ref->name);
            if (symbol != nullptr && same_section(symbol->section, current_sym_section(call.dest.sections))) {
                resolved = BranchAddress{static_cast<std::int64_t>(symbol->value) + symbol_ref->offset,
                                         false};
                raw_resolved = true;
            }
        }
    }

    const BranchForm form = branch_form(call.statement.size);
    // A .L branch that keeps its 32-bit displacement (68020 up, ColdFire);
    // the CPU is asked only where .L is written.
    const bool long_form =
        form.long_size && (call.cpu_020_up() || call.cpu() == m68k::CpuKind::ColdFire);
    // Both places are read before any byte is written: the displacement, the layout lookup and the
    // emitted size all count from the start of the instruction.
    const std::uint32_t pc = current_section_pc(call.dest.sections);
    const std::uint32_t start_offset = section_offset(call.dest.sections);

    std::optional<std::int64_t> d;
    std::optional<std::int64_t> known_target;
    bool from_number = false;
    if (auto* address = std::get_if<BranchAddress>(&resolved)) {
        // The processor counts from two bytes past the operation word's address. From pc $1000 to
        // $1010 the displacement is $0E.
        d = address->value - static_cast<std::int64_t>(pc) - 2;
        known_target = address->value;
        from_number = address->from_number;
    } else if (auto* error = std::get_if<BranchError>(&resolved)) {
        // Reported once, in the final pass; d stays empty and the branch is still written with a
        // placeholder.
        if (call.final_pass()) {
            report_branch_target_error(call, *error, expr);
        }
    } else if (auto* symbol_ref = std::get_if<BranchSymbolRef>(&resolved)) {
        report_implicit_extern_target(call, resolved, expr);
        // A relocated branch is finished here: its size does not depend on the layout, so it gets
        // no sizing slot.
        emit_external_branch(call, cc, form, long_form, symbol_ref->name, std::nullopt,
                             symbol_ref->offset);
        return;
    } else if (auto* section_ref = std::get_if<BranchSectionRef>(&resolved)) {
        emit_external_branch(call, cc, form, long_form, std::nullopt, section_ref->section,
                             section_ref->offset);
        return;
    }

    // The converged layout may have settled this branch on its word form.
    // Pass 1 reads it for a BSR alone: another branch keeps it for the final pass.
    const WordBranchRecord* relaxed =
        is_bsr || call.final_pass()
            ? call.dest.relaxed_size(current_dest_key(call.dest.sections), start_offset)
            : nullptr;
    // Before the final pass offsets can still shift, so a record found at this offset may belong
    // to another statement; its span must match too. In the final pass section and offset are
    // enough.
    const bool relaxed_here =
        relaxed != nullptr &&
        (call.final_pass() ||
         (relaxed->span_start == call.statement.start && relaxed->span_end == call.statement.end));

    BranchSlotPlan plan;
    // An unsized branch resolved for a raw image keeps the word form; a floor of 1 meets the
    // default ceiling of 1 and pins it.
    if (raw_resolved && form.none) {
        check_word_branch_range(call, d.has_value(), d.value_or(0), true);
        emit_word_branch(call, cc, d);
        plan.floor = 1;
    } else if (long_form) {
        // The long form reaches any 32-bit distance, so it skips the range check and is pinned at
        // rung 2.
        emit_long_branch(call, cc, d);
        plan = {2, 2, 2, false};
    } else {
        const BranchFormChoice choice = choose_branch_form({
            .displacement = d,
            .written = form.short_size ? BranchWritten::Short
                       : form.none     ? BranchWritten::None
                                       : BranchWritten::Word,
            .bsr = is_bsr,
            .target_follows = call.statement.target_follows != 0,
            .word_record = relaxed_here,
            .final_pass = call.final_pass(),
            .short_opt = call.size_opt(SizeOpt::ShortBranches),
            .nop_opt = call.size_opt(SizeOpt::BranchToNextAsNop),
            .forward_short = call.context.has_flag(eval_flags::forward_short_branches),
            .long_escape = branch_byte_ff_is_long(call.cpu()),
        });
        // The final pass reports the form it writes: pass 1 may measure a
        // distance the layout changes after (earlier branches relax), and
        // its figure would stand beside the true one.
        const BranchFormNote note =
            call.final_pass() ? choice.note : BranchFormNote::None;
        // The notes are reported by category and the promoted form is written all the same.
        if (note == BranchFormNote::BsrPromoted) {
            report(call.sink, ReportLevel::ByCategory, WarningCategory::NonstandardSize,
                   statement_span(call), bsr_promotion_message);
        } else if (note == BranchFormNote::ShortPromoted) {
            // The displacement can be read without a test here, since choose_branch_form gives
            // this note only for a known one.
            report(
                call.sink, ReportLevel::ByCategory, WarningCategory::BranchPromotion,
                {call.file, call.statement.start, call.statement.end},
                fmt::format("short branch (.S/.B) displacement {} is out of range (-128..=127) — "
                            "promoted to .W (vasm rejects this outright; use -Werror to fail "
                            "here)",
                            *d));
        } else if (note == BranchFormNote::LongEscapePromoted) {
            report(call.sink, ReportLevel::ByCategory, WarningCategory::BranchPromotion,
                   {call.file, call.statement.start, call.statement.end},
                   long_escape_promotion_message);
        }
        switch (choice.shape) {
        // An unknown distance is written as 0 to hold the two bytes; it is not meant to run in
        // that form.
        case BranchShape::Short: emit_short_branch(call, cc, d.value_or(0)); break;
        case BranchShape::Nop: emit(call, m68k::fixed_word::nop); break;
        case BranchShape::Word:
            check_word_branch_range(call, d.has_value(), d.value_or(0), true);
            emit_word_branch(call, cc, d);
            break;
        }
        plan = {choice.floor, choice.ceiling, choice.requested, choice.shape == BranchShape::Nop};
    }

    const std::uint32_t emitted = section_offset(call.dest.sections) - start_offset;
    // The relocation follows the size actually written: six bytes have a 32-bit field, four a
    // 16-bit one, both at offset 2. Two bytes have an 8-bit field at offset 1, whose addend is one
    // less for the same reason as in emit_external_branch. A displacement of 0 gets no relocation.
    if (pcrel_section && known_target && d != 0) {
        const auto addend = static_cast<std::int32_t>(static_cast<std::uint64_t>(*known_target));
        if (emitted == 6) {
            push_pc_reloc(call.dest, std::nullopt, pcrel_section, call.statement.start,
                          call.statement.end, start_offset + 2, addend, RelocKind::Pc32);
        } else if (emitted == 4) {
            push_pc_reloc(call.dest, std::nullopt, pcrel_section, call.statement.start,
                          call.statement.end, start_offset + 2, addend, RelocKind::Pc16);
        } else if (emitted == 2 && !plan.nop) {
            push_pc_reloc(call.dest, std::nullopt, pcrel_section, call.statement.start,
                          call.statement.end, start_offset + 1, addend - 1, RelocKind::Pc8);
        }
    }

    // By now the layout has settled the sizes, so slots are recorded in earlier passes only.
    if (call.final_pass()) {
        return;
    }
    // zero_ok tells the layout that the distance may shrink to 0. That holds where the branch then
    // becomes a NOP, by the optimization or by a written .S, and not for BSR.
    std::optional<RelocSlot> slot = branch_sizing_slot(
        call.dest, long_form ? SizingRuleId::Branch68020 : SizingRuleId::Branch68000,
        {call.statement.start, call.statement.end}, emitted,
        {
            .floor = plan.floor,
            .ceiling = plan.ceiling,
            .requested = plan.requested,
            .known_target = known_target,
            .from_number = from_number,
            .zero_ok = !is_bsr && (call.size_opt(SizeOpt::BranchToNextAsNop) || form.short_size),
        });
    if (slot) {
        offer_branch_slot(call, *slot, *target, target->expr, known_target, pc);
    }
}

std::optional<RelocSlot> branch_sizing_slot(const EncodeTarget& dest, SizingRuleId rule_id,
                                            ExprSpan span, std::uint32_t emitted,
                                            const BranchSlotBounds& bounds) {
    const SizingRule& rule = sizing_rule(rule_id);
    // The rung follows from the bytes written. When the rule has no rung of that size there is
    // nothing to resize, and the result is empty.
    const std::optional<std::uint32_t> rung = rule.rung_of_size(emitted);
    if (!rung) {
        return std::nullopt;
    }
    RelocSlot slot = dest.slot(rule, span.start, span.end, *rung, bounds.floor,
                               bounds.ceiling, bounds.requested);
    // The known target narrowed to 32 bits, or 0 when unknown; offer_branch_slot may replace it
    // with another base.
    slot.constant = bounds.known_target
                        ? static_cast<std::int32_t>(static_cast<std::uint64_t>(*bounds.known_target))
                        : 0;
    slot.constant_address = bounds.from_number ? 1 : 0;
    slot.zero_ok = bounds.zero_ok ? 1 : 0;
    // The same 2 that encode_branch subtracts from the distance; the two must agree, or the layout
    // would size by a different displacement than the one written.
    slot.pc_offset = 2;
    return slot;
}

// Changes the first captured slot in place, so that a jump is sized by the rule that turns it into
// a branch. Nothing happens unless capture_state is 1.
void mark_jump_slot(SectionState& sections, bool jsr) {
    if (sections.capture_state != 1) {
        return;
    }
    RelocSlot& slot = sections.captured_slots[0];
    slot.rule = &sizing_rule(jsr ? SizingRuleId::JsrToBsr : SizingRuleId::JmpToBranch);
    // Equal bounds mean the size was fixed and must stay so; otherwise the ceiling goes to 2, and
    // a slot bounded 0 to 1 becomes 0 to 2.
    if (slot.floor != slot.ceiling) {
        slot.ceiling = 2;
    }
}

} // namespace asm_core
