/*
 * Records each numeric label with its section, number and location, and prepares the lists that
 * references are looked up in. A definition goes both into the full records and into the backward
 * list. Between passes, the records of the converged layout become the forward list, and the
 * backward list starts empty again.
 */
#include "asm-core/src/passes/numeric_labels.hpp"

#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {

namespace {

SymSection numeric_label_section(const NumericLabelRecord& record) {
    switch (record.section_kind) {
    case SymSectionKind::Text: return SymSection::text();
    case SymSectionKind::Data: return SymSection::data();
    case SymSectionKind::Bss: return SymSection::bss();
    case SymSectionKind::Named: return SymSection::named(record.named_index);
    // Any other kind is taken as external and identified by its section word.
    default: return SymSection::external(record.section_word);
    }
}

} // namespace

void define_numeric_label(PassState& state, std::uint32_t number, bool pass2) {
    const SectionState& sections = state.model.sections;
    NumericLabelRecord record;
    record.section_kind = current_section_kind(sections);
    if (sections.current_named) {
        record.named_index = static_cast<std::uint16_t>(*sections.current_named);
    }
    record.number = static_cast<std::int32_t>(number);
    record.value = current_location(sections);
    // Pass 2 stores UINT32_MAX in place of a tape entry boundary, so this field is not a usable
    // tape position in its records.
    record.entry = pass2 ? UINT32_MAX : tape_entry_boundary(state.layout.tape);
    state.model.numeric_labels.push_back(record);
    state.model.backward_labels.push_back(
        {current_sym_section(state.model.sections), number, record.value});
    // The index is handed the whole list, so the new label must be pushed first. A repeated number
    // is appended as another entry, not merged.
    state.model.backward_index.add(state.model.backward_labels);
}

void expose_converged_numeric_labels(PassState& state) {
    state.model.backward_labels.clear();
    // List and index are cleared together, or the index would still describe labels that are gone.
    state.model.backward_index.clear();
    state.model.forward_labels.clear();
    state.model.forward_labels.reserve(state.layout.converged_numeric_labels.size());
    for (const NumericLabelRecord& record : state.layout.converged_numeric_labels) {
        state.model.forward_labels.push_back({numeric_label_section(record),
                                              static_cast<std::uint32_t>(record.number),
                                              record.value});
    }
    state.model.forward_index.rebuild(state.model.forward_labels);
}

} // namespace asm_core
