/*
 * Turns one source text into output bytes plus diagnostics, or into a located failure.
 * assemble_source expands includes, parses, lowers the statements and runs the passes in a loop
 * that may start over, then filters and locates the reports, checks that the output format can
 * hold the result and writes it. One Diagnostics sink and one PassState travel through all of
 * this; a copy of the sink taken before parsing is what a restart returns to. Reports carry text
 * offsets until locate_diagnostics gives them places, so the text and its source map must live
 * until then. The remaining entry points are thin wrappers or do the expansion alone.
 */
#include "asm-core/src/driver/assemble_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "asm-core/src/object/aout_object.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/object/dri_writer.hpp"
#include "asm-core/src/object/elf_writer.hpp"
#include "asm-core/src/driver/assembly_passes.hpp"
#include "asm-core/src/driver/capture_products.hpp"
#include "asm-core/src/passes/execution_control.hpp"
#include "asm-core/src/passes/capture_rows.hpp"
#include "asm-core/src/passes/line_exec.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/fast/first_pass_feed.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/object/gst_writer.hpp"
#include "asm-core/src/object/hunk_writer.hpp"
#include "asm-core/src/source/includes.hpp"
#include "asm-core/src/isa/lowering.hpp"
#include "asm-core/src/object/lout_writer.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm-core/src/passes/pass_object.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/object/purec_object.hpp"
#include "asm-core/src/object/raw_reloc_table.hpp"
#include "asm-core/src/object/seka_writer.hpp"
#include "asm-core/src/util/shortcuts.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "asm-core/src/driver/statement_scans.hpp"
#include "fs/src/traits.hpp"

namespace asm_core {

namespace {

// The lexer keeps 32-bit offsets.
constexpr std::uint64_t entry_source_size_limit = std::numeric_limits<std::uint32_t>::max();

// The last record, whenever the limit dropped some: how many were dropped.
void entry_note_suppressed(Diagnostics& sink, std::string_view file_name) {
    if (sink.suppressed_count == 0) return;
    sink.records.push_back(make_diagnostic(
        Severity::Warning, WarningCategory::Internal, {file_name, 0, 0},
        fmt::format("{} further diagnostic(s) suppressed (diagnostic limit reached)",
                    sink.suppressed_count)));
    // Clearing the count keeps a second call on the same sink from adding a second notice.
    sink.suppressed_count = 0;
}

// A failure before the passes (include expansion, parsing): its records
// located, the suppression notice last as after the passes.
AssemblyFailure entry_fail_located(Diagnostics& sink, std::string_view text, const SourceMap& map,
                                   std::string_view file_name) {
    // The notice joins the records before they are located, so the whole list goes through one
    // call. The sink's records are moved out, which means the caller must return the failure and
    // not report into the sink again.
    entry_note_suppressed(sink, file_name);
    locate_diagnostics(sink.records, text, map);
    return AssemblyFailure{std::move(sink.records)};
}

// The source file's name without its directories.
std::string_view entry_file_component(std::string_view path) {
    // Either kind of slash ends a directory, whichever comes last: "a\b/c.s" gives "c.s". A path
    // without a slash is returned whole, and one that ends in a slash gives an empty name. The
    // result views the caller's path and must not outlive it.
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Drops every record that repeats an earlier one by (message, start,
// severity, category).
void entry_remove_repeated_reports(std::vector<Diagnostic>& records) {
    // The end offset is not part of the key: two records with the same message and start count as
    // one even when their ends differ, and the earlier one stays.
    struct Key {
        std::string_view message;
        std::uint32_t start;
        Severity severity;
        WarningCategory category;
        bool operator==(const Key&) const = default;
    };
    // Fields are shifted and mixed by exclusive or. Two different keys may share a hash; the
    // defaulted equality of Key then tells them apart, so a collision costs time and drops no
    // record.
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::string_view>{}(key.message) ^ (std::size_t{key.start} << 8) ^
                   static_cast<std::size_t>(key.severity) ^
                   (static_cast<std::size_t>(key.category) << 4);
        }
    };
    std::unordered_set<Key, KeyHash> seen;
    // Indices are collected first because the keys in `seen` view the messages inside `records`.
    // Moving a record during the scan could leave a key looking at text that has gone.
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Diagnostic& record = records[i];
        // insert reports true for the first record with a given key, so of records A, B, A the
        // indices 0 and 1 are kept and the order of the survivors is unchanged.
        if (seen.insert({record.message, record.start, record.severity, record.category}).second) {
            keep.push_back(i);
        }
    }
    std::vector<Diagnostic> kept;
    kept.reserve(keep.size());
    for (std::size_t i : keep) {
        kept.push_back(std::move(records[i]));
    }
    records = std::move(kept);
}

// The same after location: (file, line, column, message, severity, category).
void entry_remove_repeated_located_reports(std::vector<Diagnostic>& records) {
    // Start offsets are not compared here. Records that differ in their offsets pass the first
    // filter and are dropped by this one when location gave them the same file, line and column
    // along with an equal message, severity and category.
    std::vector<Diagnostic> kept;
    kept.reserve(records.size());
    struct Key {
        std::string_view file;
        std::uint32_t line;
        std::uint32_t col;
        std::string_view message;
        Severity severity;
        WarningCategory category;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::string_view>{}(key.message) ^
                   std::hash<std::string_view>{}(key.file) * 31 ^
                   (std::size_t{key.line} << 12) ^ (std::size_t{key.col} << 4) ^
                   static_cast<std::size_t>(key.severity) ^
                   (static_cast<std::size_t>(key.category) << 2);
        }
    };
    // Keys view the records' texts, so the records move only after the scan.
    std::unordered_set<Key, KeyHash> seen;
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Diagnostic& record = records[i];
        if (seen.insert({record.file, record.line, record.col, record.message, record.severity,
                         record.category})
                .second) {
            keep.push_back(i);
        }
    }
    for (std::size_t i : keep) {
        kept.push_back(std::move(records[i]));
    }
    records = std::move(kept);
}

