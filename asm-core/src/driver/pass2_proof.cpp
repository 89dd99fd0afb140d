/*
 * Compares what pass 2 left in the pass state with the converged layout stored beside it, then the
 * emitted bytes with the rungs they were sized for. The symbol, numeric label and section size
 * comparisons each return true on equality; otherwise they report one internal error about the
 * first difference and return false. The displacement checks read the text and data images through
 * one helper object built per call. Sizes are matched by index, so the order in which they are
 * gathered is part of the contract.
 */
#include "asm-core/src/driver/pass2_proof.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {

namespace {

constexpr std::string_view pass2_check_tail =
    " (if this was not triggered by a local change, please report the input)";

// The mismatch belongs to no single statement, so the position carries the file name with zero
// offsets; the detail text tells which label differs.
void report_labels_moved(const PassState& state, Diagnostics& sink, const std::string& detail) {
    report(sink, ReportLevel::Error, WarningCategory::Internal, {state.inputs.file_name, 0, 0},
           fmt::format("internal: pass 2 did not reproduce the converged pass-1 layout "
                       "({}); refusing to emit an object whose labels moved between "
                       "the layout the branches were sized against and the one "
                       "emitted{}",
                       detail, pass2_check_tail));
}

} // namespace

// The order is relied on by compare_section_sizes, which reads indexes 0 to 2 as text, data and
// bss and index i from 3 up as named section i - 3. A change here has to be made there and in
// whatever is stored as the converged sizes.
std::vector<std::uint32_t> current_section_sizes(const PassState& state) {
    const SectionState& sections = state.model.sections;
    std::vector<std::uint32_t> sizes{section_pc(sections.text), section_pc(sections.data),
                                     section_pc(sections.bss)};
    for (const NamedSection& named : sections.named_sections) {
        sizes.push_back(section_pc(named.section));
    }
    return sizes;
}

// The converged layout is in the table's walk order: a table whose symbols
// stayed put matches it without a copy or a sort. Otherwise both sides are
// compared, and reported, by name.
bool compare_symbol_layout(PassState& state, Diagnostics& sink) {
    if (symbol_records_match(state.model.symbols, state.layout.converged_symbol_layout)) {
        return true;
    }
    // This overwrites the snapshot kept in the state, which is why the state is not const here,
    // unlike in the other comparisons.
    snapshot_symbol_layout(state.model.symbols, state.layout.symbol_layout);
    const auto& now = state.layout.symbol_layout;
    std::vector<SymbolLayoutEntry> converged =
        name_symbol_records(state.model.symbols, state.layout.converged_symbol_layout);
    // The stored records come in the table's walk order, while the comparison below goes position
    // by position, so they are put in name order first.
    sort_symbol_layout(converged);
    if (now == converged) {
        return true;
    }
    std::size_t shorter = std::min(now.size(), converged.size());
    std::string detail;
    // Only the first difference is reported. A symbol present on one side alone shifts the rest:
    // with a, b, c now and a, c converged, the report pairs b with c.
    for (std::size_t i = 0; i < shorter && detail.empty(); ++i) {
        if (!(now[i] == converged[i])) {
            detail = fmt::format("'{}' at {} pass-2 vs {}.{} converged", now[i].name, now[i].value,
                                 converged[i].name, converged[i].value);
        }
    }
    // Still empty here means that the shorter list is a prefix of the longer one, so only the
    // counts can explain the mismatch.
    if (detail.empty()) {
        detail = fmt::format("{} symbols after pass 2 vs {} in the converged layout", now.size(),
                             converged.size());
    }
    report_labels_moved(state, sink, detail);
    return false;
}

// Labels are paired by their position in the stored lists, with no sorting, so a label recorded in
// another order counts as a difference too.
bool compare_numeric_labels(const PassState& state, Diagnostics& sink) {
    const auto& now = state.model.numeric_labels;
    const auto& converged = state.layout.converged_numeric_labels;
    std::size_t shorter = std::min(now.size(), converged.size());
    for (std::size_t i = 0; i < shorter; ++i) {
        if (!same_numeric_label(now[i], converged[i])) {
            report_labels_moved(state, sink,
                                fmt::format("numeric label '{}' at {} pass-2 vs {}.{} converged",
                                            now[i].number, now[i].value, converged[i].number,
                                            converged[i].value));
            return false;
        }
    }
    if (now.size() == converged.size()) {
        return true;
    }
    report_labels_moved(state, sink,
                        fmt::format("{} numeric labels after pass 2 vs {} in the converged layout",
                                    now.size(), converged.size()));
    return false;
}

