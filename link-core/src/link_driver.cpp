/*
 * Runs a whole link in memory, from input bytes to a GEMDOS program or a merged ELF file.
 * link_objects calls run_link, which takes one LinkState through fixed stages: read the inputs,
 * resolve symbols, lay out sections, build the images, then either write ELF or relocate and write
 * the program. Later stages use what earlier ones left in the state, so the order matters. Symbol
 * definitions refer to an object by its position in the object list, so objects are appended or
 * replaced in place and not reordered.
 */
#include "link-core/src/link_driver.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "ar-core/src/archive.hpp"
#include "link-core/src/aout_reader.hpp"
#include "link-core/src/constructors.hpp"
#include "link-core/src/dri_reader.hpp"
#include "link-core/src/elf_reader.hpp"
#include "link-core/src/hunk_reader.hpp"
#include "link-core/src/layout.hpp"
#include "link-core/src/lout_reader.hpp"
#include "link-core/src/output/elf_output.hpp"
#include "link-core/src/output/prg_symbols.hpp"
#include "link-core/src/output/prg_writer.hpp"
#include "link-core/src/output/section_map.hpp"
#include "link-core/src/reachability.hpp"
#include "link-core/src/seka_reader.hpp"
#include "link-core/src/relax.hpp"
#include "link-core/src/relocate.hpp"
#include "link-core/src/string_merge.hpp"
#include "link-core/src/thunks.hpp"

namespace link_core {

namespace {

constexpr std::string_view driver_origin = "<link>";
constexpr std::string_view sda_base_name = "__sda_base";
constexpr std::string_view common_section_name = ".bss";
constexpr std::uint8_t provenance_tag[] = {0x60, 0x04, 'V', 'Z', 'C', 'C'};

// A local common belongs to its object alone: it gets a zero-filled bss
// section of its own there, and the relocations that name it (by index)
// resolve to that storage instead of to nothing.
void place_local_commons(LinkObject& object) {
    for (LinkSymbol& symbol : object.symbols) {
        if (symbol.binding != SymbolBinding::Local || symbol.kind != LinkSymbolKind::Common ||
            object.sections.size() >= no_section) {
            continue;
        }
        LinkSection section;
        section.name = common_section_name;
        section.size = symbol.size;
        // A common keeps its alignment in `value`, so it is read here before `value` is reset to
        // 0, the symbol's offset in the new section. An alignment of 0 or 1 becomes 2, and 8 stays
        // 8.
        section.align = std::max<std::uint32_t>(symbol.value, 2);
        section.flags = shf_write | shf_alloc;
        section.section_class = SectionClass::Bss;
        symbol.kind = LinkSymbolKind::Section;
        // The section count before the push is the index the new section will get: with 5 sections
        // present it is 5. The test at the top of the loop keeps that index below `no_section`,
        // which stands for "no section".
        symbol.section = static_cast<std::uint16_t>(object.sections.size());
        symbol.value = 0;
        object.sections.push_back(section);
    }
}

// Recognises an object by its first bytes and reads it; a reader that
// cannot view its input's bytes keeps the ones it makes in `owned`.
std::optional<LinkObject> read_object(ByteView bytes, std::string_view name,
                                      LinkDiagnostics& diagnostics,
                                      std::vector<std::vector<std::uint8_t>>& owned) {
    // The formats are tried in a fixed order and the first match decides; if its reader then
    // fails, no other format is tried. In the tests that index bytes directly, the size comes
    // first, or a short input would be read past its end.
    if (is_elf_image(bytes)) {
        std::optional<LinkObject> object = read_elf_object(bytes, name, diagnostics);
        if (object) {
            place_local_commons(*object);
        }
        return object;
    }
    if (bytes.size() >= 2 && bytes[0] == 0x60 && bytes[1] == 0x1A) {
        return read_dri_object(bytes, name, diagnostics);
    }
    // Only bytes 2 and 3 are tested, so a file that starts 60 1A 01 07 would match here too; the
    // DRI test has to stay ahead of this one.
    if (bytes.size() >= 4 && bytes[2] == 0x01 && bytes[3] == 0x07) {
        return read_aout_object(bytes, name, diagnostics);
    }
    if (is_hunk_image(bytes)) {
        return read_hunk_object(bytes, name, diagnostics);
    }
    if (is_lout_image(bytes)) {
        return read_lout_object(bytes, name, diagnostics);
    }
    if (is_seka_image(bytes)) {
        return read_seka_object(bytes, name, diagnostics, owned);
    }
    push_link_error(diagnostics, name, "unknown object format (not ELF or DRI)");
    return std::nullopt;
}

// Defines a linker symbol unless an input did; answers whether it did.
bool add_linker_symbol(LinkSymbolTable& table, std::string_view name) {
    // Only `globals` is consulted, so a weak definition from an input does not stop this one. True
    // means that the entry is the linker's own and still waits for its value, which is known only
    // after layout.
    if (table.globals.contains(name)) {
        return false;
    }
    SymDef def;
    def.kind = LinkSymbolKind::Absolute;
    def.binding = SymbolBinding::Global;
    table.globals.emplace(name, def);
    return true;
}

// Pulls archive members that define undefined names, archive by archive in
// input order, round after round until an archive supplies nothing more.
void search_archives(const std::vector<ar_core::ArArchive>& archives,
                     std::vector<LinkObject>& objects, LinkSymbolTable& table,
                     LinkDiagnostics& diagnostics,
                     std::vector<std::vector<std::uint8_t>>& owned) {
    // An archive is not revisited once the next one begins: a name first needed by a member of the
    // second archive is not looked up in the first again, so the order of the inputs matters.
    // `loaded` holds header offsets, which identify a member only within one archive, so it starts
    // empty for each. Every round that goes on adds at least one offset, so the loop ends.
    for (const ar_core::ArArchive& archive : archives) {
        std::unordered_set<std::uint64_t> loaded;
        while (true) {
            std::vector<ar_core::ArMemberView> found;
            // The members of a round are gathered before any is read, because collecting their
            // symbols works on the same table whose undefined names are walked here.
            for (std::string_view name : table.undefined) {
                auto member = ar_core::find_archive_member(archive, name);
                if (member && !loaded.contains(member->header_offset)) {
                    found.push_back(*member);
                }
            }
            if (found.empty()) {
                break;
            }
            // Several names can lead to one member. Sorting by offset puts duplicates side by side
            // for the erase below, and makes the load order follow the archive instead of the
            // undefined set: offsets 900, 68, 900 become 68, 900.
            std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
                return a.header_offset < b.header_offset;
            });
            found.erase(std::unique(found.begin(), found.end(),
                                    [](const auto& a, const auto& b) {
                                        return a.header_offset == b.header_offset;
                                    }),
                        found.end());
            for (const ar_core::ArMemberView& member : found) {
                // Marked before the read, so a member that cannot be read is reported once and is
                // not picked again in the next round while its name is still undefined.
                loaded.insert(member.header_offset);
                if (auto object = read_object(member.data, member.name, diagnostics, owned)) {
                    // Taken before the push, so the index given to the symbol table is the
                    // position the object is about to occupy.
                    const auto index = static_cast<std::uint32_t>(objects.size());
                    collect_object_symbols(table, *object, index, diagnostics);
                    objects.push_back(std::move(*object));
                }
            }
            prune_undefined(table);
        }
    }
}

