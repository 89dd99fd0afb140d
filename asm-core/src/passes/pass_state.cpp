/*
 * Builds the evaluation contexts through which a pass reads its current location, and looks up the
 * branch sizes that relaxation settled on. fill_location_fields sets the part that depends on
 * where the pass stands; make_location_context adds flags and size optimisations, and the
 * condition and alignment helpers build on that. A context points into the state's label indexes,
 * macro table and symbol table, so it must not outlive the PassState it was made from, and it has
 * to be built again once the location moves.
 */
#include "asm-core/src/passes/pass_state.hpp"

#include <algorithm>
#include <utility>

#include "asm-core/src/eval/evaluator.hpp"

namespace asm_core {

std::uint16_t target_mode_flags(const PassSettings& options) {
    std::uint16_t flags = 0;
    if (options.pic != 0) {
        flags |= eval_flags::pic;
    }
    if (m68k::cpu_features(options.cpu).is_68020_up) {
        flags |= eval_flags::full_format;
    }
    if (options.raw_image != 0) {
        flags |= eval_flags::no_abs_to_pcrel;
    }
    return flags;
}

namespace {

// 1 + the built-in section, else 4 + the named one (at most 0xFFFF).
std::uint16_t location_section_id(const SectionState& sections) {
    if (sections.current_named) {
        // Added in 64 bits so that the clamp sees the true sum: named section 0 gives 4, 65531
        // gives 0xFFFF, and every higher index shares 0xFFFF.
        std::uint64_t id = 4ull + *sections.current_named;
        return static_cast<std::uint16_t>(id > 0xFFFF ? 0xFFFF : id);
    }
    return static_cast<std::uint16_t>(builtin_index(sections.current_builtin) + 1);
}

} // namespace

void fill_location_fields(PassState& state, EvalContext& context) {
    const SectionState& sections = state.model.sections;
    context.scope = state.model.global_scope;
    context.backward_labels = state.model.backward_labels;
    context.forward_labels = state.model.forward_labels;
    context.backward_index = &state.model.backward_index;
    context.forward_index = &state.model.forward_index;
    context.macros = &state.model.macros;
    context.symbols = &state.model.symbols;
    context.pc = current_location(sections);
    context.abscount = sections.offset_block ? *sections.offset_block : sections.last_offset_counter;
    context.section = location_section_id(sections);
}

EvalContext make_location_context(PassState& state, std::uint8_t carried_byte) {
    EvalContext context;
    fill_location_fields(state, context);
    context.size_opt_flags = standard_size_opts;
    std::uint16_t flags = static_cast<std::uint16_t>(state.settings.eval_flags | 0x0004);
    flags |= target_mode_flags(state.settings.options);
    context.flags = flags;
    context.carried_byte = carried_byte;
    context.use_value_overrides = 0;
    context.raw_reloc_mode = 0;
    return context;
}

EvalContext make_condition_context(PassState& state, std::uint8_t carried_byte) {
    EvalContext context = make_location_context(state, carried_byte);
    // Cleared only once the whole word is built, so the bit goes whether settings.eval_flags or
    // the options put it there.
    context.flags = static_cast<std::uint16_t>(context.flags & ~eval_flags::pic);
    return context;
}

std::uint32_t eval_at_location(PassState& state, std::uint8_t carried_byte, const Expr& expr) {
    EvalContext context = make_location_context(state, carried_byte);
    ExprValue value = evaluate_expr(expr, context);
    // The test is on the signed value before narrowing: 8 gives 8, while 1, 0, -4 and a value that
    // is no integer all give 1.
    if (value.is_int() && value.int_value >= 2) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.int_value));
    }
    return 1;
}

const WordBranchRecord* relaxed_size_entry(const PassState& state, DestKey key,
                                           std::uint32_t offset) {
    return find_word_branch_record(state.layout.relaxed_sizes, key, offset);
}

bool relaxed_size_recorded(const PassState& state, DestKey key, std::uint32_t offset) {
    return relaxed_size_entry(state, key, offset) != nullptr;
}

} // namespace asm_core