bool compare_section_sizes(const PassState& state, Diagnostics& sink) {
    const std::vector<std::uint32_t> now = current_section_sizes(state);
    const auto& converged = state.layout.converged_section_sizes;
    if (now == converged) {
        return true;
    }
    std::size_t shorter = std::min(now.size(), converged.size());
    std::string detail;
    // The loop condition ends the search once a detail is written, so the first differing
    // destination is the one named. Index 4, for example, is reported under the name of
    // named_sections[1].
    for (std::size_t i = 0; i < shorter && detail.empty(); ++i) {
        if (now[i] == converged[i]) {
            continue;
        }
        static constexpr std::string_view builtin_names[3] = {"text", "data", "bss"};
        std::string name;
        if (i < 3) {
            name = builtin_names[i];
        } else if (i - 3 < state.model.sections.named_sections.size()) {
            name = state.model.sections.named_sections[i - 3].name;
        } else {
            name = fmt::format("extra {}", i);
        }
        detail = fmt::format("{} section holds {} bytes pass-2 vs {} converged", name, now[i],
                             converged[i]);
    }
    // The common destinations agree and only their number differs, as when one side has an
    // additional named section.
    if (detail.empty()) {
        detail = fmt::format("{} destinations after pass 2 vs {} in the converged layout",
                             now.size(), converged.size());
    }
    report(sink, ReportLevel::Error, WarningCategory::Internal, {state.inputs.file_name, 0, 0},
           fmt::format("internal: pass 2 did not reproduce the converged pass-1 layout "
                       "({}); refusing to emit an object whose sections moved between "
                       "the layout the branches were sized against and the one "
                       "emitted{}",
                       detail, pass2_check_tail));
    return false;
}

namespace {

// The images of text and data the checks read, with their storage.
class EmittedImages {
public:
    // The storage members are declared ahead of images_, so they are already constructed when
    // these initializers hand them on. Reordering the members would break that.
    explicit EmittedImages(const PassState& state)
        : images_{section_image_bytes(state.model.sections.text, text_storage_),
                  section_image_bytes(state.model.sections.data, data_storage_)} {}

    // Whether the item's displacement fits its rung; reported when not.
    bool check(const PassState& state, Diagnostics& sink, const EmittedItemCheck& item) const {
        // The array has two entries, so a listed item must belong to a section whose kind number
        // is 0 or 1.
        const std::span<const std::uint8_t> image = images_[section_kind_number(item.section_kind)];
        // The first test keeps the subtraction from wrapping. With an image of 96 bytes, offset 90
        // and size 8, the second test compares 8 with 6 and the item is passed over, as there is
        // no complete field to read.
        if (item.offset > image.size() || item.size > image.size() - item.offset) {
            return true;
        }
        const SizingRule& rule = *item.rule;
        auto displacement =
            emitted_displacement(rule, item.rung, image.subspan(item.offset, item.size));
        // No value was read back for this rule and rung, so there is nothing to hold against the
        // bounds.
        if (!displacement) {
            return true;
        }
        const SizingRung& bounds = rule.rungs[item.rung];
        // Both bounds are inclusive: a rung with min -128 and max 127 accepts -128 and rejects
        // 128.
        if (*displacement >= bounds.min && *displacement <= bounds.max) {
            return true;
        }
        report(
            sink, ReportLevel::Error, WarningCategory::Internal,
            {state.inputs.file_name, item.source_start, item.source_end},
            fmt::format("internal: emitted displacement {} does not fit the {} rung of {} (accepts "
                        "Some({}..={})) \u2014 pass 2 encoded a field the relaxed layout cannot "
                        "justify (5.1 #2; if this was not triggered by a local change, please "
                        "report the input)",
                        *displacement, static_cast<unsigned>(item.rung), rule.name, bounds.min,
                        bounds.max));
        return false;
    }

private:
    // Backing bytes for the spans in images_; they live as long as the object, so a span into them
    // stays valid throughout the checks.
    std::vector<std::uint8_t> text_storage_;
    std::vector<std::uint8_t> data_storage_;
    std::span<const std::uint8_t> images_[2];
};

} // namespace

bool check_emitted_displacements(const PassState& state, Diagnostics& sink,
                                 std::span<const EmittedItemCheck> items) {
    // Built once for the whole list, so the section images are not fetched again for each item.
    const EmittedImages images(state);
    for (const EmittedItemCheck& item : items) {
        if (!images.check(state, sink, item)) {
            return false;
        }
    }
    return true;
}

// Same check for the list type that offers its own traversal; the lambda's false carries a failure
// out, already reported by then.
bool check_emitted_displacements(const PassState& state, Diagnostics& sink,
                                 const EmittedItemList& items) {
    const EmittedImages images(state);
    return items.all_of(
        [&](const EmittedItemCheck& item) { return images.check(state, sink, item); });
}

} // namespace asm_core
