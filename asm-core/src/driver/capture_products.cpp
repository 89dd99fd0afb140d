/*
 * Builds the optional reports of an assembly from one capture, taken out of the pass state once
 * and read by each report that the options ask for.
 */
#include "asm-core/src/driver/capture_products.hpp"

#include <optional>

#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/passes/capture_rows.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/report/listing.hpp"
#include "asm-core/src/report/summary.hpp"

namespace asm_core {

void fill_capture_products(PassState& state, const AssembleOptions& options,
                           std::string_view source_text, AssemblyOutput& output) {
    // Taken before the options are looked at: the state gives up its capture even when no report
    // is wanted, and the rows go when this function returns.
    std::optional<TakenCycleCapture> taken = take_cycle_capture(state);
    // The report fields stay as the caller left them, unset in a fresh output.
    if (!taken) return;
    if (options.want_listing) {
        output.listing = write_listing(taken->rows, taken->cpus, source_text, !options.functions_table);
        output.listing_report = build_listing_report(taken->rows, taken->cpus, source_text);
        output.cycle_snapshot = write_cycle_snapshot(taken->rows, taken->cpus);
    }
    if (options.want_summary) {
        // The sizes come from the state's sections, not from the captured rows, so the state must
        // still hold what the final pass left there.
        const SectionState& sections = state.model.sections;
        output.summary =
            build_summary(taken->rows, section_pc(builtin_section(sections, BuiltinSection::Text)),
                          section_pc(builtin_section(sections, BuiltinSection::Data)),
                          section_pc(builtin_section(sections, BuiltinSection::Bss)), taken->cpus);
    }
}

}  // namespace asm_core