// Gives every name that is still a common after collection zero-filled
// storage: one bss section each, in name order, in an object of its own
// after all others, sized by the largest size declared and aligned to the
// largest alignment declared (at least 2). References then resolve to it
// like to any bss definition, and 32-bit ones get fixups.
void allocate_commons(std::vector<LinkObject>& objects, LinkSymbolTable& table) {
    std::vector<std::string_view> names;
    for (const auto* map : {&table.globals, &table.weaks}) {
        for (const auto& [name, def] : *map) {
            if (def.kind == LinkSymbolKind::Common) {
                names.push_back(name);
            }
        }
    }
    if (names.empty()) {
        return;
    }
    // Sorting keeps the order of the storage sections independent of the order in which the two
    // maps are walked, so equal inputs get equal layouts.
    std::sort(names.begin(), names.end());
    LinkObject storage;
    storage.name = common_storage_object_name;
    const auto object_index = static_cast<std::uint32_t>(objects.size());
    std::unordered_map<std::string_view, SymDef> placed;
    for (std::string_view name : names) {
        const CommonExtent extent = table.common_extents[name];
        LinkSection section;
        section.name = common_section_name;
        section.size = extent.size;
        section.align = std::max<std::uint32_t>(extent.align, 2);
        section.flags = shf_write | shf_alloc;
        section.section_class = SectionClass::Bss;
        SymDef def;
        def.kind = LinkSymbolKind::Section;
        def.section = static_cast<std::uint16_t>(storage.sections.size());
        def.home_section = def.section;
        def.object = object_index;
        placed.emplace(name, def);
        storage.sections.push_back(section);
    }
    // Definitions are stored as copies in `globals`, `weaks` and `ordered`, so all three are
    // rewritten below; a copy left as a common would point to no storage. The copy's own binding
    // is put back, so a weak name stays weak, and a copy that is no longer a common is not
    // touched.
    auto rehome = [&placed](std::string_view name, SymDef& def) {
        auto it = placed.find(name);
        if (it != placed.end() && def.kind == LinkSymbolKind::Common) {
            const SymbolBinding binding = def.binding;
            def = it->second;
            def.binding = binding;
        }
    };
    for (auto* map : {&table.globals, &table.weaks}) {
        for (auto& [name, def] : *map) {
            rehome(name, def);
        }
    }
    for (SymbolEntry& entry : table.ordered) {
        rehome(entry.name, entry.def);
    }
    objects.push_back(std::move(storage));
}

