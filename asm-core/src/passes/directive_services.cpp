/*
 * Routes layout directives to the executors that run them, and supplies services for such work: an
 * evaluation context, a reserve count, a journaled symbol decision, a checked alignment and a NOP
 * fill. All of it works on the one PassState handed in. The pass matters for counts, because only
 * pass 1 can record a reservation whose count may still change. Alignment and fill act on the
 * sections in `state.model.sections`, so their effect depends on which section is current when
 * they are called.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "680x0/src/decode/fixed_words.hpp"
#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/model/expr_walk.hpp"
#include "asm-core/src/passes/definition_journal.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/layout_directives.hpp"
#include "asm-core/src/passes/statement_executor.hpp"

namespace asm_core {

// Tries the four executors in turn; the first that returns true ends the chain, so the later ones
// never see that statement. False means none of them took it.
bool execute_layout_directive(PassState& state, const Statement& statement, bool pass2,
                              Diagnostics& sink) {
    return execute_data_directive(state, statement, pass2, sink) ||
           execute_alignment_directive(state, statement, pass2, sink) ||
           execute_section_directive(state, statement, pass2, sink) ||
           execute_symbol_directive(state, statement, pass2, sink);
}

// The location fields come first, then the refresh adds the dialect bits, date, time and file
// sizes on top of them. `base` is a local, so the refresh writing back into it touches nothing
// shared.
EvalContext directive_context(PassState& state, bool pass2) {
    EvalContext base = make_location_context(state, pass2 ? 1 : 0);
    return refresh_encode_context(state, base);
}

namespace {

// Whether a count tests a name (DEFINED, REFERENCED, a file size): its value
// may change once the names are settled.
bool expr_has_name_query(const Expr& root) {
    return find_expr_node(root, [](const Expr& node) {
               return node.kind() == ExprKind::Query && node.query_arg() == QueryArg::Name;
           }) != nullptr;
}

} // namespace

// A nonzero `deferred_element_size` allows deferral, and then only in pass 1 and only for a count
// that reads a symbol, the location or a name query. The value found now is still returned, so
// layout goes on with a provisional count.
std::uint32_t evaluate_reserve_count(PassState& state, const Expr& count, bool pass2,
                                     std::uint32_t deferred_element_size) {
    EvalContext context = directive_context(state, pass2);
    const bool deferrable = !pass2 && deferred_element_size != 0 &&
                            (expr_references_symbol(count) || expr_references_pc(count) ||
                             expr_has_name_query(count));
    ReferenceRecorder recorder;
    if (deferrable) {
        // The context points at a local recorder, so it must not outlive this call.
        context.recorder = &recorder;
    }
    // The switch sits in the shared symbol table, so the old value is put back right after this
    // one evaluation.
    const bool saved_speculative = std::exchange(state.model.symbols.weak_references, deferrable);
    ExprValue value = evaluate_expr(count, context);
    state.model.symbols.weak_references = saved_speculative;
    // Keeps the low 32 bits: -1 becomes 0xFFFFFFFF. A value that is no integer counts as 0.
    std::uint32_t result =
        value.is_int() ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.int_value))
                       : 0;
    if (deferrable) {
        record_deferred_reservation(state, deferred_element_size, result, count,
                                    std::move(recorder.records));
    }
    return result;
}

// Journals what the symbol looks like at this point; an unknown name leaves no decision. The flag
// adds 1 for a register list, 2 for a register alias and 4 for an offset block, so an alias inside
// an offset block gives 6.
void record_symbol_decision(PassState& state, bool pass2, std::string_view name) {
    std::optional<SymbolSnapshot> snapshot = snapshot_symbol(state.model.symbols, name);
    if (!snapshot) {
        return;
    }
    journal_symbol_snapshot(state, pass2, name);
    PassDecision decision;
    decision.kind = static_cast<std::uint16_t>(snapshot->section.kind);
    decision.first = snapshot->section.index;
    decision.wide = static_cast<std::uint32_t>(snapshot->value);
    decision.flag = static_cast<std::uint8_t>((snapshot->register_list ? 1 : 0) |
                                              (snapshot->register_alias ? 2 : 0) |
                                              (snapshot->in_offset_block ? 4 : 0));
    append_decision(state, pass2, decision);
}

bool align_reserve_checked(PassState& state, std::uint32_t alignment, std::uint32_t start,
                           std::uint32_t end, Diagnostics& sink) {
    if (align_section_reserve(state.model.sections, alignment)) {
        return true;
    }
    report_section_limit(state.inputs.file_name, alignment, start, end, sink);
    return false;
}

// Fills exactly `count` bytes while keeping each NOP on an even position. With start 3 and count
// 8, one zero byte leaves 7: three NOP words follow, then a closing zero byte.
void pad_with_nops(PassState& state, std::uint16_t start_position, std::uint32_t count) {
    SectionState& sections = state.model.sections;
    if ((start_position & 1u) != 0 && count != 0) {
        emit_byte(sections, 0);
        --count;
    }
    std::uint32_t words = count / 2;
    // A fill may be as long as the section allows: after the first word, the
    // words that fit are appended at once, with the same bytes and flags as
    // one emission each; the last word, or the first that no longer fits,
    // goes through the emission that keeps the section's bookkeeping.
    if (words > 2 && sections.current_builtin != BuiltinSection::Bss) {
        emit_word(sections, m68k::fixed_word::nop);
        --words;
        Section& section = current_section(sections);
        const std::uint32_t pc = section_pc(section);
        if (!section.overflowed && pc < section_size_limit) {
            // At most `words - 1` are appended here, so one word is left for the loop below. The
            // guard above keeps `section_size_limit - pc` from wrapping; with 5 bytes of room, 2
            // words fit.
            const auto bulk = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(words - 1, (section_size_limit - pc) / 2));
            section_materialize(section);
            // Read after materializing, so that `at` is the offset where the new words start.
            const std::size_t at = section.bytes.size();
            section.bytes.resize(at + std::size_t{bulk} * 2);
            std::uint8_t* out = section.bytes.data() + at;
            for (std::uint32_t i = 0; i < bulk; ++i, out += 2) {
                out[0] = static_cast<std::uint8_t>(m68k::fixed_word::nop >> 8);
                out[1] = static_cast<std::uint8_t>(m68k::fixed_word::nop & 0xFFu);
            }
            words -= bulk;
        }
    }
    // Stopping at the overflow keeps a huge count from looping on uselessly. In BSS every word
    // comes through here.
    for (std::uint32_t i = 0; i < words && !current_section(sections).overflowed; ++i) {
        emit_word(sections, m68k::fixed_word::nop);
    }
    if (count % 2 != 0) {
        emit_byte(sections, 0);
    }
}

} // namespace asm_core
