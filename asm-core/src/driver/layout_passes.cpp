#include "asm-core/src/driver/layout_passes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "asm-core/src/driver/pass2_proof.hpp"
#include "asm-core/src/layout/relaxation.hpp"
#include "asm-core/src/model/builtin_section.hpp"
#include "asm-core/src/layout/sizing_law.hpp"
#include "asm-core/src/layout/target_binding.hpp"
#include "asm-core/src/passes/definition_replay.hpp"
#include "asm-core/src/passes/numeric_labels.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/passes/statement_executor.hpp"

namespace asm_core {

namespace {

constexpr std::string_view layout_report_tail =
    "(if this was not triggered by a local change, please report the input)";
constexpr std::uint32_t relayout_round_limit = 8;
constexpr std::uint64_t reservation_growth_limit = 0x4000000;

void report_layout_internal(const PassState& state, Diagnostics& sink, std::string message) {
    report(sink, ReportLevel::Error, WarningCategory::Internal, {state.inputs.file_name, 0, 0},
           std::move(message));
}

// Under the round bound asked for, else the default one of the tape as
// binding left it. Binding only raises floors or pins an item at rung 0,
// so the bound of the bound tape is never below the rounds relaxation can
// take: every round that grows takes one of its steps.
RelaxResult relax_under_limit(const PassState& state) {
    return state.settings.options.relax_passes
               ? relax_layout(state.layout.tape, *state.settings.options.relax_passes)
               : relax_layout(state.layout.tape);
}

// The relaxed layout of one round.
struct RelaxedLayout {
    std::vector<std::uint32_t> sizes;    // per entry
    std::vector<std::uint32_t> offsets;  // per entry, within its destination; empty when unasked
    std::vector<std::uint32_t> totals;   // per destination
    std::vector<std::int32_t> bases;     // per destination
};

// Only the numeric labels read the entries' offsets: without them the
// layout holds none. The sizes and bases relaxation kept are taken over.
RelaxedLayout relayout_lay_out(const LayoutTape& tape, RelaxResult& relaxed, bool with_offsets) {
    RelaxedLayout layout;
    const bool kept = !relaxed.sizes.empty();
    layout.sizes = kept ? std::move(relaxed.sizes) : entry_sizes_for_rungs(tape, relaxed.rungs);
    layout.totals.assign(tape.destinations.size(), 0);
    if (with_offsets) {
        layout.offsets.reserve(tape.entries.size());
    }
    for (std::size_t e = 0; e < tape.entries.size(); ++e) {
        std::uint32_t d = tape.entries[e].destination;
        if (with_offsets) {
            layout.offsets.push_back(layout.totals[d]);
        }
        layout.totals[d] += layout.sizes[e];
    }
    layout.bases = kept ? std::move(relaxed.bases) : destination_bases(tape, layout.sizes);
    relaxed.sizes = {};
    relaxed.bases = {};
    return layout;
}

std::uint64_t relayout_position_key(DestKey key, std::uint32_t offset) {
    return static_cast<std::uint64_t>(key) << 32 | offset;
}

// Moves every label of the tape to the relaxed layout; false (reported) when
// the symbol table lacks one.
bool relayout_labels(PassState& state, Diagnostics& sink, const RelaxedLayout& layout) {
    const LayoutTape& tape = state.layout.tape;
    const std::size_t live = std::min<std::size_t>(tape.live_labels, tape.labels.size());
    std::vector<std::uint32_t> order(live);
    std::iota(order.begin(), order.end(), 0);
    // Pass 1 records labels in entry order unless a label was placed
    // after the fact: only then is there anything to sort.
    const auto by_entry = [&](std::uint32_t a, std::uint32_t b) {
        return tape.labels[a].entry < tape.labels[b].entry;
    };
    if (!std::is_sorted(order.begin(), order.end(), by_entry)) {
        std::stable_sort(order.begin(), order.end(), by_entry);
    }
    // Each label stands after the entries recorded before it: the walk
    // takes the labels in entry order and sums the entries up to each.
    std::vector<std::uint32_t> running(tape.destinations.size(), 0);
    const std::size_t entry_count = tape.entries.size();
    std::size_t e = 0;
    // Each label's value is set by a search of the symbol table, whose
    // index a large source holds outside the cache: the search of the label
    // a few ahead is started first.
    constexpr std::size_t label_lead = 4;
    for (std::size_t at = 0; at < order.size(); ++at) {
        if (at + label_lead < order.size()) {
            state.model.symbols.symbols.prefetch(
                tape_label_name(tape, tape.labels[order[at + label_lead]]));
        }
        const TapeLabel& label = tape.labels[order[at]];
        for (const std::size_t before = std::min<std::size_t>(label.entry, entry_count);
             e < before; ++e) {
            running[tape.entries[e].destination] += layout.sizes[e];
        }
        if (label.destination >= tape.destinations.size()) {
            continue;
        }
        auto value =
            static_cast<std::uint32_t>(layout.bases[label.destination]) + running[label.destination];
        std::string_view name = tape_label_name(tape, label);
        if (!set_symbol_value(state.model.symbols, name, static_cast<std::int32_t>(value))) {
            report_layout_internal(state, sink,
                                   fmt::format("internal: relaxed layout names label '{}', which "
                                               "pass 1 did not define {}",
                                               name, layout_report_tail));
            return false;
        }
    }
    return true;
}

// Moves the numeric labels: through their own entry, else an entry or a
// destination end at their pass-1 offset.
void relayout_numeric_labels(PassState& state, const RelaxedLayout& layout,
                             const std::vector<std::uint32_t>& saved_values) {
    if (state.model.numeric_labels.empty()) {
        return;
    }
    const LayoutTape& tape = state.layout.tape;
    // The first entry at each position, as (position key, entry) pairs sorted
    // by key: 16 bytes per entry, where a hash map of the whole tape would
    // cost a node and a bucket per entry at the layout peak.
    struct PositionEntry {
        std::uint64_t key;
        std::uint32_t entry;
    };
    std::vector<PositionEntry> entry_positions;
    entry_positions.reserve(tape.entries.size());
    std::unordered_map<std::uint64_t, std::uint32_t> end_map;
    std::vector<std::uint32_t> recorded(tape.destinations.size(), 0);
    RecordedSizeWalk recorded_sizes(tape);
    for (std::uint32_t e = 0; e < tape.entries.size(); ++e) {
        const TapeEntry& entry = tape.entries[e];
        DestKey key = tape_entry_key(tape, entry);
        entry_positions.push_back(
            {relayout_position_key(key, static_cast<std::uint32_t>(entry.location)), e});
        recorded[entry.destination] += static_cast<std::uint32_t>(recorded_sizes.at(e, entry));
    }
    // Equal positions in tape order: the first entry at a position leads.
    std::sort(entry_positions.begin(), entry_positions.end(),
              [](const PositionEntry& a, const PositionEntry& b) {
                  return a.key != b.key ? a.key < b.key : a.entry < b.entry;
              });
    const auto entry_at = [&](std::uint64_t key) -> std::optional<std::uint32_t> {
        auto found = std::lower_bound(
            entry_positions.begin(), entry_positions.end(), key,
            [](const PositionEntry& item, std::uint64_t value) { return item.key < value; });
        if (found == entry_positions.end() || found->key != key) {
            return std::nullopt;
        }
        return found->entry;
    };
    for (std::uint32_t d = 0; d < tape.destinations.size(); ++d) {
        const TapeDestination& destination = tape.destinations[d];
        DestKey key = dest_key_of(destination.section_kind, destination.named_index);
        end_map[relayout_position_key(key, static_cast<std::uint32_t>(destination.base) + recorded[d])] = d;
    }
    std::vector<std::uint32_t> values(state.model.numeric_labels.size());
    for (std::size_t i = 0; i < state.model.numeric_labels.size(); ++i) {
        NumericLabelRecord& label = state.model.numeric_labels[i];
        label.value = saved_values[i];
        values[i] = label.value;
        if (label.section_kind == SymSectionKind::External) {
            continue;
        }
        DestKey key = dest_key_of(label.section_kind, label.named_index);
        auto relaxed_entry = [&](std::uint32_t e) {
            return static_cast<std::uint32_t>(layout.bases[tape.entries[e].destination]) +
                   layout.offsets[e];
        };
        if (label.entry < tape.entries.size() &&
            tape_entry_key(tape, tape.entries[label.entry]) == key &&
            static_cast<std::uint32_t>(tape.entries[label.entry].location) == label.value) {
            values[i] = relaxed_entry(label.entry);
        } else if (std::optional<std::uint32_t> found =
                       entry_at(relayout_position_key(key, label.value))) {
            values[i] = relaxed_entry(*found);
        } else if (auto end = end_map.find(relayout_position_key(key, label.value)); end != end_map.end()) {
            values[i] = static_cast<std::uint32_t>(layout.bases[end->second]) +
                        layout.totals[end->second];
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        state.model.numeric_labels[i].value = values[i];
    }
}

// Sizes the deferred reservations again; true when one changed its entry.
bool grow_reservations(PassState& state) {
    std::vector<TapeEntrySize> sizes;
    for (const ReservationRecord& record : state.layout.reserve_records) {
        std::uint64_t size = static_cast<std::uint64_t>(static_cast<std::uint32_t>(record.count)) *
                             record.element_size;
        if (size > reservation_growth_limit ||
            record.tape_entry >= state.layout.tape.entries.size()) {
            continue;
        }
        sizes.push_back(
            {record.tape_entry, static_cast<std::int32_t>(static_cast<std::uint32_t>(size))});
    }
    return resize_tape_entries(state.layout.tape, sizes);
}

// Sizes of text, data, bss and each named section in the relaxed layout,
// from the sizes of its destinations.
std::vector<std::uint32_t> converged_destination_sizes(
    const PassState& state, const std::vector<std::uint32_t>& destination_totals) {
    const std::size_t named = state.model.sections.named_sections.size();
    std::vector<std::uint32_t> totals(3 + named, 0);
    for (std::size_t d = 0; d < state.layout.tape.destinations.size(); ++d) {
        const TapeDestination& destination = state.layout.tape.destinations[d];
        const SymSectionKind kind = destination.section_kind;
        std::size_t index = is_builtin_kind(kind) ? section_kind_number(kind)
                                                  : builtin_section_count + destination.named_index;
        if (!is_builtin_kind(kind) && destination.named_index >= named) {
            continue;
        }
        totals[index] += destination_totals[d];
    }
    return totals;
}

void reset_before_pass2(PassState& state) {
    state.model.global_scope.clear();
    state.settings.options = state.inputs.base_options;
    state.settings.cpu_stack.clear();
    {
        DefinitionGuard guard = lock_definitions(state.model.setstr_state);
        clear_definitions(*guard);
    }
    state.settings.opsyn_aliases.clear();
    state.model.shared_definitions_enabled = false;
    state.model.symbols.shared_definitions = nullptr;
    state.model.numeric_labels.clear();
    expose_converged_numeric_labels(state);
    // Every definition there is has been made and replayed: a name still
    // without an entry is an external for the linker to resolve.
    state.model.symbols.implicit_extern = true;
    state.model.symbols.local_labels_final = state.settings.options.raw_image == 0;
}

// The checks after pass 2; false once one fails.
bool check_pass2(PassState& state, Diagnostics& sink, bool skip_final_checks,
                 const LayoutProofs& proofs) {
    Diagnostics repeats = new_diagnostics(sink.levels);
    test_rept_counts(state, repeats);
    const bool repeats_failed = repeats.had_error;
    merge_diagnostics(sink, std::move(repeats));
    if (repeats_failed) {
        return false;
    }
    if (!final_pass_repeats_decisions(state)) {
        state.layout.rerun_requested = true;
        return false;
    }
    if (skip_final_checks || sink.had_error) {
        return false;
    }
    if (proofs.sizing_law) {
        report_sizing_law(*proofs.sizing_law, state.inputs.file_name, sink);
        return false;
    }
    if (sink.had_error) {
        return false;
    }
    return compare_symbol_layout(state, sink) && compare_numeric_labels(state, sink) &&
           compare_section_sizes(state, sink) &&
           check_emitted_displacements(state, sink, proofs.emitted_items);
}

} // namespace

bool run_layout_passes(PassState& state, Diagnostics& sink, bool skip_final_checks) {
    if (auto inconsistency = check_tape_consistency(state.layout.tape, state.model.sections)) {
        report_layout_internal(state, sink,
                        fmt::format("internal: layout tape inconsistent after pass 1 ({}); "
                                    "refusing to continue {}",
                                    *inconsistency, layout_report_tail));
        return false;
    }
    // Pass 1 is done: what the shortcuts kept for it alone, pass 1's
    // section bytes and relocations, and the room the tape's entries were
    // backed past the last of them go before the layout peak.
    pass_shortcuts::before_layout(state);
    give_back_backed_room(state.layout.tape.entries);
    release_section_relocations(state.model.sections);
    release_section_bytes(state.model.sections);
    replay_definitions(state, sink);
    if (sink.had_error) {
        return false;
    }
    // Pass 1 has run every numeric label definition there is.
    state.model.symbols.numeric_labels_final = true;
    bind_relaxation_targets(state.layout.tape, state.model.sections.name_arena, state.model.symbols,
                            state.model.numeric_labels, state.settings.dialect == Dialect::Gas,
                            state.settings.options.raw_image != 0);
    // The bound slots name their targets by tape position: the names they
    // were bound by go before the relaxation peak.
    release_slot_names(state.model.sections);
    RelaxResult relaxed = relax_under_limit(state);
    if (!relaxed.converged) {
        report_layout_internal(state, sink,
                        fmt::format("internal: branch relaxation did not converge within {} "
                                    "iterations; raise the limit with `--opt-relax-passes=<N>` "
                                    "(if a large value is needed, please report the input)",
                                    relaxed.bound));
        return false;
    }
    std::vector<std::uint32_t> saved_label_values;
    saved_label_values.reserve(state.model.numeric_labels.size());
    for (const NumericLabelRecord& label : state.model.numeric_labels) {
        saved_label_values.push_back(label.value);
    }
    // The entry sizes of the final layout: those of the round that grew no
    // reservation, whose tape and rungs stay as they are from then on.
    std::vector<std::uint32_t> final_sizes;
    std::vector<std::uint32_t> final_totals;
    std::vector<std::int32_t> final_bases;
    for (std::uint32_t round = 1;; ++round) {
        RelaxedLayout layout =
            relayout_lay_out(state.layout.tape, relaxed, !state.model.numeric_labels.empty());
        if (!relayout_labels(state, sink, layout)) {
            return false;
        }
        relayout_numeric_labels(state, layout, saved_label_values);
        rederive_tape_equates(state, layout.sizes, layout.bases, sink);
        place_journal_contexts(state, layout.sizes, layout.bases);
        replay_definitions(state, sink);
        if (sink.had_error) {
            return false;
        }
        if (!grow_reservations(state)) {
            final_sizes = std::move(layout.sizes);
            final_totals = std::move(layout.totals);
            final_bases = std::move(layout.bases);
            break;
        }
        relaxed = relax_under_limit(state);
        if (!relaxed.converged) {
            report(sink, ReportLevel::Error, WarningCategory::LayoutError,
                   {state.inputs.file_name, 0, 0},
                   "branch relaxation did not converge after reserve growth");
            return false;
        }
        if (round == relayout_round_limit) {
            report_layout_internal(state, sink,
                            fmt::format("internal: reserve counts did not stabilize within 8 "
                                        "relaxation rounds {}",
                                        layout_report_tail));
            return false;
        }
    }
    state.layout.converged_section_sizes = converged_destination_sizes(state, final_totals);
    state.layout.converged_numeric_labels = state.model.numeric_labels;

    // The labels and equates have taken their last values: they go before
    // the proofs are taken beside the tape.
    release_tape_labels(state.layout.tape);
    reset_before_pass2(state);
    // What the checks after pass 2 need of the converged layout, taken now
    // from the tape and the per-entry rungs and sizes: pass 2 records
    // nothing on the tape, and runs without holding them. The sizing law
    // is only asked when the checks will run.
    LayoutProofs proofs = take_layout_proofs(state.layout.tape, relaxed.rungs, final_sizes,
                                             std::move(final_bases), !skip_final_checks);
    state.layout.relaxed_sizes = std::move(proofs.word_branches);
    // The layout is fixed from here on: the tape, the rungs and the entry
    // sizes go before pass 2 builds its bytes, whose peak they would add to.
    state.layout.tape = LayoutTape{};
    relaxed = RelaxResult{};
    // The word branches were given room for one per slot: what pass 2
    // keeps is only what they hold, copied now that the tape has gone.
    state.layout.relaxed_sizes.shrink_to_fit();
    std::vector<std::uint32_t>().swap(final_sizes);
    std::vector<std::uint32_t>().swap(final_totals);
    // Neither the proofs nor the reset before pass 2 move a symbol: the
    // converged symbols are taken here, after the tape has gone, rather
    // than beside it at the layout peak.
    snapshot_symbol_records(state.model.symbols, state.layout.converged_symbol_layout);
    // The statement path when asked for, for a GST object of the GstAsm
    // dialect, and for a source with OPSYN; the typed pass otherwise, where
    // it runs.
    const PassSettings& base = state.inputs.base_options;
    const bool statements_asked =
        base.statement_path_only != 0 || base.gst_link_form != 0 || state.model.has_opsyn;
    switch (pass_shortcuts::final_pass_stretch(state, statements_asked, sink)) {
    case pass_shortcuts::FinalPass::Ran:
        break;
    case pass_shortcuts::FinalPass::Statements:
        run_statement_pass(state, true, sink);
        break;
    case pass_shortcuts::FinalPass::Restart:
        return false;
    }
    pass_shortcuts::end_final_pass(state);
    return check_pass2(state, sink, skip_final_checks, proofs);
}

} // namespace asm_core