// Finds the section that holds the program's entry: the symbol named by the option, or "_start"
// without one, with "__start" tried when that name is not found. An undefined entry, or one with
// no home section, gives an empty result.
std::optional<SectionRef> entry_section(const LinkSymbolTable& table, const LinkOptions& options) {
    const std::string_view entry =
        options.entry_symbol ? std::string_view(*options.entry_symbol) : std::string_view("_start");
    const std::optional<SymDef> def = or_lookup_start(lookup_global(table, entry), table);
    if (!def || def->home_section == no_section) {
        return std::nullopt;
    }
    return SectionRef{def->object, def->home_section};
}

// Needs the finished layout. It fills the entries whose value is still 0, which is how
// add_linker_symbol leaves them; any other value is kept. With a base of 0x1000, a text_size of
// 0x1F2 and a data_start of 0x1F4, "__etext" becomes 0x11F2 and "__data" becomes 0x11F4.
void set_linker_symbol_values(LinkSymbolTable& table, const SectionLayout& layout) {
    const std::pair<std::string_view, std::uint32_t> values[] = {
        {"__etext", saturating_add(layout.base, layout.text_size)},
        {"__text", layout.base},
        {"__data", saturating_add(layout.base, layout.data_start)},
        {"__bss", saturating_add(layout.base, layout.bss_start)},
    };
    for (const auto& [name, value] : values) {
        auto it = table.globals.find(name);
        if (it != table.globals.end() && it->second.value == 0) {
            it->second.value = value;
        }
    }
}

// Here data_end is the larger of data_start and bss_start: 0x100 and 0x180 give 0x180, 0x100 and 0
// give 0x100. It is held in 64 bits so that adding the bss size cannot wrap around and slip under
// the limit. A total equal to the limit passes, and one byte more fails.
bool exceeds_image_limit(const SectionLayout& layout) {
    const std::uint64_t data_end =
        std::uint64_t{layout.data_start} +
        (layout.bss_start > layout.data_start ? layout.bss_start - layout.data_start : 0u);
    return layout.bss_start > image_size_limit || data_end > image_size_limit ||
           layout.text_size > image_size_limit || layout.data_size > image_size_limit ||
           layout.bss_size > image_size_limit ||
           data_end + layout.bss_size >= std::uint64_t{image_size_limit} + 1;
}

// Copies placed sections into the two images. `address` is used as an offset within the text or
// the data image, not within the whole program. Bss sections have no bytes to copy, and a section
// with empty contents leaves the zeros of the image in place.
void copy_sections(std::span<const LinkObject> objects, const SectionLayout& layout,
                   std::vector<std::uint8_t>& text, std::vector<std::uint8_t>& data) {
    for (const Placement& p : layout.placements) {
        if (p.kind == PlacementKind::Bss) {
            continue;
        }
        const ByteView contents = objects[p.object].sections[p.section].data;
        std::vector<std::uint8_t>& image = p.kind == PlacementKind::Text ? text : data;
        if (contents.empty() || p.address >= image.size()) {
            continue;
        }
        // Contents that run past the image are cut: 4 bytes at address 8 of a 10-byte image copy
        // only 2. The address test above keeps this subtraction from wrapping.
        const std::size_t n = std::min<std::size_t>(contents.size(), image.size() - p.address);
        std::copy_n(contents.begin(), n, image.begin() + p.address);
    }
}

// Everything one link builds, dropped when it ends.
struct LinkState {
    LinkState(const LinkOptions& link_options, LinkDiagnostics& link_diagnostics)
        : options(link_options), diagnostics(link_diagnostics) {}

