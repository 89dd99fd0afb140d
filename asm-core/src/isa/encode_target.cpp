/*
 * Builds sizing slots for span-dependent operands and records them in the section state, and looks
 * up the word-branch sizes of the converged layout. An encoder first gets a slot filled with its
 * rule, rungs and section, then passes it to one of the two offers, which add the addend or
 * constant and record it. Slots travel by value, so a refused offer leaves the caller's copy
 * unchanged and free for another attempt.
 */
#include "asm-core/src/isa/encode_target.hpp"

#include <type_traits>

#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"

namespace asm_core {

static_assert(std::is_same_v<DestKey, std::uint8_t>, "EncodeTarget::relaxed_size takes a DestKey");

const WordBranchRecord* EncodeTarget::relaxed_size(DestKey key, std::uint32_t offset) const {
    return find_word_branch_record(relaxed_sizes, key, offset);
}

RelocSlot EncodeTarget::slot(const SizingRule& rule, std::uint32_t span_start,
                             std::uint32_t span_end, std::uint32_t rung, std::uint32_t floor,
                             std::uint32_t ceiling, std::uint32_t requested) const {
    RelocSlot made;
    made.span_start = span_start;
    made.span_end = span_end;
    made.rule = &rule;
    made.initial_rung = rung;
    made.pass1_rung = rung;
    made.floor = floor;
    made.ceiling = ceiling;
    made.absolute_target_rung = requested;
    made.reference_kind = slot_reference_none;
    made.target_kind = slot_target_constant;
    // The escape flag is set only for these branch rules; with a 68000 or 68010 as target it is 0,
    // with a 68020 it is 1.
    const SizingRuleId id = rule.id;
    if (id == SizingRuleId::JmpToBranch || id == SizingRuleId::JsrToBsr ||
        id == SizingRuleId::Branch68000 || id == SizingRuleId::Branch68020) {
        made.long_escape = branch_byte_ff_is_long(settings.cpu) ? 1 : 0;
    }
    made.section_kind = current_section_kind(sections);
    if (sections.current_named) {
        made.named_index = static_cast<std::uint16_t>(*sections.current_named);
    }
    return made;
}

bool EncodeTarget::offer_named_slot(const EvalContext& context, RelocSlot offered,
                                    const Expr& expr, bool differences) const {
    // One symbol plus a constant is tried first, whatever `differences` says; the pair form is
    // only a fallback.
    if (auto single = split_symbol_offset(context, expr)) {
        offered.addend = single->offset;
        if (single->kind == 1) {
            record_local_reloc_slot(sections, offered, context.scope, single->name,
                                    context.file_global_names());
        } else {
            record_reloc_slot(sections, offered, single->name);
        }
        return true;
    }
    if (!differences) {
        return false;
    }
    auto terms = split_symbol_terms(context, expr);
    if (!terms || !terms->second) {
        return false;
    }
    // Two terms of one sign are no difference: scoped_label_name refuses the
    // one whose sign is not the wanted one.
    const SymbolTerm& a = terms->first;
    const SymbolTerm& b = *terms->second;
    // The terms may come in either order: for -B + A + 4, `a` is B, so the sign test picks A as
    // plus and B as minus, and 4 becomes the addend.
    const SymbolTerm& plus = a.sign > 0 ? a : b;
    const SymbolTerm& minus = a.sign > 0 ? b : a;
    auto added = scoped_label_name(context, plus, 1);
    auto subtracted = scoped_label_name(context, minus, -1);
    if (!added || !subtracted) {
        return false;
    }
    offered.addend = terms->constant;
    record_reloc_slot_pair(sections, offered, *added, *subtracted);
    return true;
}

void EncodeTarget::offer_location_slot(RelocSlot offered, std::int64_t location) const {
    // Keeps the low 32 bits of the location, so $FFFFFFFF is stored as -1.
    offered.constant = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(location)));
    record_reloc_slot(sections, offered, std::nullopt);
}

} // namespace asm_core