// A failure after the passes: the located diagnostics and one more error.
AssemblyFailure entry_fail_output(std::vector<Diagnostic> records, std::string_view file_name,
                            std::string message, std::uint32_t start = 0, std::uint32_t end = 0) {
    // The records passed in are already located, and this one is added without another locating
    // step. It keeps line and column 0; start and end are 0 as well when the problem has no single
    // place in the text.
    Diagnostic record = make_diagnostic(Severity::Error, WarningCategory::Internal,
                                        {file_name, 0, 0}, std::move(message));
    record.start = start;
    record.end = end;
    records.push_back(std::move(record));
    return AssemblyFailure{std::move(records)};
}

// Madmac and Rmac objects end each of text and data on an even size.
void entry_even_section_ends(SectionState& sections) {
    // A section of 5 bytes gets a reserved run of one byte at offset 5 and one more pending byte,
    // which makes 6. An even size is left alone, and so is a size of 0x10000000 (256 MiB) or more,
    // the limit that the message in entry_output_check names.
    for (Section* section : {&sections.text, &sections.data}) {
        std::uint32_t size = section_pc(*section);
        if ((size & 1) != 0 && size < 0x10000000) {
            section->reserved.push_back({size, 1});
            ++section->pending;
        }
    }
}

// Returns the message of the first problem found, or nullopt when the output can be written. The
// order is fixed: first the test that belongs to raw or to object output, then section size, then
// named sections. It runs before any bytes are built, and entry_raw_image and
// entry_write_container rely on it having passed.
std::optional<std::string> entry_output_check(const PassState& state, std::uint8_t kind) {
    const SectionState& sections = state.model.sections;
    // Raw output skips the BSS tests, because entry_raw_image copies the bytes of BSS into the
    // image like those of text and data.
    if (kind == output_kind_raw) {
        if (sections.address_wrapped) {
            return std::string(
                "the image runs past the end of the 32-bit address space (an `org` places its "
                "last bytes above $FFFFFFFF, where addresses wrap and no label resolves)");
        }
    } else {
        // Both BSS problems share the closing advice below. Non-zero bytes are tested first, so a
        // relocation in BSS is named when there are no such bytes.
        std::optional<std::string> problem;
        if (sections.bss_nonzero_bytes != 0) {
            problem = fmt::format(
                "{} byte(s) of non-zero content emitted into BSS: a BSS section reserves zeroed "
                "space and holds no bytes in an object, so the data would be silently discarded",
                sections.bss_nonzero_bytes);
        } else if (nobits_has_relocations(sections)) {
            problem = "a symbol reference was emitted into BSS: it needs a relocation, but a BSS "
                      "section holds no bytes for the linker to patch, so the reference would be "
                      "silently dropped";
        }
        if (problem) {
            return fmt::format("{}. Use `ds.*` to reserve space, or move the data to "
                               "`text`/`data`. (A ZERO initialiser \u2014 `dc.l 0`, a zero-filled "
                               "`dcb`/`.fill` \u2014 reserves, and is accepted.)",
                               *problem);
        }
    }
    // This test applies to raw and object output alike.
    if (auto overflowed = overflowed_section_name(sections)) {
        return fmt::format(
            "section `{}` exceeds the maximum section size of {} MiB. No 68k program comes near "
            "it, so this is malformed input \u2014 but the assembler cannot simply emit it: a "
            "section length is 32 bits, and a large enough sum wraps it, moving every label past "
            "the wrap to a silently wrong address.",
            *overflowed, 256);
    }
    // GEMDOS output passes along with ELF because entry_write_container writes an ELF object for
    // both. Raw output is refused here too, so an image is not built from a state that has named
    // sections.
    if (!sections.named_sections.empty() && kind != output_kind_elf &&
        kind != output_kind_gemdos) {
        std::string names;
        for (const NamedSection& named : sections.named_sections) {
            names += names.empty() ? "" : ", ";
            names += named.name;
        }
        return fmt::format("GAS named sections require `--obj=elf` (or `--prg`, which assembles "
                           "via ELF); this output format cannot hold distinct named sections and "
                           "would silently drop their bytes while still emitting their symbols. "
                           "Named section(s): {}",
                           names);
    }
    return std::nullopt;
}