    // Both are references, so the caller's options and list must outlive the state.
    const LinkOptions& options;
    LinkDiagnostics& diagnostics;
    std::vector<ar_core::ArArchive> archives;
    std::vector<LinkObject> objects;
    LinkSymbolTable table;
    // Holds a name only if the linker defined it itself, not if an input did.
    NameViewSet program_addresses;  // the linker's own symbols
    // Bytes that sections of the link's own objects view (the constructor
    // tables); moving a vector keeps its buffer.
    std::vector<std::vector<std::uint8_t>> owned_contents;
    std::optional<SectionSet> removed;  // absent when every section stays
    MergeResult merged;
    // Set only when relaxation ran. Widened sections go on viewing bytes kept in here, so it must
    // not be replaced or cleared before the output is written.
    std::optional<RelaxOutcome> relaxed;
    LayoutConfig config;
    // Its `placements` are changed once more after compute_layout, by the redirects of string
    // merging; `index` is built from the changed ones.
    SectionLayout layout;
    PlacementIndex index;
    std::vector<std::uint8_t> text;
    std::vector<std::uint8_t> data;
    // Image offsets of the longwords that the loader has to relocate.
    std::vector<std::uint32_t> fixups;

    // Commons storage, the entry section, the provenance tag and relaxation apply only when this
    // holds.
    bool gemdos() const { return !options.elf_output; }
};

// The declared branches of an input as fields of its object, sorted; a
// field in a section the object lacks is left out (nothing checks it).
void attach_branches(LinkObject& object, std::span<const DeclaredBranch> declared) {
    object.branches.reserve(declared.size());
    for (const DeclaredBranch& branch : declared) {
        // Where several sections share the name, the first one is taken.
        const auto found = std::find_if(
            object.sections.begin(), object.sections.end(),
            [&](const LinkSection& section) { return section.name == branch.section; });
        if (found == object.sections.end()) {
            continue;
        }
        object.branches.push_back({branch.offset,
                                   static_cast<std::uint16_t>(found - object.sections.begin()),
                                   branch.width, branch.long_escape, branch.origin});
    }
    // Sorted by section first and offset second: (1, 4), (0, 8), (0, 2) as section and offset
    // become (0, 2), (0, 8), (1, 4).
    std::sort(object.branches.begin(), object.branches.end(),
              [](const BranchField& a, const BranchField& b) {
                  return a.section != b.section ? a.section < b.section : a.offset < b.offset;
              });
}

// Archives first, then every object in command-line order; all bad inputs
// are reported together.
bool read_inputs(LinkState& link, std::span<const LinkInput> inputs) {
    // Objects are set aside so that archives load first wherever they stand among the inputs.
    // Errors are gathered within each group: a bad archive ends the link before any object is
    // read.
    std::vector<const LinkInput*> object_inputs;
    for (const LinkInput& input : inputs) {
        if (!input.is_archive) {
            object_inputs.push_back(&input);
        } else if (auto archive = load_archive(input.bytes, input.name, link.diagnostics)) {
            link.archives.push_back(std::move(*archive));
        }
    }
    if (has_error(link.diagnostics)) {
        return false;
    }
    for (const LinkInput* input : object_inputs) {
        if (auto object = read_object(input->bytes, input->name, link.diagnostics,
                                  link.owned_contents)) {
            if (!input->branches.empty()) {
                attach_branches(*object, input->branches);
            }
            link.objects.push_back(std::move(*object));
        }
    }
    return !has_error(link.diagnostics);
}

void add_undefined_option_names(LinkState& link) {
    // A name counts as undefined only if no input defines it, strongly or weakly. Being in
    // `undefined` is what makes search_archives look for a member that supplies it, so this has to
    // run before the search.
    for (const std::string& name : link.options.undefined_names) {
        if (!link.table.globals.contains(name) && !link.table.weaks.contains(name)) {
            link.table.undefined.insert(name);
        }
    }
}

// A global from an input wins over the option's value, while a weak definition does not hold it
// back. The name leaves `undefined` in both cases. As this runs after search_archives, a member
// pulled in for the name comes first: if the option gives foo the value 0x400 and a loaded member
// defines a global foo, the member's definition stays.
void define_option_symbols(LinkState& link) {
    LinkSymbolTable& table = link.table;
    for (const auto& [name, value] : link.options.defsyms) {
        if (!table.globals.contains(name)) {
            SymDef def;
            def.kind = LinkSymbolKind::Absolute;
            def.value = value;
            def.binding = SymbolBinding::Global;
            table.globals.emplace(name, def);
        }
        table.undefined.erase(name);
    }
}

// The synthetic object of the constructor and destructor tables joins the
// link as its last object.
void add_constructor_tables(LinkState& link) {
    // Built from the globals known at this point, so it must come after the archive search, or
    // constructors in archive members would be missing from the tables. The prune at the end then
    // drops names that the new object has defined.
    ConstructorTables tables = build_constructor_tables(link.table.globals);
    const auto index = static_cast<std::uint32_t>(link.objects.size());
    collect_object_symbols(link.table, tables.object, index, link.diagnostics);
    link.objects.push_back(std::move(tables.object));
    link.owned_contents.push_back(std::move(tables.contents));
    prune_undefined(link.table);
}

