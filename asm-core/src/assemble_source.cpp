#include "asm-core/src/assemble_source.hpp"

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

#include "asm-core/src/aout_object.hpp"
#include "asm-core/src/block_pool.hpp"
#include "asm-core/src/dialect_profile.hpp"
#include "asm-core/src/dri_writer.hpp"
#include "asm-core/src/elf_writer.hpp"
#include "asm-core/src/encoder/assembly_passes.hpp"
#include "asm-core/src/encoder/execution_control.hpp"
#include "asm-core/src/encoder/pass_shortcuts.hpp"
#include "asm-core/src/encoder/capture_rows.hpp"
#include "asm-core/src/encoder/line_exec.hpp"
#include "asm-core/src/fast/settled_encodings.hpp"
#include "asm-core/src/fast/settled_lists.hpp"
#include "asm-core/src/encoder/statement_executor.hpp"
#include "asm-core/src/fast/typed_pass.hpp"
#include "asm-core/src/frontend.hpp"
#include "asm-core/src/gst_writer.hpp"
#include "asm-core/src/hunk_writer.hpp"
#include "asm-core/src/includes.hpp"
#include "asm-core/src/ir/lowering.hpp"
#include "asm-core/src/lout_writer.hpp"
#include "asm-core/src/name_hash.hpp"
#include "asm-core/src/pass_state.hpp"
#include "asm-core/src/purec_object.hpp"
#include "asm-core/src/raw_reloc_table.hpp"
#include "asm-core/src/seka_writer.hpp"
#include "asm-core/src/shortcuts.hpp"
#include "asm-core/src/source_loading.hpp"
#include "asm-core/src/statement_scans.hpp"
#include "fs/src/traits.hpp"