// What stopped a raw image, with the text range it came from. A range of 0 to 0 means that the
// problem belongs to the whole source and not to one statement.
struct EntryOutputProblem {
    std::string message;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// Refuses what a flat image cannot express, in three steps: overlapping sections, then PC-relative
// references between sections, then undefined symbols. Bytes are joined after all three have
// passed, so a failure leaves no partial image.
std::expected<std::vector<std::uint8_t>, EntryOutputProblem> entry_raw_image(const PassState& state,
                                                                  const AssembleOptions& options) {
    const SectionState& sections = state.model.sections;
    if (!single_section_image(sections)) {
        // With two or more sections holding content their names go into the message. Otherwise the
        // image failed the test for another reason and the message speaks of the section directive
        // instead.
        std::vector<std::string_view> holding = builtin_sections_with_content(sections);
        std::string reason;
        if (holding.size() >= 2) {
            std::string names;
            for (std::string_view name : holding) {
                names += names.empty() ? "" : ", ";
                names += name;
            }
            reason = fmt::format("{} sections hold content ({})", holding.size(), names);
        } else {
            reason = "a section directive opened a new section while another already held content";
        }
        return std::unexpected(EntryOutputProblem{fmt::format(
            "raw flat output cannot hold overlapping sections, but {}. The flat image is one "
            "contiguous buffer that merely concatenates sections, while every section is "
            "anchored at address 0 \u2014 so labels would not resolve to where their bytes "
            "actually land. Keep the content in a single section (an `org` *inside* it is fine, "
            "and so is opening the sections *before* any content is emitted), or emit a "
            "relocatable object with `--obj`.",
            reason)});
    }
    std::vector<const Section*> all{&sections.text, &sections.data, &sections.bss};
    for (const NamedSection& named : sections.named_sections) {
        all.push_back(&named.section);
    }
    // The loop does not stop at the first hit, since the same walk gathers the undefined names.
    // When several references cross sections, the last one in section order is the one whose range
    // is reported.
    const SectionReloc* cross_section = nullptr;
    std::vector<std::string_view> undefined;
    for (const Section* section : all) {
        for (const SectionReloc& reloc : section->relocs) {
            // A relocation that carries a symbol counts as an undefined reference below. One
            // without a symbol is refused if its kind is PC-relative or a GST link; other kinds
            // without a symbol pass.
            if (!reloc.symbol &&
                (reloc.kind == RelocKind::Pc32 || reloc.kind == RelocKind::Pc16 ||
                 reloc.kind == RelocKind::Pc8 || reloc.kind == RelocKind::GstLink)) {
                cross_section = &reloc;
            }
            if (reloc.symbol) {
                undefined.push_back(*reloc.symbol);
            }
        }
    }
    if (cross_section != nullptr) {
        return std::unexpected(EntryOutputProblem{
            fmt::format("raw flat output cannot hold a PC-relative reference across sections "
                        "({}): the displacement is carried by a relocation, and a flat image has "
                        "no relocation table and no link step \u2014 so it would be silently "
                        "emitted as a zero displacement, addressing the instruction itself. Keep "
                        "the target in the same section, or emit a relocatable object with "
                        "`--obj`.",
                        reloc_kind_name(cross_section->kind)),
            cross_section->span_start, cross_section->span_end});
    }
    if (!undefined.empty()) {
        // Sorting puts equal names side by side, which std::unique needs. References to foo, bar
        // and foo become "bar, foo", and the count of two then selects the plural "symbols" in the
        // message.
        std::sort(undefined.begin(), undefined.end());
        undefined.erase(std::unique(undefined.begin(), undefined.end()), undefined.end());
        std::string names;
        for (std::string_view name : undefined) {
            names += names.empty() ? "" : ", ";
            names += name;
        }
        return std::unexpected(EntryOutputProblem{fmt::format(
            "raw flat output cannot reference undefined symbol{} ({}): there is no relocation "
            "table and no link step, so the reference could never be resolved and would be "
            "silently emitted as a zero displacement. Define the symbol in this file, or emit a "
            "relocatable object with `--obj`.",
            undefined.size() > 1 ? "s" : "", names)});
    }
    std::vector<std::uint8_t> image;
    // Text, data and BSS follow one another without a gap. A section's pending bytes are zeros not
    // yet stored in its buffer: 4 stored and 2 pending bytes add 6 to the image.
    for (const Section* section : {&sections.text, &sections.data, &sections.bss}) {
        image.insert(image.end(), section->bytes.begin(), section->bytes.end());
        image.insert(image.end(), section->pending, 0);
    }
    if (options.raw_reloc_table) {
        write_raw_reloc_table(sections, image);
    }
    // Runs last, on the finished image: 4E 75 00 00 becomes 4E 75. The test for an empty image
    // ends the loop when the whole image is zeros, and the result is then empty.
    if (options.strip_trailing_zeros) {
        while (!image.empty() && image.back() == 0) {
            image.pop_back();
        }
    }
    return image;
}

// The branches of an ELF object whose displacements the link writes, each
// located like a diagnostic.
std::vector<LinkedBranch> entry_linked_branches(const SectionState& sections,
                                                std::string_view file_name,
                                                std::string_view text, const SourceMap& map) {
    std::vector<LinkedBranch> branches;
    // Relocations marked RelocBranch::None do not come from branches and are skipped. For the
    // others the place goes into `statement` as offsets, which the locating step further down
    // turns into a line and column.
    const auto collect = [&](const Section& section, std::string_view name) {
        for (const SectionReloc& reloc : section.relocs) {
            if (reloc.branch == RelocBranch::None) {
                continue;
            }
            LinkedBranch& branch = branches.emplace_back();
            branch.section = name;
            branch.offset = reloc.offset;
            branch.width = static_cast<std::uint8_t>(reloc_field_width(reloc.kind));
            branch.long_escape = reloc.branch == RelocBranch::LongEscape;
            branch.statement.file = file_name;
            branch.statement.start = reloc.span_start;
            branch.statement.end = reloc.span_end;
        }
    };
    collect(sections.text, ".text");
    collect(sections.data, ".data");
    collect(sections.bss, ".bss");
    for (const NamedSection& named : sections.named_sections) {
        collect(named.section, named.name);
    }
    // Returning here saves the walk over the text when the object has no such branch.
    if (branches.empty()) {
        return branches;
    }
    // Located together: one walk over the text serves them all.
    std::vector<Diagnostic> places;
    places.reserve(branches.size());
    // The places are moved into a plain list for locate_diagnostics and moved back by index
    // afterwards. This holds as long as that call keeps the number and the order of the records.
    for (LinkedBranch& branch : branches) {
        places.push_back(std::move(branch.statement));
    }
    locate_diagnostics(places, text, map);
    for (std::size_t i = 0; i < branches.size(); ++i) {
        branches[i].statement = std::move(places[i]);
    }
    return branches;
}

// The names the object imports, each at its first use: the relocation
// that names it with the earliest place in the text.
std::vector<ExternalUse> entry_external_uses(const PassState& state, std::string_view file_name,
                                             std::string_view text, const SourceMap& map) {
    std::unordered_map<std::string_view, std::uint32_t> first;  // name -> index in `uses`
    std::vector<ExternalUse> uses;
    std::vector<std::uint32_t> starts;
    const auto collect = [&](const Section& section) {
        for (const SectionReloc& reloc : section.relocs) {
            // An empty name means that the relocation names no symbol, so it imports nothing.
            const std::string_view name = reloc.symbol.view();
            if (name.empty()) {
                continue;
            }
            const Symbol* symbol = lookup_symbol(state.model.symbols, name);
            // A name with a symbol in a section of this source is defined here and is no import. A
            // name the table does not know counts as an import, as does one marked external.
            if (symbol != nullptr && !symbol->section.is_external()) {
                continue;
            }
            // The index is taken from the size of `uses` before the new entry is added, so it is
            // the position which emplace_back then fills.
            auto [it, inserted] = first.try_emplace(name, static_cast<std::uint32_t>(uses.size()));
            if (inserted) {
                ExternalUse& use = uses.emplace_back();
                use.name = name;
                use.place.file = file_name;
                use.place.start = reloc.span_start;
                use.place.end = reloc.span_end;
            } else if (reloc.span_start < uses[it->second].place.start) {
                uses[it->second].place.start = reloc.span_start;
                uses[it->second].place.end = reloc.span_end;
            }
        }
    };
    const SectionState& sections = state.model.sections;
    // BSS is not walked: entry_output_check has already refused an object with relocations there.
    collect(sections.text);
    collect(sections.data);
    for (const NamedSection& named : sections.named_sections) {
        collect(named.section);
    }
    // Sorting moves the entries, so the indices in `first` no longer fit after this line; the map
    // must not be used below it.
    std::ranges::sort(uses, {}, [](const ExternalUse& use) { return use.place.start; });
    std::vector<Diagnostic> places;
    places.reserve(uses.size());
    for (ExternalUse& use : uses) {
        places.push_back(std::move(use.place));
    }
    locate_diagnostics(places, text, map);
    for (std::size_t i = 0; i < uses.size(); ++i) {
        uses[i].place = std::move(places[i]);
    }
    return uses;
}

// Picks the writer for the output kind and brings the refusals of all writers to plain text. The
// caller turns that text into a diagnostic with entry_fail_output.
std::expected<std::vector<std::uint8_t>, std::string> entry_write_container(
    const PassState& state, std::string_view file_name, const AssembleOptions& options) {
    const Dialect dialect = options.dialect;
    const AssembledObject object = assembled_object(state);
    // A refusal reads "<container>: <what it cannot carry>".
    auto as_text = [](std::expected<std::vector<std::uint8_t>, ObjectWriteError> written)
        -> std::expected<std::vector<std::uint8_t>, std::string> {
        if (!written) {
            return std::unexpected(object_write_error_text(written.error()));
        }
        return std::move(*written);
    };
    switch (options.output_kind) {
    case output_kind_elf:
    // A GEMDOS program takes the same object as ELF at this stage.
    case output_kind_gemdos:
        return write_elf_object(object, options.sym_order_discovery,
                                dialect == Dialect::Gas || dialect == Dialect::Mri);
    case output_kind_gst: {
        // The extras stay empty for dialects other than GstAsm, even when the source has set a
        // comment or an origin. Within that dialect the comment and the origin are filled in
        // independently, each when the state holds one.
        std::optional<GstExtras> extras;
        if (dialect == Dialect::GstAsm) {
            GstExtras gst;
            if (state.model.source_comment) {
                gst.source_comment = *state.model.source_comment;
            }
            if (state.model.sections.org_origin) {
                gst.org_origin = state.model.sections.org_origin->address;
            }
            extras = gst;
        }
        std::optional<std::string_view> module;
        if (state.model.module_name) {
            module = *state.model.module_name;
        }
        return as_text(write_gst_object(object, entry_file_component(file_name),
                                        gst_flavor_for_dialect(dialect), module, extras));
    }
    case output_kind_aout:
        return write_aout_object(object, 0);
    case output_kind_purec:
        return as_text(write_purec_object(object));
    case output_kind_dri:
        return as_text(write_dri_object(object, dri_style_for_dialect(dialect)));
    case output_kind_lout:
        return as_text(write_lout_object(object));
    case output_kind_seka:
        return as_text(write_seka_object(object));
    case output_kind_hunk:
        return as_text(write_hunk_object(object, hunk_unit_name(file_name, dialect)));
    // Reached by a kind without a case above. Raw output does not come here, because
    // assemble_source sends it to entry_raw_image.
    default:
        return std::unexpected(
            fmt::format("internal: output kind {} is not an object container",
                        static_cast<unsigned>(options.output_kind)));
    }
}

// What the pass state of an assembly is made from, besides its statements.
struct EntryInputs {
    // These members are views and references and own nothing. An EntryInputs must not outlive the
    // attempt that made it, since `definitions` is local to one turn of the loop in
    // assemble_source.
    std::string_view text;
    std::string_view file_name;
    const AssembleOptions& options;
    const DefinitionTable& definitions;
    const std::shared_ptr<const SourceMap>& source_map;
    const IncludeExpansion& expansion;
    const fs::FileSystem& files;
};

// Builds a state ready for its first run. The statements may be empty: when pass 1 runs during the
// parse, they reach the pass through the feed instead. The state keeps a pointer to the file
// system, which must therefore live as long as the state does.
PassState entry_pass_state(std::span<const Statement> statements, const EntryInputs& inputs) {
    const AssembleOptions& options = inputs.options;
    PassState state = new_pass_state(statements, inputs.text, std::string(inputs.file_name),
                                     resolve_build_timestamp(options));
    state.model.setstr_state = inputs.definitions;
    state.inputs.source_map = inputs.source_map;
    state.inputs.dependencies = inputs.expansion.dependencies;
    with_dependency_names(state, inputs.expansion.include_once);
    state.control.files = &inputs.files;
    state.control.base_include_paths = include_search_directories(inputs.file_name, options.include_dirs);
    state.control.path_map = options.path_map;
    // A predefined name is entered twice: in the list of predefined symbols with its value as
    // given, and in the symbol table as an absolute symbol of signed 32 bits. A value of
    // 0xFFFFFFFF stands in the table as -1.
    for (const PredefinedSymbol& define : options.defines) {
        state.inputs.predefined_symbols.emplace_back(define.name, define.value);
        define_symbol_str(state.model.symbols, define.name, static_cast<std::int32_t>(define.value),
                          SymSection::absolute(), 0, 0);
    }
    // assemble_source later reads this capture to decide whether the expanded text is still needed
    // after the output is built.
    if (options.want_listing || options.want_summary) {
        begin_cycle_capture(state, options.listing_cpus);
    }
    return state;
}

// Whether nothing was reported into `sink` since it was `before`.
bool nothing_reported(const Diagnostics& sink, const Diagnostics& before) noexcept {
    // Compares counts and the error flag, not the records themselves. That suffices here because
    // the caller starts `sink` as a copy of `before`.
    return sink.records.size() == before.records.size() &&
           sink.suppressed_count == before.suppressed_count &&
           sink.overflow_count == before.overflow_count && sink.had_error == before.had_error;
}

} // namespace