// Splits every object at its globals, rebuilds the symbol state from the
// split objects and folds jump thunks. The rebuild meets the definitions
// already collected once, so it reports nothing a second time.
void run_link_time_passes(LinkState& link) {
    for (LinkObject& object : link.objects) {
        object = split_sections_at_globals(object);
    }
    // The new table is assigned into the same object, so the reference held by resolve_symbols
    // stays valid. It loses the names and values from the options, which are added back below. The
    // linker's own symbols would be lost as well, so they are added only after this function. The
    // archives need no second search, because their loaded members are already among the objects.
    link.table = new_link_symbol_table();
    LinkDiagnostics repeated;
    for (std::uint32_t k = 0; k < link.objects.size(); ++k) {
        collect_object_symbols(link.table, link.objects[k], k, repeated);
    }
    prune_undefined(link.table);
    add_undefined_option_names(link);
    define_option_symbols(link);
    fold_jump_thunks(link.objects, link.table);
}

// Symbol collection, the archive search, the definitions of the options and
// of the linker, the constructor tables, the link-time passes and the
// undefined check.
bool resolve_symbols(LinkState& link) {
    const LinkOptions& options = link.options;
    LinkSymbolTable& table = link.table;
    for (std::uint32_t k = 0; k < link.objects.size(); ++k) {
        collect_object_symbols(table, link.objects[k], k, link.diagnostics);
    }
    prune_undefined(table);
    if (has_error(link.diagnostics)) {
        return false;
    }
    // Placed after the prune and before the search: names asked for by the options then count as
    // undefined exactly when the archives are consulted.
    add_undefined_option_names(link);

    search_archives(link.archives, link.objects, table, link.diagnostics, link.owned_contents);
    if (has_error(link.diagnostics)) {
        return false;
    }
    define_option_symbols(link);
    if (options.constructors && !options.elf_output) {
        add_constructor_tables(link);
    }
    if (options.link_time_passes) {
        run_link_time_passes(link);
    }

    // The linker's own symbols are addresses in the program: the loader
    // must relocate references to them like references into a section.
    if (!options.elf_output && !options.no_linker_symbols) {
        // An input's own "__text" stays out of `program_addresses`, as only names that the linker
        // added are inserted. "__sda_base" is never inserted, since define_sda_base later turns it
        // into a symbol of a section, which is relocated like any other.
        for (std::string_view name : {"__etext", "__text", "__data", "__bss"}) {
            if (add_linker_symbol(link.table, name)) {
                link.program_addresses.insert(name);
            }
        }
        if (options.small_data) {
            add_linker_symbol(link.table, sda_base_name);
        }
    }

    // Gathers the names that relocations use or the options ask for, as context for the report.
    // Undefined names are allowed in an ELF output, because the linker that reads it can still
    // supply them.
    NameViewSet referenced = referenced_names(link.objects);
    add_names(referenced, options.undefined_names);
    report_undefined_symbols(link.table, options.allow_undefined || options.elf_output, referenced,
                             link.diagnostics);
    return !has_error(link.diagnostics);
}

// Every section of every object that reachability did not keep; with
// `gc_sections` 2 only the empty ones.
void remove_unreachable_sections(LinkState& link) {
    const std::optional<std::string_view> entry =
        link.options.entry_symbol ? std::optional<std::string_view>(*link.options.entry_symbol)
                                  : std::nullopt;
    // Liveness is computed over the final objects and table, commons storage included, so no
    // object may be added between this call and the layout.
    const SectionSet live =
        mark_live_sections(link.objects, link.table, entry, link.options.constructors);
    SectionSet removed;
    for (std::uint32_t k = 0; k < link.objects.size(); ++k) {
        const std::vector<LinkSection>& sections = link.objects[k].sections;
        for (std::uint32_t s = 0; s < sections.size(); ++s) {
            const SectionRef ref{k, s};
            // An unreachable section of 12 bytes is removed in mode 1 but stays in mode 2; an
            // unreachable one of size 0 goes in both.
            if (!live.contains(ref) && (link.options.gc_sections != 2 || sections[s].size == 0)) {
                removed.insert(ref);
            }
        }
    }
    // Set even when nothing was removed, so an empty set and an absent one differ: absent means
    // that reachability did not run.
    link.removed = std::move(removed);
}

// The sections relaxation widened take their new bytes.
void adopt_widened_contents(LinkState& link) {
    // Only the bytes change here, not the section's `size`; the new lengths reach compute_layout
    // through the outcome's `sizes`. The outcome must already be stored in the state, because the
    // sections view its buffers from now on.
    for (const auto& [ref, bytes] : link.relaxed->contents) {
        link.objects[ref.object].sections[ref.section].data = bytes;
    }
}