namespace asm_core {

namespace {

// The lexer keeps 32-bit offsets.
constexpr std::uint64_t entry_source_size_limit = std::numeric_limits<std::uint32_t>::max();

// The last record, whenever the limit dropped some: how many were dropped.
void entry_note_suppressed(Diagnostics& sink, std::string_view file_name) {
    if (sink.suppressed_count == 0) return;
    sink.records.push_back(make_warning_diagnostic_with_message(
        WarningCategory::Internal, file_name, 0, 0,
        fmt::format("{} further diagnostic(s) suppressed (diagnostic limit reached)",
                    sink.suppressed_count)));
    sink.suppressed_count = 0;
}

// A failure before the passes (include expansion, parsing): its records
// located, the suppression notice last as after the passes.
AssemblyFailure entry_fail_located(Diagnostics& sink, std::string_view text, const SourceMap& map,
                                   std::string_view file_name) {
    entry_note_suppressed(sink, file_name);
    locate_diagnostics(sink.records, text, map);
    return AssemblyFailure{std::move(sink.records)};
}

// The source file's name without its directories.
std::string_view entry_file_component(std::string_view path) {
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Drops every record that repeats an earlier one by (message, start,
// severity, category).
void entry_remove_repeated_reports(std::vector<Diagnostic>& records) {
    struct Key {
        std::string_view message;
        std::uint32_t start;
        Severity severity;
        WarningCategory category;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::string_view>{}(key.message) ^ (std::size_t{key.start} << 8) ^
                   static_cast<std::size_t>(key.severity) ^
                   (static_cast<std::size_t>(key.category) << 4);
        }
    };
    std::unordered_set<Key, KeyHash> seen;
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Diagnostic& record = records[i];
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
    Diagnostic record = make_internal_error_diagnostic(file_name, std::move(message));
    record.start = start;
    record.end = end;
    records.push_back(std::move(record));
    return AssemblyFailure{std::move(records)};
}

// Madmac and Rmac objects end each of text and data on an even size.
void entry_even_section_ends(SectionState& sections) {
    for (Section* section : {&sections.text, &sections.data}) {
        std::uint32_t size = section_pc(*section);
        if ((size & 1) != 0 && size < 0x10000000) {
            section->reserved.push_back({size, 1});
            ++section->pending;
        }
    }
}

std::optional<std::string> entry_output_check(const PassState& state, std::uint8_t kind) {
    const SectionState& sections = state.sections;
    if (kind == output_kind_raw) {
        if (sections.address_wrapped) {
            return std::string(
                "the image runs past the end of the 32-bit address space (an `org` places its "
                "last bytes above $FFFFFFFF, where addresses wrap and no label resolves)");
        }
    } else {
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
    if (auto overflowed = overflowed_section_name(sections)) {
        return fmt::format(
            "section `{}` exceeds the maximum section size of {} MiB. No 68k program comes near "
            "it, so this is malformed input \u2014 but the assembler cannot simply emit it: a "
            "section length is 32 bits, and a large enough sum wraps it, moving every label past "
            "the wrap to a silently wrong address.",
            *overflowed, 256);
    }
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

struct EntryOutputProblem {
    std::string message;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

std::expected<std::vector<std::uint8_t>, EntryOutputProblem> entry_raw_image(const PassState& state,
                                                                  const AssembleOptions& options) {
    const SectionState& sections = state.sections;
    if (!single_section_image(sections)) {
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
    const SectionReloc* cross_section = nullptr;
    std::vector<std::string_view> undefined;
    for (const Section* section : all) {
        for (const SectionReloc& reloc : section->relocs) {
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
    for (const Section* section : {&sections.text, &sections.data, &sections.bss}) {
        image.insert(image.end(), section->bytes.begin(), section->bytes.end());
        image.insert(image.end(), section->pending, 0);
    }
    if (options.raw_reloc_table) {
        write_raw_reloc_table(sections, image);
    }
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
    if (branches.empty()) {
        return branches;
    }
    // Located together: one walk over the text serves them all.
    std::vector<Diagnostic> places;
    places.reserve(branches.size());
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
            const std::string_view name = reloc.symbol.view();
            if (name.empty()) {
                continue;
            }
            const Symbol* symbol = lookup_symbol(state.symbols, name);
            if (symbol != nullptr && !symbol->section.is_external()) {
                continue;
            }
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
    const SectionState& sections = state.sections;
    collect(sections.text);
    collect(sections.data);
    for (const NamedSection& named : sections.named_sections) {
        collect(named.section);
    }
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

std::expected<std::vector<std::uint8_t>, std::string> entry_write_container(
    const PassState& state, std::string_view file_name, const AssembleOptions& options) {
    const Dialect dialect = options.dialect;
    auto prefixed = [](std::string_view prefix, std::expected<std::vector<std::uint8_t>,
                                                              std::string> written)
        -> std::expected<std::vector<std::uint8_t>, std::string> {
        if (!written) {
            return std::unexpected(fmt::format("{}{}", prefix, written.error()));
        }
        return std::move(*written);
    };
    switch (options.output_kind) {
    case output_kind_elf:
    case output_kind_gemdos:
        return write_elf_object(state, state.symbols, options.sym_order_discovery,
                                dialect == Dialect::Gas || dialect == Dialect::Mri);
    case output_kind_gst: {
        std::optional<GstExtras> extras;
        if (dialect == Dialect::GstAsm) {
            GstExtras gst;
            if (state.source_comment) {
                gst.source_comment = *state.source_comment;
            }
            if (state.sections.org_origin) {
                gst.org_origin = state.sections.org_origin->address;
            }
            extras = gst;
        }
        std::optional<std::string_view> module;
        if (state.module_name) {
            module = *state.module_name;
        }
        return prefixed("GST object: ",
                        write_gst_object(state, state.symbols, entry_file_component(file_name),
                                         gst_flavor_for_dialect(dialect), module, extras));
    }
    case output_kind_aout:
        return write_aout_object(state, state.symbols, 0);
    case output_kind_purec: {
        auto written = write_purec_object(state, state.symbols);
        if (!written) {
            return std::unexpected(
                fmt::format("Pure C object: {}", purec_error_text(written.error())));
        }
        return std::move(*written);
    }
    case output_kind_dri: {
        auto written = write_dri_object(state, state.symbols, dri_style_for_dialect(dialect));
        if (!written) {
            return std::unexpected(fmt::format("DRI object: {}", dri_error_text(written.error())));
        }
        return std::move(*written);
    }
    case output_kind_lout:
        return prefixed("l.out object: ", write_lout_object(state));
    case output_kind_seka:
        return prefixed("seka object: ", write_seka_object(state, state.symbols));
    case output_kind_hunk:
        return prefixed("hunk object: ",
                        write_hunk_object(state, state.symbols, hunk_unit_name(file_name, dialect)));
    default:
        return std::unexpected(
            fmt::format("internal: output kind {} is not an object container",
                        static_cast<unsigned>(options.output_kind)));
    }
}

// What the pass state of an assembly is made from, besides its statements.
struct EntryInputs {
    std::string_view text;
    std::string_view file_name;
    const AssembleOptions& options;
    const DefinitionTable& definitions;
    const std::shared_ptr<const SourceMap>& source_map;
    const IncludeExpansion& expansion;
    const fs::FileSystem& files;
};

PassState entry_pass_state(std::span<const Statement> statements, const EntryInputs& inputs) {
    const AssembleOptions& options = inputs.options;
    PassState state = new_pass_state(statements, inputs.text, std::string(inputs.file_name),
                                     resolve_build_timestamp(options));
    state.setstr_state = inputs.definitions;
    state.source_map = inputs.source_map;
    state.dependencies = inputs.expansion.dependencies;
    with_dependency_names(state, inputs.expansion.include_once);
    state.control.files = &inputs.files;
    state.control.base_include_paths = include_search_directories(inputs.file_name, options.include_dirs);
    state.control.path_map = options.path_map;
    for (const PredefinedSymbol& define : options.defines) {
        state.predefined_symbols.emplace_back(define.name, define.value);
        define_symbol_str(state.symbols, define.name, static_cast<std::int32_t>(define.value),
                          SymSection::absolute(), 0, 0);
    }
    if (options.want_listing || options.want_summary) {
        begin_cycle_capture(state, options.listing_cpus);
    }
    return state;
}

// What pass 1 run while the source is still parsed makes of a statement.
enum class FeedRole : std::uint8_t {
    // It runs as after the whole parse and defines nothing but labels.
    Plain,
    // It runs as after the whole parse, but defines numbers or macros,
    // holds statements or emits data: the pass then keeps a definition
    // table apart from the parser's, and labels journal the snapshots a
    // replay restores.
    Defining,
    // The pass would not run it as after the whole parse, or only the
    // ordinary road has been made to: it reads the statements around it (a
    // GOTO and its targets), defines a name that changes how the whole
    // program reads (a register name or list, a synonym) or holds one that
    // does, or it is rare in large sources.
    Stop,
};

// A statement inside a block (a REPT or macro body): the scans after the
// whole parse read these for the whole program, and a local-headed macro
// call is marked by names from all of it (see `mark_target_follows`).
bool stops_feed_nested(const Statement& statement) noexcept {
    switch (statement.kind()) {
    case StatementKind::Opsyn:
    case StatementKind::RegisterEquate:
        return true;
    case StatementKind::Equate:
        return body_payload<EquateBody>(statement.body)->is_reg != 0;
    case StatementKind::MacroCall:
        return statement.head().present() && statement.head().local != 0;
    default:
        return false;
    }
}

// The statements nested in a block statement, walked in order; `visit`
// returns false to end the walk, and the walk then returns false.
template <typename Visit>
bool walk_nested(const Statement& statement, Visit&& visit) {
    std::vector<const StatementList*> pending;
    for (const StatementList* list : nested_statement_lists(statement.body)) {
        if (list != nullptr) {
            pending.push_back(list);
        }
    }
    while (!pending.empty()) {
        const StatementList* list = pending.back();
        pending.pop_back();
        for (const Statement& inner : *list) {
            if (!visit(inner)) {
                return false;
            }
            for (const StatementList* nested : nested_statement_lists(inner.body)) {
                if (nested != nullptr) {
                    pending.push_back(nested);
                }
            }
        }
    }
    return true;
}

// The block kinds: the statements they hold are seen by the road only
// through them.
bool holds_statements(StatementKind kind) noexcept {
    switch (kind) {
    case StatementKind::MacroDefinition:
    case StatementKind::Repeat:
    case StatementKind::RepeatUntil:
    case StatementKind::While:
    case StatementKind::Irp:
    case StatementKind::Irpc:
    case StatementKind::Conditional:
        return true;
    default:
        return false;
    }
}

FeedRole feed_role(const Statement& statement) {
    switch (statement.kind()) {
    case StatementKind::Instruction:
    case StatementKind::SectionSwitch:
    case StatementKind::LeadingLabels:
        return FeedRole::Plain;
    case StatementKind::MacroCall:
        return stops_feed_nested(statement) ? FeedRole::Stop : FeedRole::Plain;
    case StatementKind::Equate:
        return stops_feed_nested(statement) ? FeedRole::Stop : FeedRole::Defining;
    // Data, space and alignment; sections, origins and counters; symbol
    // attributes; definitions of numbers and strings; settings; messages.
    case StatementKind::NamedSection:
    case StatementKind::DataConstants:
    case StatementKind::InitData:
    case StatementKind::ReserveSpace:
    case StatementKind::DataBlock:
    case StatementKind::Fill:
    case StatementKind::IncludeBinary:
    case StatementKind::OffsetSection:
    case StatementKind::CounterReset:
    case StatementKind::CounterSet:
    case StatementKind::CounterAllocate:
    case StatementKind::CounterEven:
    case StatementKind::Assign:
    case StatementKind::StringDefinition:
    case StatementKind::ObjectComment:
    case StatementKind::Even:
    case StatementKind::Odd:
    case StatementKind::Align:
    case StatementKind::AlignBytes:
    case StatementKind::AlignPower:
    case StatementKind::Cnop:
    case StatementKind::Rorg:
    case StatementKind::Org:
    case StatementKind::PushSection:
    case StatementKind::PopSection:
    case StatementKind::ExportSymbols:
    case StatementKind::ImportSymbols:
    case StatementKind::WeakSymbols:
    case StatementKind::SymbolType:
    case StatementKind::SymbolSize:
    case StatementKind::HiddenSymbols:
    case StatementKind::LocalSymbols:
    case StatementKind::CommonSymbol:
    case StatementKind::DebugLocation:
    case StatementKind::DebugFile:
    case StatementKind::NumericLabel:
    case StatementKind::Options:
    case StatementKind::CpuSelect:
    case StatementKind::PushCpu:
    case StatementKind::PopCpu:
    case StatementKind::FpuSelect:
    case StatementKind::Pic:
    case StatementKind::Module:
    case StatementKind::ProgramFlags:
    case StatementKind::UserError:
    case StatementKind::Print:
    case StatementKind::Assert:
        return FeedRole::Defining;
    default:
        break;
    }
    if (holds_statements(statement.kind())) {
        return walk_nested(statement,
                           [](const Statement& inner) { return !stops_feed_nested(inner); })
                   ? FeedRole::Defining
                   : FeedRole::Stop;
    }
    return FeedRole::Stop;
}

// What the statements nested in a block cost once, as the survey of the
// whole list counts them.
std::uint64_t nested_steps(const Statement& statement) {
    std::uint64_t steps = 0;
    walk_nested(statement, [&](const Statement& inner) {
        steps += statement_cost(inner.start, inner.end);
        return true;
    });
    return steps;
}

// Runs pass 1 of the first run while the source is parsed, so that the
// operands it gives back make room for the operands of later lines: the
// peak then never holds all of them. It goes only as far as the pass would
// go the same way after the whole parse: while the parse has reported
// nothing and no statement so far stops it (`feed_role`); the statements
// and the marks of `lower_program` are those the whole parse gives, made
// before each statement runs. Where it stops
// before running anything, the ordinary road follows; where it stops after,
// the attempt is `spoiled` and the caller begins afresh.
class FirstPassFeed final : public StatementFeed {
public:
    // Where `state` holds runs to go on with (pass_shortcuts::holds_runs),
    // the pass is the next run's, and takes them as it begins.
    FirstPassFeed(PassState& state, const Diagnostics& entry, const EntryInputs& inputs)
        : state_(state), sink_(entry), inputs_(inputs) {}
    FirstPassFeed(const FirstPassFeed&) = delete;
    FirstPassFeed& operator=(const FirstPassFeed&) = delete;
    // The branches' lane holds nothing of later parses.
    ~FirstPassFeed() override { block_pool::close_lane(block_pool::Lane::Passing); }

    bool parsed(StatementList& statements, bool clean) override {
        clean = clean && check(statements);
        if (!clean) {
            return stop(statements);
        }
        if (!pass_) {
            // The run's reset empties the pass's definition table, and the
            // pass defines names the parser must not read: the parser's
            // table, which still grows, is not the pass's.
            const EntryInputs own{inputs_.text,      inputs_.file_name,  inputs_.options,
                                  pass_definitions_, inputs_.source_map, inputs_.expansion,
                                  inputs_.files};
            if (pass_shortcuts::holds_runs(state_)) {
                took_runs_ = true;
                begin_resumed_run(state_);
            } else {
                state_ = entry_pass_state({}, own);
            }
            if (!operands_may_be_given_back(state_)) {
                state_ = PassState{};
                return stop(statements);
            }
            begin_first_run(state_);
            pass_.emplace(state_, false);
            state_.settled.watch_calls = true;
            // Where the first statements define nothing but labels, the
            // pass is taken to run only such: no replay restores a label
            // then, and a statement that defines more stops it.
            state_.journal.labels_without_snapshots = !defining_;
            state_.journal.label_snapshots_on_demand = true;
            // As the ordinary pass reserves them for the whole list.
            const std::size_t room = statements.capacity();
            state_.tape.entries.reserve(room + room / 8 + 16);
            state_.settled.released.resize((room + 63) / 64);
            base_ = statements.data();
        }
        // The list reserved a statement per line; should it have moved,
        // what pass 1 keeps of its statements would no longer be theirs.
        if (statements.data() != base_) {
            return stop(statements);
        }
        // The last statement may yet be dropped (an END).
        advance(statements, statements.size() - 1, false);
        // The steps the pass may run grow with the statements it has seen:
        // where it ran out of them before the whole source was seen, it
        // would have run further after the whole parse.
        if (state_.control.statement_budget_exceeded) {
            return stop();
        }
        return true;
    }

    bool running() const noexcept { return pass_.has_value(); }
    bool spoiled() const noexcept { return spoiled_; }

    // Runs the rest of the whole list; false when the attempt is spoiled.
    bool finish(StatementList& statements) {
        if (spoiled_ || statements.data() != base_ || checked_ > statements.size()) {
            return false;
        }
        if (!check(statements)) {
            return false;
        }
        advance(statements, statements.size(), true);
        // A pass 1 run again keeps every statement: it notes no call.
        state_.settled.watch_calls = false;
        pass_->finish();
        return true;
    }

    // The sink pass 1 reported into.
    Diagnostics& sink() noexcept { return sink_; }

    // Whether the pass went on with runs the state held.
    bool took_runs() const noexcept { return took_runs_; }

private:
    // Reads the roles of the statements parsed since the last call: false
    // when one stops the pass, or defines more than labels once the pass
    // took the first ones to define nothing else and left a label's
    // snapshot out where replay could not find the label.
    bool check(const StatementList& statements) {
        for (; checked_ < statements.size(); ++checked_) {
            const FeedRole role = feed_role(statements[checked_]);
            if (role == FeedRole::Stop) {
                return false;
            }
            if (role == FeedRole::Defining) {
                // Labels on the tape left no snapshot out of reach: replay
                // finds them there. Only one of an offset block did.
                if (pass_ && state_.journal.labels_without_snapshots) {
                    if (state_.journal.label_snapshots_left_out) {
                        return false;
                    }
                    state_.journal.labels_without_snapshots = false;
                }
                defining_ = true;
            }
        }
        return true;
    }

    bool stop() {
        spoiled_ = pass_.has_value();
        return false;
    }

    // The feed stops before pass 1 ran anything: the ordinary road reads the
    // list, whose branches stay, so their operands leave the lane of those
    // mostly taken out.
    bool stop(StatementList& statements) {
        if (!pass_) {
            for (Statement& statement : statements) {
                keep_operands(statement);
            }
            block_pool::close_lane(block_pool::Lane::Passing);
        }
        return stop();
    }

    // Lowers and runs the statements after those already run, up to the
    // first whose look-ahead reaches past the first `available`; then takes
    // out of the list those of them that pass 1 is done with.
    void advance(StatementList& statements, std::size_t available, bool complete) {
        const std::span<Statement> parsed = std::span<Statement>(statements).first(available);
        const std::size_t ready = mark_target_follows_from(parsed, ran_, complete);
        const std::span<Statement> part = parsed.subspan(ran_, ready - ran_);
        apply_statement_peepholes(part, inputs_.options.size_opt_flags);
        for (Statement& statement : part) {
            state_.control.source_steps += statement_cost(statement.start, statement.end);
            if (holds_statements(statement.kind())) [[unlikely]] {
                state_.control.source_steps += nested_steps(statement);
                // Each list nested in a block is marked on its own.
                for (StatementList* nested : nested_statement_lists(statement.body)) {
                    if (nested != nullptr) {
                        mark_branches_to_next_label(*nested, no_block_names_);
                    }
                }
            }
        }
        journal_from_ = state_.journal.entries.size();
        // The list's room is a statement per line; statements taken out
        // before still count as run.
        state_.tape.progress = {ran_ + static_cast<std::size_t>(state_.settled.index_shift),
                                statements.capacity()};
        state_.statements = parsed.first(ready);
        state_.settled.releasable = parsed.first(ready);
        pass_->run(part, sink_);
        const std::size_t from = std::exchange(ran_, ready);
        drop_settled(statements, from);
    }

    // Whether the statement at `place`, just run, is left with nothing the
    // final pass reads but its kept bytes and its label: an instruction
    // whose operands pass 1 gave back, which it does only right after it
    // kept the bytes, and that a run of kept bytes would take: one of a
    // class the target has, as the final pass reports a class it lacks. A
    // label goes to a record of its own (`DropChecks::label`), noted here;
    // a statement with labels it cannot hold stays. An equate of a number
    // written out and a DC of one name are finished with too: the final
    // pass makes them again from records of their own (`DropChecks::equate`,
    // `DropChecks::data`). A labelled instruction, one without operands, an
    // equate or a DC that may start at an odd location (`even_before`:
    // false) stays: the final pass could emit no dropped run from there and
    // would assemble the source again; the ordinary steps align and run it
    // instead.
    bool finished_with(const Statement& statement, std::size_t place, bool even_before) {
        const std::int64_t index = static_cast<std::int64_t>(place) + state_.settled.index_shift;
        if (index == next_call_at_) [[unlikely]] {
            return finished_with_call(statement, index, even_before);
        }
        if (statement.kind() != StatementKind::Instruction) [[unlikely]] {
            return even_before && finished_with_remade(statement, index);
        }
        const InstructionBody& fields = *body_payload<InstructionBody>(statement.body);
        if (!released_at(state_.settled, index) || !checks_.class_held(state_, fields)) {
            return false;
        }
        // A line without operands stays where it may start odd, as it did
        // while only lines that gave operands back were taken out.
        if (!even_before && (statement.has_labels() || fields.operands.empty())) {
            return false;
        }
        if (!statement.has_labels()) {
            return true;
        }
        const std::optional<DroppedLabel> label = DropChecks::label(state_, statement, index);
        if (!label) {
            return false;
        }
        state_.settled.dropped_labels.emplace_back(*label);
        return true;
    }

    // A macro call whose expansion, or a REPT whose iterations, pass 1
    // found to keep bytes and nothing else (settle_call_in_pass1): it is
    // finished with as an instruction whose bytes were kept is, with a
    // record of what the final pass does for it besides its bytes. Its
    // expansion or its body starts where it stands, with no alignment of
    // its own: one that may start at an odd location stays. So does the
    // REPT whose body later REPTs of the pass share (SettledRepeatBody),
    // whose statements must outlive the pass.
    [[gnu::noinline]] bool finished_with_call(const Statement& statement, std::int64_t index,
                                              bool even_before) {
        SettledEncodings& settled = state_.settled;
        const SettledCall& call = settled.settled_calls[next_call_];
        note_next_call(next_call_ + 1);
        if (!even_before) {
            return false;
        }
        if (call.iterations != 0) {
            const SettledRepeatBody* shared = state_.control.settled_repeat.get();
            if (shared != nullptr && shared->repeat == &statement) {
                return false;
            }
            settled.dropped_repeats.emplace_back(
                DroppedRepeat{call.call.statement, call.iterations, call.call.statements});
            ++settled.released_count;  // as for a call
            call_steps_ = call.steps;
            return true;
        }
        if (statement.has_labels()) {
            const std::optional<DroppedLabel> label = DropChecks::label(state_, statement, index);
            if (!label) {
                return false;
            }
            settled.dropped_labels.emplace_back(*label);
        }
        settled.dropped_calls.emplace_back(call.call);
        // A pass that must run again would not meet it: as for a dropped
        // branch, the count of statements given back tells so.
        ++settled.released_count;
        call_steps_ = call.steps;
        return true;
    }

    // The call pass 1 noted at `at` in `settled_calls` is the next one met.
    void note_next_call(std::size_t at) noexcept {
        const std::vector<SettledCall>& calls = state_.settled.settled_calls;
        next_call_ = at;
        next_call_at_ = at < calls.size() ? std::int64_t{calls[at].call.statement} : -1;
    }

    // An equate or a DC the final pass can make again from a record: the
    // record is noted.
    [[gnu::noinline]] bool finished_with_remade(const Statement& statement, std::int64_t index) {
        if (statement.kind() == StatementKind::Equate) {
            const std::optional<DroppedEquate> equate =
                DropChecks::equate(state_, statement, index);
            if (equate) {
                state_.settled.dropped_equates.emplace_back(*equate);
                // A pass that must run again would not meet it: as for a
                // dropped branch, the count of statements given back tells so.
                ++state_.settled.released_count;
            }
            return equate.has_value();
        }
        if (statement.kind() == StatementKind::DataConstants) {
            const std::optional<DroppedData> data = DropChecks::data(state_, statement, index);
            if (data) {
                state_.settled.dropped_data.emplace_back(*data);
                ++state_.settled.released_count;  // as for an equate
            }
            return data.has_value();
        }
        return false;
    }

    // Whether the location is taken to be even after `statement`, given
    // whether it was before: an instruction leaves it even where code is
    // aligned, a statement that moves no location or adds words or longs
    // leaves it as it was, and so does a REPT of instructions alone; any
    // other may leave it odd. A wrong answer costs only time: the final
    // pass then assembles the source again.
    static bool leaves_even(const Statement& statement, bool even_before) noexcept {
        switch (statement.kind()) {
        case StatementKind::Instruction:
            return true;
        case StatementKind::Repeat:
            return even_before &&
                   std::ranges::all_of(body_payload<RepeatBody>(statement.body)->body,
                                       [](const Statement& inner) {
                                           return inner.kind() == StatementKind::Instruction;
                                       });
        case StatementKind::DataConstants: {
            const OptionalSize size = body_payload<DataConstantsBody>(statement.body)->size;
            return even_before && (size == m68k::OpSize::Word || size == m68k::OpSize::Long);
        }
        case StatementKind::LeadingLabels:
        case StatementKind::Equate:
        case StatementKind::Assign:
        case StatementKind::ExportSymbols:
        case StatementKind::ImportSymbols:
            return even_before;
        default:
            return false;
        }
    }

    // A branch's one name that stays in the list leaves the lane of those
    // mostly taken out, so that it does not keep their memory from going
    // back.
    static void keep_operands(Statement& statement) {
        auto* fields = body_payload<InstructionBody>(statement.body);
        if (fields != nullptr && fields->operands.holds(1) &&
            fields->operands[0].kind() == OperandKind::Absolute &&
            passing_word(fields->mnemonic)) {
            fields->operands.move_to(block_pool::Lane::Shared);
        }
    }

    // Takes the statements pass 1 is finished with (see `finished_with`),
    // and the branches the final pass can write from a record of their own
    // (`DropChecks::branch`), out of the part from `from` that it has just
    // run, moving the ones after them down, and notes them as dropped runs
    // before the statement that takes their place: a million-line source
    // then never holds most of its statements at once. The indexes pass 1
    // kept bytes and marks under stay those of the whole list
    // (`index_shift`).
    void drop_settled(StatementList& statements, std::size_t from) {
        SettledEncodings& settled = state_.settled;
        // Where the final pass emits no run of kept bytes (Alcyon, a timing
        // hook), it could emit no dropped run either: it would assemble the
        // source again with every statement kept. Every branch then stays.
        note_next_call(0);
        if (!kept_runs_apply(state_)) {
            for (std::size_t at = from; at < ran_; ++at) {
                keep_operands(statements[at]);
            }
            even_after_ = false;
            settled.settled_calls.clear();
            settled.far_branches.clear();
            return;
        }
        checks_.begin_part(state_);
        ChunkedList<DroppedRun, 12>& dropped = settled.dropped;
        std::size_t kept = from;
        for (std::size_t at = from; at < ran_; ++at) {
            Statement& statement = statements[at];
            const bool even_before =
                std::exchange(even_after_, leaves_even(statement, even_after_));
            if (!finished_with(statement, at, even_before)) {
                const std::optional<DroppedBranch> branch = checks_.branch(state_, statement);
                if (!branch) {
                    keep_operands(statement);
                    if (kept != at) {
                        if (statement.kind() == StatementKind::Repeat) {
                            moved_repeats_.emplace_back(&statement, &statements[kept]);
                        }
                        statements[kept] = std::move(statement);
                    }
                    ++kept;
                    continue;
                }
                settled.dropped_branches.emplace_back(*branch);
                // Its operands go with it: whatever asks whether any were
                // given back (a pass that must run again) is told so.
                ++settled.released_count;
            }
            if (dropped.empty() || dropped[dropped.size() - 1].position != kept) {
                dropped.emplace_back(DroppedRun{static_cast<std::uint32_t>(kept), 0, 0});
            }
            DroppedRun& run = dropped[dropped.size() - 1];
            ++run.count;
            run.steps += statement_cost(statement.start, statement.end);
            if (call_steps_ != 0) [[unlikely]] {
                // A call charges its expansion's steps too.
                run.steps += call_steps_ - statement_cost(statement.start, statement.end);
                call_steps_ = 0;
            }
        }
        settled.settled_calls.clear();
        settled.far_branches.clear();
        const std::size_t removed = ran_ - kept;
        if (removed == 0) {
            return;
        }
        follow_moved_repeats();
        std::move(statements.begin() + static_cast<std::ptrdiff_t>(ran_), statements.end(),
                  statements.begin() + static_cast<std::ptrdiff_t>(kept));
        statements.erase(statements.end() - static_cast<std::ptrdiff_t>(removed),
                         statements.end());
        settled.index_shift += static_cast<std::int64_t>(removed);
        ran_ = kept;
        checked_ -= removed;
        state_.statements = std::span<Statement>(statements).first(ran_);
        settled.releasable = std::span<Statement>(statements).first(ran_);
    }

    // Pass 1 keeps the places of top-level REPT statements it ran: a body
    // of definitions for replay to run again, and the last settled body.
    // Those of the part just run follow their statements down the list.
    void follow_moved_repeats() {
        if (moved_repeats_.empty()) {
            return;
        }
        const auto moved_to = [&](const Statement* at) -> const Statement* {
            const auto found = std::lower_bound(
                moved_repeats_.begin(), moved_repeats_.end(), at,
                [](const auto& move, const Statement* place) { return move.first < place; });
            return found != moved_repeats_.end() && found->first == at ? found->second : at;
        };
        JournalEntries& entries = state_.journal.entries;
        for (std::size_t at = std::min(journal_from_, entries.size()); at < entries.size(); ++at) {
            if (auto* deferred = std::get_if<DeferredReptEntry>(&entries[at])) {
                deferred->statement = moved_to(deferred->statement);
            }
        }
        if (SettledRepeatBody* kept = state_.control.settled_repeat.get()) {
            kept->repeat = moved_to(kept->repeat);
        }
        moved_repeats_.clear();
    }

    PassState& state_;
    Diagnostics sink_;
    const EntryInputs& inputs_;
    DefinitionTable pass_definitions_ = new_definition_table();
    const BlockNameSet no_block_names_;
    std::optional<StatementPassRun> pass_;
    DropChecks checks_;
    const Statement* base_ = nullptr;
    std::size_t checked_ = 0;
    std::size_t ran_ = 0;
    // The journal's entries before the part being run.
    std::size_t journal_from_ = 0;
    // The REPT statements of that part moved down the list, from and to.
    std::vector<std::pair<const Statement*, const Statement*>> moved_repeats_;
    bool defining_ = false;
    bool spoiled_ = false;
    bool took_runs_ = false;
    // Whether the location is known to be even after the last statement
    // taken out or kept (see `leaves_even`).
    bool even_after_ = false;
    // The next of the calls pass 1 noted in the part being taken out of
    // (`SettledEncodings::settled_calls`) and its index (-1 for none), and
    // the steps of the call just taken out (0 once they are charged, and
    // for any other statement).
    std::size_t next_call_ = 0;
    std::int64_t next_call_at_ = -1;
    std::uint64_t call_steps_ = 0;
};

// Whether nothing was reported into `sink` since it was `before`.
bool nothing_reported(const Diagnostics& sink, const Diagnostics& before) noexcept {
    return sink.records.size() == before.records.size() &&
           sink.suppressed_count == before.suppressed_count &&
           sink.overflow_count == before.overflow_count && sink.had_error == before.had_error;
}

} // namespace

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
    return assemble_source(source, file_name, options, files, nullptr);
}

std::expected<AssemblyOutput, AssemblyFailure> assemble_source(std::string_view source,
                                                               std::string_view file_name,
                                                               const AssembleOptions& options,
                                                               const fs::FileSystem& files,
                                                               PreparedIncludes* prepared) {
    Diagnostics sink = new_diagnostics(options.category_levels);
    const SourceMap empty_map;
    auto too_large = [&](std::uint64_t size) {
        report_error_owned(sink, WarningCategory::FileIo, file_name, 0, 0,
                           fmt::format("source of {} bytes is too large: the assembler reads "
                                       "sources below 4 GiB",
                                       size));
        return AssemblyFailure{std::move(sink.records)};
    };
    if (source.size() >= entry_source_size_limit) {
        return std::unexpected(too_large(source.size()));
    }
    // The caller keeps `source` alive through the assembly, so a source that
    // expands to itself is read in place.
    IncludeExpansion expansion;
    if (prepared != nullptr) {
        expansion = std::move(prepared->expansion);
        sink = std::move(prepared->sink);
    } else {
        expansion = expand_source_includes(files, source, file_name, options.include_dirs,
                                           options.path_map,
                                           dialect_directive_profile(options.dialect), sink);
    }
    const std::string_view text = expansion_text(expansion, source);
    if (sink.had_error) {
        return std::unexpected(entry_fail_located(sink, text, expansion.map, file_name));
    }
    if (text.size() >= entry_source_size_limit) {
        return std::unexpected(too_large(text.size()));
    }
    const ParseOptions parse_options = dialect_profile_for_options(options);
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
        if (!pass_shortcuts::holds_runs(state)) {
            ++attempts;
        }
        DefinitionTable definitions = new_definition_table();
        {
            DefinitionGuard guard = lock_definitions(definitions);
            for (const PredefinedSymbol& define : options.defines) {
                record_definition(*guard, define.name, define.name.starts_with('.'), "",
                                  define.value);
            }
        }
        const EntryInputs inputs{text,       file_name,  options, definitions,
                                 source_map, expansion, files};
        std::optional<FirstPassFeed> feed;
        if (std::exchange(run_while_parsed, false)) {
            feed.emplace(state, before_parse, inputs);
        }
        parsed = parse_source_text(options.dialect, parse_options, text, file_name, definitions,
                                   std::nullopt, sink, feed ? &*feed : nullptr);
        if (feed && feed->running()) {
            // The parse reported nothing and left no block open, so the
            // pass began where it would have after the parse.
            if (nothing_reported(sink, before_parse) && parsed.open_blocks.empty() &&
                feed->finish(parsed.statements)) {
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
                state = PassState{};
            }
            sink = before_parse;
            parsed = ParsedStatements{};
            continue;
        }
        if (feed && feed->took_runs()) {
            // The pass took the runs but stopped before it ran anything:
            // what follows assembles afresh.
            ++attempts;
        }
        feed.reset();
        if (!sink.had_error) {
            report_unterminated_blocks(parsed, file_name, sink);
        }
        if (sink.had_error) {
            return std::unexpected(entry_fail_located(sink, text, map, file_name));
        }
        StatementList& statements = parsed.statements;
        lower_program(statements, options.size_opt_flags);
        if (options.dialect == Dialect::Josy && options.strict_dialect) {
            for (const Statement& statement : statements) {
                if (const auto* line = body_payload<InstructionBody>(statement.body);
                    line != nullptr && equal_ignoring_ascii_case(line->mnemonic, "FSINCOS")) {
                    report_error(sink, WarningCategory::ParserHeuristic, file_name,
                                 statement.start, statement.end,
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
            if (give_back) {
                pass_shortcuts::offer_statements(state, statements);
            }
            run_assembly_passes(state, sink);
        }
        if (!pass_shortcuts::restart_asked(state)) {
            break;
        }
        pass_shortcuts::keep_for_restart(state);
        sink = before_parse;
        give_back = false;
        run_while_parsed = pass_shortcuts::holds_runs(state) && may_run_while_parsed;
    }
    build_debug_line_section(state);
    if ((options.dialect == Dialect::Madmac || options.dialect == Dialect::Rmac) &&
        options.output_kind != output_kind_raw) {
        entry_even_section_ends(state.sections);
    }
    // The statements and the layout tape serve the passes alone; the output
    // writers and the listing read sections, symbols and the text. They go
    // before the output is built, so that its buffers take their place
    // instead of adding to the peak.
    state.statements = {};
    state.settled.releasable = {};
    parsed.statements = StatementList{};
    state.tape = LayoutTape{};

    entry_remove_repeated_reports(sink.records);
    entry_note_suppressed(sink, file_name);
    locate_diagnostics(sink.records, text, *source_map);
    entry_remove_repeated_located_reports(sink.records);
    if (sink.had_error) {
        return std::unexpected(AssemblyFailure{std::move(sink.records)});
    }

    AssemblyOutput output;
    if (!options.check_only) {
        if (auto problem = entry_output_check(state, options.output_kind)) {
            return std::unexpected(entry_fail_output(std::move(sink.records), file_name, *problem));
        }
        // An expansion's own text is read after the output is built only by
        // a listing or summary: without one it goes before, and the output's
        // buffers take its place instead of adding to the peak.
        const auto release_expansion_text = [&] {
            if (!state.cycle_capture && !expansion.text_is_source) {
                std::string().swap(expansion.text);
            }
        };
        if (options.output_kind == output_kind_raw) {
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
                output.linked_branches =
                    entry_linked_branches(state.sections, file_name, text, *source_map);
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
    output.diagnostics = std::move(sink.records);
    output.prg_flags = state.program_flags;
    output.attempts = attempts;
    output.dependencies.assign(state.dependencies.begin(), state.dependencies.end());
    return output;
}

std::expected<std::vector<std::uint8_t>, AssemblyFailure> assemble_to_bytes(
    std::string_view source, std::string_view file_name, const AssembleOptions& options,
    const fs::FileSystem& files) {
    auto result = assemble_source(source, file_name, options, files);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return std::move(result->bytes);
}

} // namespace asm_core