// The marks are set before the peepholes run, the same order as in the `lower` step of the
// first-pass feed. A list that contains opsyn gets the marks but no peepholes.
void lower_program(StatementList& statements, SizeOptFlags flags) {
    mark_target_follows(statements);
    if (!list_contains_opsyn(statements)) {
        apply_statement_peepholes(statements, flags);
    }
}

std::expected<AssemblyOutput, AssemblyFailure> assemble_source(std::string_view source,
                                                               std::string_view file_name,
                                                               const AssembleOptions& options,
                                                               const fs::FileSystem& files) {
    // No prepared includes: the expansion is done inside the call.
    return assemble_source(source, file_name, options, files, nullptr);
}

// With `prepared` given, its expansion and its sink are moved out, so it serves one assembly. On
// success the output carries the remaining diagnostics; on failure they are returned in the error
// together with what caused it. The loop in the middle ends when an attempt's passes finish
// without asking for a restart, or by returning a failure.
std::expected<AssemblyOutput, AssemblyFailure> assemble_source(std::string_view source,
                                                               std::string_view file_name,
                                                               const AssembleOptions& options,
                                                               const fs::FileSystem& files,
                                                               PreparedIncludes* prepared) {
    Diagnostics sink = new_diagnostics(options.category_levels);
    const SourceMap empty_map;
    // Moves the records out of the sink, so the caller has to return at once. The size is a
    // parameter because the test is made twice, on the source as given and on the expanded text.
    auto too_large = [&](std::uint64_t size) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo, {file_name, 0, 0},
               fmt::format("source of {} bytes is too large: the assembler reads "
                           "sources below 4 GiB",
                           size));
        return AssemblyFailure{std::move(sink.records)};
    };
    // The limit is 4294967295, and that size is itself refused: the largest source read has
    // 4294967294 bytes.
    if (source.size() >= entry_source_size_limit) {
        return std::unexpected(too_large(source.size()));
    }
    // The caller keeps `source` alive through the assembly, so a source that
    // expands to itself is read in place.
    IncludeExpansion expansion;
    if (prepared != nullptr) {
        expansion = std::move(prepared->expansion);
        // The prepared sink replaces the new one as a whole, its reports, levels and error flag
        // included. An error found while preparing therefore ends the assembly at the same test as
        // one found here.
        sink = std::move(prepared->sink);
    } else {
        expansion = expand_source_includes(files, source, file_name, options.include_dirs,
                                           options.path_map,
                                           dialect_directive_profile(options.dialect), sink);
    }
    // `text` views either the caller's source or the string inside `expansion`. It is valid while
    // that string is neither changed nor released.
    const std::string_view text = expansion_text(expansion, source);
    if (sink.had_error) {
        return std::unexpected(entry_fail_located(sink, text, expansion.map, file_name));
    }
    // Includes can make the text longer than the source, so the limit is tested again.
    if (text.size() >= entry_source_size_limit) {
        return std::unexpected(too_large(text.size()));
    }
    const ParseOptions parse_options = dialect_profile_for_options(options);
    // The levels are raised before the copy of the sink is taken below, so a restart that goes
    // back to the copy keeps the strict levels.
    if (options.strict_dialect) {
        sink.levels[WarningCategory::UnknownMnemonic] = category_error;
        sink.levels[WarningCategory::DirectiveDropped] = category_error;
    }
    // The first attempt lets pass 1 give back the operands of instructions
    // whose bytes it made final. Where only a run after the first needs
    // them (a condition on names defined later), the source is parsed again
    // and the runs go on over the statements read anew. Should another step
    // need them, the source is parsed and assembled again from here with
    // nothing given back, and the first attempt leaves no trace.
    const Diagnostics before_parse = sink;
    bool give_back = true;
    // The first attempt also runs pass 1 while the source is parsed where
    // nothing it reads is missing then: no predefined name, which the run's
    // reset would take from the parser, and no check of the whole list.
    const bool may_run_while_parsed = shortcut_enabled(Shortcut::GiveBack) &&
                                      options.defines.empty() &&
                                      !(options.dialect == Dialect::Josy && options.strict_dialect);
    bool run_while_parsed = may_run_while_parsed;
    // The map moves into shared ownership because the pass state keeps it too. From here on `map`
    // or `source_map` must be used, as `expansion.map` has been moved from.
    const std::shared_ptr<const SourceMap> source_map =
        std::make_shared<const SourceMap>(std::move(expansion.map));
    const SourceMap& map = *source_map;
    ParsedStatements parsed;
    PassState state;
    std::uint32_t attempts = 0;
    // Between attempts, the state holds only the runs to go on with over
    // the statements read anew, where the first attempt's next run needs
    // operands it gave back (pass_shortcuts::keep_for_restart).
    for (;;) {
        // Going on with kept runs is not a new attempt. The first turn finds no runs and counts 1;
        // a turn that resumes leaves the count at 1, while one that assembles from the start
        // raises it to 2.
        if (!pass_shortcuts::holds_runs(state)) {
            ++attempts;
        }
        // A new table for each turn, so that names recorded by an abandoned parse do not reach the
        // next one. The predefined names go in before the parser reads the table.
        DefinitionTable definitions = new_definition_table();
        {
            // The inner block ends the guard before the table is handed to the parser.
            DefinitionGuard guard = lock_definitions(definitions);
            for (const PredefinedSymbol& define : options.defines) {
                record_definition(*guard, define.name, define.name.starts_with('.'), "",
                                  define.value);
            }
        }
        const EntryInputs inputs{text,       file_name,  options, definitions,
                                 source_map, expansion, files};
        std::unique_ptr<FirstPassFeed> feed;
        // Reading the flag also clears it, so the next turn runs no pass during its parse unless a
        // restart sets the flag again.
        if (std::exchange(run_while_parsed, false)) {
            // The pass defines names the parser must not read: its state
            // reads a definition table of its own.
            FirstPassSteps steps{
                .begin = [&state, &inputs](const DefinitionTable& pass_definitions) {
                    // With kept runs the state is prepared to go on; otherwise it is built new,
                    // over no statements and with the pass's own definition table. Both ways then
                    // begin the run, and the result tells the feed which one was taken.
                    const bool resumed = pass_shortcuts::holds_runs(state);
                    if (resumed) {
                        begin_resumed_run(state);
                    } else {
                        const EntryInputs own{inputs.text,       inputs.file_name,
                                              inputs.options,    pass_definitions,
                                              inputs.source_map, inputs.expansion,
                                              inputs.files};
                        state = entry_pass_state({}, own);
                    }
                    begin_first_run(state);
                    return resumed;
                },
                .lower = [flags = options.size_opt_flags](std::span<Statement> parsed,
                                                          std::size_t from, bool complete) {
                    // Returns the index up to which the statements are ready, and the peepholes
                    // touch just those. With `from` 10 and a result of 14, the statements 10 to 13
                    // are rewritten; those from 14 on are not touched by this call.
                    const std::size_t ready = mark_target_follows_from(parsed, from, complete);
                    apply_statement_peepholes(parsed.subspan(from, ready - from), flags);
                    return ready;
                },
                .mark_nested = [](StatementList& nested) {
                    const BlockNameSet no_block_names;
                    mark_branches_to_next_label(nested, no_block_names);
                },
            };
            // The feed works on `state` and its steps refer to `inputs`, so both must stay in
            // place until the feed is finished or reset. It starts from the same reports as the
            // parse does.
            feed = start_first_pass_feed(state, before_parse, std::move(steps));
        }
        parsed = parse_source_text(options.dialect, parse_options, text, file_name, definitions,
                                   std::nullopt, sink, feed.get());
        if (feed && feed->running()) {
            // The parse reported nothing and left no block open, so the
            // pass began where it would have after the parse.
            if (nothing_reported(sink, before_parse) && parsed.open_blocks.empty() &&
                feed->finish(parsed.statements)) {
                // The parser added nothing to its own sink, so replacing it with the sink of the
                // feed loses no report.
                sink = std::move(feed->sink());
                feed.reset();
                run_assembly_passes_after_first_pass(state, before_parse, sink);
                if (!pass_shortcuts::restart_asked(state)) {
                    break;
                }
                give_back = false;
                // The next run's pass runs while the statements are read
                // anew, as the first one did.
                pass_shortcuts::keep_for_restart(state);
                run_while_parsed = pass_shortcuts::holds_runs(state) && may_run_while_parsed;
            } else {
                // An empty state holds no runs, so the next turn counts as a new attempt and
                // builds its state from the full list of statements.
                state = PassState{};
            }
            // The next turn parses again and would repeat the reports of this one, so the sink
            // goes back to what it held before parsing.
            sink = before_parse;
            parsed = ParsedStatements{};
            continue;
        }
        if (feed && feed->took_runs()) {
            // The pass took the runs but stopped before it ran anything:
            // what follows assembles afresh.
            ++attempts;
        }
        // The feed refers to `state`, which is rebuilt or resumed below, so it is destroyed first.
        feed.reset();
        // Blocks left open are reported when the parse itself gave no error.
        if (!sink.had_error) {
            report_unterminated_blocks(parsed, file_name, sink);
        }
        if (sink.had_error) {
            return std::unexpected(entry_fail_located(sink, text, map, file_name));
        }
        StatementList& statements = parsed.statements;
        lower_program(statements, options.size_opt_flags);
        // This check needs the whole list of statements, which is why running the pass during the
        // parse is ruled out for this dialect in strict mode.
        if (options.dialect == Dialect::Josy && options.strict_dialect) {
            for (const Statement& statement : statements) {
                if (const auto* line = body_payload<InstructionBody>(statement.body);
                    line != nullptr && equal_ignoring_ascii_case(line->mnemonic, "FSINCOS")) {
                    report(sink, ReportLevel::Error, WarningCategory::ParserHeuristic,
                           {file_name, statement.start, statement.end},
                           "Josy does not implement fsincos (--strict-dialect)");
                }
            }
        }
        if (sink.had_error) {
            return std::unexpected(entry_fail_located(sink, text, map, file_name));
        }

        if (pass_shortcuts::holds_runs(state)) {
            // The statements read anew, with every operand: the runs go on
            // where they left off.
            resume_assembly_passes(state, statements, sink);
        } else {
            state = entry_pass_state(statements, inputs);
            // Offering the statements lets pass 1 give operands back. After a restart `give_back`
            // is false, so a state built anew keeps every operand.
            if (give_back) {
                pass_shortcuts::offer_statements(state, statements);
            }
            run_assembly_passes(state, sink);
        }
        if (!pass_shortcuts::restart_asked(state)) {
            break;
        }
        // The runs are kept before the next turn tests for them: whether `state` holds any decides
        // between resuming and assembling from the start.
        pass_shortcuts::keep_for_restart(state);
        sink = before_parse;
        give_back = false;
        run_while_parsed = pass_shortcuts::holds_runs(state) && may_run_while_parsed;
    }
    build_debug_line_section(state);
    // Raw images keep an odd size; the padding is for objects.
    if ((options.dialect == Dialect::Madmac || options.dialect == Dialect::Rmac) &&
        options.output_kind != output_kind_raw) {
        entry_even_section_ends(state.model.sections);
    }
    // The statements and the layout tape serve the passes alone; the output
    // writers and the listing read sections, symbols and the text. They go
    // before the output is built, so that its buffers take their place
    // instead of adding to the peak.
    state.inputs.statements = {};
    pass_shortcuts::withdraw_statements(state);
    parsed.statements = StatementList{};
    state.layout.tape = LayoutTape{};

    // The steps depend on their order. Repeats are dropped by offset first, then the notice on
    // suppressed reports is added so that it is located with the rest, and the second filter
    // compares the places that location has just filled in.
    entry_remove_repeated_reports(sink.records);
    entry_note_suppressed(sink, file_name);
    locate_diagnostics(sink.records, text, *source_map);
    entry_remove_repeated_located_reports(sink.records);
    if (sink.had_error) {
        return std::unexpected(AssemblyFailure{std::move(sink.records)});
    }

    AssemblyOutput output;
    // With check_only set, no output check runs and `bytes` stays empty, but diagnostics, captures
    // and dependencies are still returned.
    if (!options.check_only) {
        if (auto problem = entry_output_check(state, options.output_kind)) {
            return std::unexpected(entry_fail_output(std::move(sink.records), file_name, *problem));
        }
        // An expansion's own text is read after the output is built only by
        // a listing or summary: without one it goes before, and the output's
        // buffers take its place instead of adding to the peak.
        const auto release_expansion_text = [&] {
            // After the swap `text` views released memory if it came from the expansion. Code
            // below a call to this must not read `text` unless a cycle capture is present.
            if (!state.captures.cycle_capture && !expansion.text_is_source) {
                std::string().swap(expansion.text);
            }
        };
        if (options.output_kind == output_kind_raw) {
            // A raw image lists no linked branches or external uses, so the text can go before the
            // image is built.
            release_expansion_text();
            auto image = entry_raw_image(state, options);
            if (!image) {
                return std::unexpected(entry_fail_output(std::move(sink.records), file_name,
                                                   std::move(image.error().message),
                                                   image.error().start, image.error().end));
            }
            output.bytes = std::move(*image);
        } else {
            if (options.output_kind == output_kind_elf ||
                options.output_kind == output_kind_gemdos) {
                // Both lists are located against `text`, so they are made before the expansion is
                // released.
                output.linked_branches =
                    entry_linked_branches(state.model.sections, file_name, text, *source_map);
                // A linked build assembles its sources as ELF objects.
                output.external_uses = entry_external_uses(state, file_name, text, *source_map);
            }
            release_expansion_text();
            auto written = entry_write_container(state, file_name, options);
            if (!written) {
                return std::unexpected(
                    entry_fail_output(std::move(sink.records), file_name, std::move(written.error())));
            }
            output.bytes = std::move(*written);
        }
    }
    fill_capture_products(state, options, text, output);
    // The call succeeded, so what moves out here are the reports that did not stop the assembly.
    output.diagnostics = std::move(sink.records);
    output.prg_flags = state.settings.program_flags;
    output.attempts = attempts;
    output.dependencies.assign(state.inputs.dependencies.begin(), state.inputs.dependencies.end());
    return output;
}