// Defines "__sda_base" in the placed section that holds the base chosen for
// the small-data window. The errors stop the link at its next check.
void define_sda_base(LinkState& link) {
    // Without a small-data span there is nothing to reach, and the placeholder keeps its value of
    // 0.
    const auto span = small_data_span(link.layout, link.objects);
    if (!span) {
        return;
    }
    // The base must lie inside a placed section, not merely within reach of the window, so the
    // choice is made among the extents of the finished layout.
    const auto extents = placed_extents(link.layout);
    const auto base = choose_sda_base(span->first, span->second, extents);
    if (!base) {
        const SdaBaseError& e = base.error();
        if (e.kind == SdaBaseError::Kind::WindowTooWide) {
            push_link_error(
                link.diagnostics, "link",
                fmt::format("small-data window {:#x}..{:#x} ({} bytes) is wider than a (d16,An) "
                            "displacement can span (-{}..+{}), so no base register position "
                            "reaches both ends. Move objects out of .sdata/.sbss.",
                            e.low, e.high, e.high - e.low, 32768, 32767));
        } else {
            push_link_error(
                link.diagnostics, "link",
                fmt::format("no placed section covers an even address in {:#x}..={:#x}, the "
                            "range from which the small-data window {:#x}..{:#x} is reachable, "
                            "so __sda_base could only be absolute — and an absolute base ships "
                            "un-relocated, making every small-data access wrong by the load "
                            "offset.",
                            e.min_base, e.max_base, e.low, e.high));
        }
        return;
    }
    const std::optional<ContainingSection> holder = section_containing(link.layout, *base);
    if (!holder) {
        push_link_error(link.diagnostics, "link",
                        fmt::format("internal: __sda_base at {:#x} was chosen inside a placed "
                                    "section but `section_containing` does not find it — the two "
                                    "disagree about image coordinates.",
                                    *base));
        return;
    }
    // Only the linker's own placeholder takes the base; an input's
    // definition stays as it is.
    auto it = link.table.globals.find(sda_base_name);
    if (it == link.table.globals.end() || it->second.kind != LinkSymbolKind::Absolute ||
        it->second.value != 0) {
        return;
    }
    // The base becomes an offset within its section, so references to it are relocated along with
    // that section. A base of 0x8100 in a section that starts at 0x8000 is stored as 0x100.
    SymDef& def = it->second;
    def.kind = LinkSymbolKind::Section;
    def.section = static_cast<std::uint16_t>(holder->section);
    def.home_section = def.section;
    def.object = holder->object;
    def.value = *base - holder->start;
}

// Storage for commons, reachability, string merging, relaxation, section
// layout, the values of the linker's symbols and the small-data base.
bool lay_out(LinkState& link) {
    const LinkOptions& options = link.options;
    // An ELF output leaves commons to the linker that reads it.
    if (link.gemdos()) {
        // Done before anything looks at sections, so that the storage takes part in reachability
        // and layout like an ordinary bss section.
        allocate_commons(link.objects, link.table);
    }
    if (options.gc_sections != 0) {
        remove_unreachable_sections(link);
    }
    // Null when reachability did not run. It points into the state, so whatever merge_strings adds
    // to the set is seen by relaxation and layout as well.
    SectionSet* removed = link.removed ? &*link.removed : nullptr;
    link.merged = merge_strings(link.objects, link.table, removed);

    // The configuration has to be complete before relaxation, which receives it just as
    // compute_layout does; a field set later would let the two work from different placements.
    LayoutConfig& config = link.config;
    config.data_address = options.data_address;
    config.bss_address = options.bss_address;
    if (link.gemdos()) {
        config.entry_section = entry_section(link.table, options);
    }
    config.min_align = options.min_align;
    config.bss_align_floor = options.word_align_bss ? 2 : 4;
    config.base = options.base_address;
    config.tag = options.provenance_tag && link.gemdos();
    config.small_data = options.small_data;

    // Stays empty without relaxation, and then no section's size is overridden in the layout.
    SizeOverrides sizes;
    if (link.gemdos() && options.relax) {
        // Widening moves the fields the declared branches name.
        for (LinkObject& object : link.objects) {
            object.branches.clear();
        }
        auto relaxed = relax_pc_relative(link.objects, link.table, removed, config,
                                         options.relax_setting);
        if (!relaxed) {
            link.diagnostics.push_back(relax_failure_diagnostic(relaxed.error()));
            return false;
        }
        // Moved into the state before the sections adopt its bytes, because those bytes must live
        // as long as the objects that view them.
        link.relaxed = std::move(*relaxed);
        adopt_widened_contents(link);
        sizes = link.relaxed->sizes;
    }
    // The order from here on is fixed. Symbol values and the small-data base need the layout, and
    // the index must come after the redirects, because they change the placements it is built
    // from.
    link.layout = compute_layout(link.objects, config, removed, sizes);
    apply_merge_redirects(link.layout.placements, link.merged.redirects);
    set_linker_symbol_values(link.table, link.layout);
    if (options.small_data) {
        define_sda_base(link);
    }
    link.index = build_placement_index(link.layout.placements,
                                       static_cast<std::uint32_t>(link.objects.size()));
    return true;
}

