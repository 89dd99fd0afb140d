/*
 * Gathers the sections, symbols and offset counter of a pass state into the one record that
 * describes the assembled result.
 */
#include "asm-core/src/passes/pass_object.hpp"

#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {

AssembledObject assembled_object(const PassState& state) {
    const SectionState& sections = state.model.sections;
    // An open offset block supplies its running counter; with none open, the last counter kept is
    // used.
    return AssembledObject{
        .text = sections.text,
        .data = sections.data,
        .bss = sections.bss,
        .named_sections = sections.named_sections,
        .section_selectors = sections.section_name_selectors,
        .symbols = state.model.symbols,
        .offset_counter =
            sections.offset_block ? *sections.offset_block : sections.last_offset_counter,
        .explicit_sections = state.model.mwc_section_directive_seen,
    };
}

} // namespace asm_core