std::expected<std::vector<std::uint8_t>, AssemblyFailure> assemble_to_bytes(
    std::string_view source, std::string_view file_name, const AssembleOptions& options,
    const fs::FileSystem& files) {
    // On success the bytes alone are returned; diagnostics and the rest of the output are dropped.
    // A failure is passed on with its records.
    auto result = assemble_source(source, file_name, options, files);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return std::move(result->bytes);
}

std::expected<ExpandedSourceWithDependencies, std::vector<Diagnostic>>
expand_includes_with_options(const fs::FileSystem& files, std::string_view text,
                             std::string_view file_name, const AssembleOptions& options) {
    Diagnostics sink = new_diagnostics(options.category_levels);
    IncludeExpansion expansion =
        expand_includes(files, text, file_name, options.include_dirs, options.path_map,
                        dialect_directive_profile(options.dialect), sink);
    // The records are located against the expansion's own text and map, which are still in place
    // here; on success both are moved into the result instead.
    if (sink.had_error) {
        locate_diagnostics(sink.records, expansion.text, expansion.map);
        return std::unexpected(std::move(sink.records));
    }
    return ExpandedSourceWithDependencies{
        std::move(expansion.text), std::move(expansion.map),
        std::vector<std::string>(expansion.dependencies.begin(), expansion.dependencies.end())};
}

} // namespace asm_core