// The size limit and the text and data images with the provenance tag.
bool build_images(LinkState& link) {
    const SectionLayout& layout = link.layout;
    if (exceeds_image_limit(layout)) {
        push_link_error(link.diagnostics, driver_origin,
                        fmt::format("layout exceeds maximum supported image size ({} MiB)",
                                    image_size_limit_mib));
        return false;
    }
    // Sized by data_start and not by text_size, so the padding between text and data is part of
    // the text image: a text_size of 0x102 and a data_start of 0x104 leave two zero bytes at its
    // end.
    link.text.assign(layout.data_start, 0);
    link.data.assign(layout.data_size, 0);
    copy_sections(link.objects, layout, link.text, link.data);
    // Written after the sections, so that no copied contents replace it. compute_layout received
    // the same `tag` flag, so the two must not be decided separately. A text image shorter than
    // the tag gets none.
    if (link.config.tag && link.text.size() >= std::size(provenance_tag)) {
        std::copy(std::begin(provenance_tag), std::end(provenance_tag), link.text.begin());
    }
    return true;
}

// Relocation with its fixups.
bool relocate(LinkState& link) {
    link.fixups = apply_relocations(link.objects, link.layout, link.index, link.table, link.text,
                                    link.data, link.diagnostics, link.program_addresses);
    // Only the front entry is tested, so the offsets have to be in ascending order; a 0 further
    // back would go unnoticed here.
    if (!link.fixups.empty() && link.fixups.front() == 0) {
        // A table whose first longword is 0 reads as "no fixups" to the
        // loader, which would then relocate none of the program's pointers.
        push_link_error(link.diagnostics, driver_origin,
                        "the longword at image offset 0x0 needs relocation, but a GEMDOS fixup "
                        "table cannot start at offset 0 (a first offset of 0 means the program "
                        "has no fixups), so the loader would relocate none of its pointers; put "
                        "at least one word of code before the first relocated longword");
    }
    return !has_error(link.diagnostics);
}

std::optional<std::string> section_map_text(const LinkState& link) {
    if (!link.options.map) {
        return std::nullopt;
    }
    return render_section_map(link.objects, link.layout, link.table, link.index,
                              link.options.include_locals);
}

// The merged sections as one ELF file, relocations kept.
std::optional<LinkOutput> write_elf_output(LinkState& link) {
    LinkOutput output;
    output.image = write_linked_elf(link.objects, link.layout, link.index, link.table, link.text,
                                    link.data);
    output.map_text = section_map_text(link);
    // The ELF path does not pass through `relocate`, so this is its first look at the list since
    // resolve_symbols. Errors left by define_sda_base end the link here.
    if (has_error(link.diagnostics)) {
        return std::nullopt;
    }
    return output;
}

// The symbol outputs and the executable.
std::optional<LinkOutput> write_output(LinkState& link) {
    const LinkOptions& options = link.options;
    const SectionLayout& layout = link.layout;
    LinkOutput output;
    std::vector<std::uint8_t> symbols;
    // With names in `keep_symbols`, even `strip` 2 still runs the symbol writers, which receive
    // the options and can choose by them.
    const bool strip_all = options.strip == 2 && options.keep_symbols.empty();
    // Format 2 gives a separate listing and leaves the image without symbols. Formats up to 1 put
    // the symbols into the image, and higher ones produce neither.
    if (options.sym_format == 2) {
        if (!strip_all) {
            output.sym_listing = write_sym_sidecar(link.table, layout, link.index, options);
        }
    } else if (options.sym_format <= 1 && !strip_all) {
        symbols = write_prg_symbols(link.table, layout, link.index, options);
    }
    if (options.label_script) {
        output.label_script =
            write_label_script(link.table, layout, link.index, options.include_locals);
    }

    // The gap between data and bss belongs to the data segment of the file.
    if (layout.bss_start > layout.data_start &&
        link.data.size() < layout.bss_start - layout.data_start) {
        // The loader places bss directly behind the data segment, so the file's data has to reach
        // up to bss_start. With a data_start of 0x100, 0x30 bytes of data and a bss_start of
        // 0x140, the data grows to 0x40 bytes, the last 0x10 of them zero. The first half of the
        // condition keeps the unsigned subtraction from wrapping.
        link.data.resize(layout.bss_start - layout.data_start, 0);
    }

    auto image = write_prg_image(link.text, link.data, layout.bss_size, symbols, link.fixups,
                                 options.prg_flags, options.absflag);
    // check_fixup_offsets is run on the same fixups here only to put a reason into the message.
    if (!image) {
        push_link_error(link.diagnostics, driver_origin,
                        fmt::format("internal: the relocation table could not be built ({}) yet "
                                    "no earlier diagnostic refused it",
                                    reloc_table_error_debug_text(check_fixup_offsets(link.fixups))));
        return std::nullopt;
    }
    output.map_text = section_map_text(link);
    // Parsed from the finished image, so the sizes are those in the header that was written. This
    // must come before the move below, which empties the image.
    output.prg_sizes = parse_prg_header(*image);
    output.image = std::move(*image);
    if (link.relaxed) {
        output.relax_summary = link.relaxed->summary;
    }
    return output;
}

} // namespace

// Tries "__start" whenever `found` is empty, whatever name was looked up before. A definition that
// was found is returned as it is.
std::optional<SymDef> or_lookup_start(std::optional<SymDef> found, const LinkSymbolTable& table) {
    return found ? found : lookup_global(table, "__start");
}

// Collects the name behind each relocation, whether defined or not. A symbol index outside the
// object's table is passed over instead of being followed.
NameViewSet referenced_names(std::span<const LinkObject> objects) {
    NameViewSet names;
    for (const LinkObject& object : objects) {
        for (const LinkReloc& reloc : object.relocs) {
            if (reloc.symbol < object.symbols.size()) {
                names.insert(object.symbols[reloc.symbol].name);
            }
        }
    }
    return names;
}

// Names to leave undefined come first, then the defined ones, and repeats are kept:
// `undefined_names` a, b with a definition of b gives a, b, b.
std::vector<std::string> collect_option_names(const LinkOptions& options) {
    std::vector<std::string> names;
    names.reserve(options.undefined_names.size() + options.defsyms.size());
    names.insert(names.end(), options.undefined_names.begin(), options.undefined_names.end());
    for (const auto& definition : options.defsyms) {
        names.push_back(definition.first);
    }
    return names;
}

void add_names(NameViewSet& set, std::span<const std::string> names) {
    for (const std::string& name : names) {
        set.insert(name);
    }
}

// Returns the symbols that stand for the section itself; a label defined in the section has a name
// and is left out. The result is in ascending order and uses the same numbering as the `symbol`
// field of a relocation.
std::vector<std::uint32_t> nameless_section_symbols(const LinkObject& object,
                                                    std::uint16_t section) {
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < object.symbols.size(); ++i) {
        const LinkSymbol& symbol = object.symbols[i];
        if (symbol.kind == LinkSymbolKind::Section && symbol.section == section &&
            symbol.name.empty()) {
            indices.push_back(i);
        }
    }
    return indices;
}

// The short-circuit order is the order of the stages, and the first one to fail skips the rest.
// The list should hold no errors on entry: read_inputs checks all of it, so an old error would
// stop the link before any object is read.
std::optional<LinkOutput> run_link(std::span<const LinkInput> inputs, const LinkOptions& options,
                                   LinkDiagnostics& diagnostics) {
    LinkState link(options, diagnostics);
    if (!read_inputs(link, inputs) || !resolve_symbols(link) || !lay_out(link) ||
        !build_images(link)) {
        return std::nullopt;
    }
    if (options.elf_output) {
        return write_elf_output(link);
    }
    // The small-data base's errors stop the link here at the latest.
    if (!relocate(link)) {
        return std::nullopt;
    }
    return write_output(link);
}

// A failed link returns the whole list, warnings included, and a successful one carries only the
// warnings. Since run_link fills `diagnostics`, it is moved from only after that call has ended.
std::expected<LinkOutput, LinkDiagnostics> link_objects(std::span<const LinkInput> inputs,
                                                        const LinkOptions& options) {
    LinkDiagnostics diagnostics;
    std::optional<LinkOutput> output = run_link(inputs, options, diagnostics);
    if (!output) {
        return std::unexpected(std::move(diagnostics));
    }
    output->warnings = keep_warnings(std::move(diagnostics));
    return std::move(*output);
}

} // namespace link_core
