/*
 * Turns the symbols of a finished link into three outputs: the binary table for the executable, a
 * sorted text listing and a script of debugger labels. The binary table is built either in
 * discovery order or by name; both paths resolve definitions to addresses, pack the type bits and
 * meet again in the record writer, which picks the DRI or GST form. The listing applies the same
 * filter but sorts its finished lines, while the label script takes no option except whether
 * locals are wanted. Prepared symbols hold their names as views, so the names' storage must
 * outlive the writing.
 */
#include "link-core/src/output/prg_symbols.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "fs/src/big_endian.hpp"

namespace link_core {

namespace {

// With `abs_equated` off, both absolute classes take the text bit: a global one ends up as 0xA200
// in prepare and is then treated as global text by take_global_text_entries. With it on, Absolute
// gives 0x4000 and AbsoluteData gives no segment bit at all.
std::uint16_t segment_bits(SymbolClass symbol_class, bool abs_equated) {
    switch (symbol_class) {
    case SymbolClass::Text: return sym_text;
    case SymbolClass::Data: return sym_data;
    case SymbolClass::Bss: return sym_bss;
    case SymbolClass::Absolute: return abs_equated ? sym_equated : sym_text;
    case SymbolClass::AbsoluteData: return abs_equated ? 0 : sym_text;
    }
    return 0;
}

// Both absolute classes share 'A', whatever `abs_equated` says. The result must be a capital,
// because listing_line shifts it to lower case by arithmetic.
char class_letter(SymbolClass symbol_class) {
    switch (symbol_class) {
    case SymbolClass::Text: return 'T';
    case SymbolClass::Data: return 'D';
    case SymbolClass::Bss: return 'B';
    case SymbolClass::Absolute:
    case SymbolClass::AbsoluteData: break;
    }
    return 'A';
}

// Callers pass the full stored name, before write_entry strips any scope from it.
bool is_compiler_label(std::string_view name) {
    return name.size() >= 2 && name.starts_with(".L");
}

// Which symbols are written: the keep list always, the rest as the
// stripping and filtering options say.
class SymbolFilter {
public:
    explicit SymbolFilter(const LinkOptions& options)
        : options_(options), kept_(options.keep_symbols.begin(), options.keep_symbols.end()) {}

    // The keep list is asked first, so a kept name passes even with `strip` at 2. Of the `strip`
    // values only 2 matters here; `globals_only` rejects each binding other than Global.
    bool passes(std::string_view name, SymbolBinding binding) const {
        if (kept_.contains(name)) {
            return true;
        }
        return options_.strip != 2 && !(options_.globals_only && binding != SymbolBinding::Global) &&
               !(options_.drop_compiler_labels && is_compiler_label(name));
    }

private:
    // Held by reference, so a filter must not outlive the options it was built from.
    const LinkOptions& options_;
    std::unordered_set<std::string_view> kept_;
};

// Gates the separate pass over `table.locals`. Those locals do not go through SymbolFilter, so the
// keep list has no effect on them and callers test for compiler labels themselves.
bool placed_locals_wanted(const LinkOptions& options) {
    return options.include_locals && !options.globals_only && options.strip != 2;
}

// Resolves the definition to an address and packs its type word: a global text symbol gives 0x8000
// | 0x0200 | 0x2000 = 0xA200. A binding other than Global leaves bit 0x2000 clear.
PreparedSymbol prepare(std::string_view name, const SymDef& def, const SectionLayout& layout,
                       const PlacementIndex& index, bool abs_equated) {
    const auto [address, symbol_class] = symbol_address(def, layout, index);
    std::uint16_t type = sym_defined | segment_bits(symbol_class, abs_equated);
    if (def.binding == SymbolBinding::Global) {
        type |= sym_global;
    }
    return {name, type, address, def.binding};
}

void write_dri_record(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t type,
                      std::uint32_t value) {
    // The name field is exactly 8 bytes: "start" is followed by three zeros, and a longer name
    // loses its tail. With the 2-byte type and 4-byte value this makes the 14 bytes of a record.
    const std::size_t n = std::min<std::size_t>(name.size(), 8);
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
    out.resize(out.size() + (8 - n), 0);
    fs::append_be16(out, type);
    fs::append_be32(out, value);
}

void write_entry(std::vector<std::uint8_t>& out, const PreparedSymbol& entry, bool unqualify,
                 const LinkOptions& options) {
    // The GST form can hold long names, so it writes the name with its scope and ignores
    // `unqualify`.
    if (options.sym_format == 1) {
        write_gst_long_name_record(out, entry.name, entry.type, entry.value,
                                   options.max_symbol_name_len);
        return;
    }
    // The scope goes before the cut to 8 bytes, so the label itself fills the field.
    const std::string_view name = unqualify ? unqualify_local_name(entry.name) : entry.name;
    write_dri_record(out, name, entry.type, entry.value);
}

// Puts the global text entries back among the others by address: each
// before the first remaining text entry above it, else before the first data
// or bss entry, else at the end.
std::vector<PreparedSymbol> interleave_global_text(std::vector<PreparedSymbol> entries) {
    // This shrinks `entries`, so it must run before any index into `entries` is taken.
    std::vector<PreparedSymbol> globals = take_global_text_entries(entries);
    // Ascending values are what let the cursor below move forward only; equal values keep their
    // discovery order.
    std::stable_sort(globals.begin(), globals.end(),
                     [](const PreparedSymbol& a, const PreparedSymbol& b) { return a.value < b.value; });
    std::size_t fallback = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if ((entries[i].type & (sym_data | sym_bss)) != 0) {
            fallback = i;
            break;
        }
    }
    // The first text entry above a value moves only forward as the values
    // grow, so one pass finds every anchor.
    std::vector<std::size_t> anchors(globals.size());
    std::size_t cursor = 0;
    // With text entries at 0x10 and 0x20, then data, globals at 0x08, 0x10 and 0x30 get anchors 0,
    // 1 and the fallback 2. The comparison is strict, so a global at 0x10 lands after the entry at
    // 0x10.
    for (std::size_t g = 0; g < globals.size(); ++g) {
        while (cursor < entries.size() &&
               !((entries[cursor].type & sym_text) != 0 && entries[cursor].value > globals[g].value)) {
            ++cursor;
        }
        anchors[g] = cursor < entries.size() ? cursor : fallback;
    }
    std::vector<std::size_t> order(globals.size());
    for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
    // Anchors need not ascend with the values: if a data entry comes before the text entries, the
    // fallback is lower than the other anchors. The merge below takes globals strictly in anchor
    // order and would stall on one whose index had already gone by.
    std::stable_sort(order.begin(), order.end(),
                     [&anchors](std::size_t a, std::size_t b) { return anchors[a] < anchors[b]; });
    std::vector<PreparedSymbol> merged;
    merged.reserve(entries.size() + globals.size());
    std::size_t next = 0;
    // The loop runs one step past the last entry to emit the globals anchored at the end.
    for (std::size_t i = 0; i <= entries.size(); ++i) {
        while (next < order.size() && anchors[order[next]] == i) {
            merged.push_back(globals[order[next++]]);
        }
        if (i < entries.size()) merged.push_back(entries[i]);
    }
    return merged;
}

// Keeps the order of `table.ordered`. Without `include_locals` only Global bindings get as far as
// the filter, so the keep list cannot bring back another binding.
std::vector<std::uint8_t> discovery_table(const LinkSymbolTable& table, const SectionLayout& layout,
                                          const PlacementIndex& index, const LinkOptions& options) {
    const SymbolFilter filter(options);
    std::vector<PreparedSymbol> entries;
    for (const SymbolEntry& entry : table.ordered) {
        if (!options.include_locals && entry.def.binding != SymbolBinding::Global) {
            continue;
        }
        if (!filter.passes(entry.name, entry.def.binding)) {
            continue;
        }
        entries.push_back(prepare(entry.name, entry.def, layout, index, options.abs_equated));
    }
    // Only a table with locals is rearranged; a table of globals alone stays in discovery order.
    if (options.include_locals) {
        entries = interleave_global_text(std::move(entries));
    }
    std::vector<std::uint8_t> out;
    // Room for one record per symbol; GST continuation records can make the vector grow further.
    out.reserve(entries.size() * dri_symbol_record_size);
    for (const PreparedSymbol& entry : entries) {
        write_entry(out, entry,
                    options.unqualify_local_names && entry.binding != SymbolBinding::Global,
                    options);
    }
    return out;
}

std::vector<std::uint8_t> alphabetical_table(const LinkSymbolTable& table,
                                             const SectionLayout& layout,
                                             const PlacementIndex& index,
                                             const LinkOptions& options) {
    auto globals = collect_global_definitions(table);
    // Only names are compared. The sort is stable, so a name present in both maps keeps its
    // `globals` definition ahead of the `weaks` one.
    std::stable_sort(globals.begin(), globals.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const SymbolFilter filter(options);
    std::vector<std::uint8_t> out;
    for (const auto& [name, def] : globals) {
        if (filter.passes(name, def.binding)) {
            write_entry(out, prepare(name, def, layout, index, options.abs_equated), false, options);
        }
    }
    // Locals follow all the globals, in the order placed_symbols returns them, and are not sorted
    // by name.
    if (placed_locals_wanted(options)) {
        for (const PlacedSymbol& local : placed_symbols(table.locals, layout, index)) {
            if (options.drop_compiler_labels && is_compiler_label(local.name)) {
                continue;
            }
            // The address and class are already resolved here, so the entry is built without
            // prepare and bit 0x2000 stays clear.
            const PreparedSymbol entry{
                local.name,
                static_cast<std::uint16_t>(sym_defined |
                                           segment_bits(local.symbol_class, options.abs_equated)),
                local.address, SymbolBinding::Local};
            write_entry(out, entry, options.unqualify_local_names, options);
        }
    }
    return out;
}

std::string listing_line(std::uint32_t address, SymbolClass symbol_class, bool global,
                         std::string_view name) {
    char letter = class_letter(symbol_class);
    if (!global) {
        letter = static_cast<char>(letter - 'A' + 'a');
    }
    return fmt::format("{:08X} {} {}", address, letter, name);
}

// The name breaks ties, so symbols sharing an address do not depend on the order they were
// collected in.
void sort_by_address_then_name(std::vector<PlacedSymbol>& symbols) {
    std::stable_sort(symbols.begin(), symbols.end(), [](const PlacedSymbol& a, const PlacedSymbol& b) {
        return a.address != b.address ? a.address < b.address : a.name < b.name;
    });
}

void append_label_lines(std::string& out, const std::vector<PlacedSymbol>& symbols) {
    for (const PlacedSymbol& symbol : symbols) {
        // The script names the text segment 'C' where the listing uses 'T'; the other letters are
        // shared. Six hex digits is a minimum width, so larger addresses print in full.
        const char letter =
            symbol.symbol_class == SymbolClass::Text ? 'C' : class_letter(symbol.symbol_class);
        out += fmt::format("al {}:{:06x} .{}\n", letter, symbol.address, symbol.name);
    }
}

} // namespace

// Cuts at the first " ." and keeps the dot: in "main .loop" the match is at 4, so the result
// starts at 5. The result is a view into the same characters.
std::string_view unqualify_local_name(std::string_view name) {
    const std::size_t scope_end = name.find(" .");
    return scope_end == std::string_view::npos ? name : name.substr(scope_end + 1);
}

void write_gst_long_name_record(std::vector<std::uint8_t>& out, std::string_view name,
                                std::uint16_t type, std::uint32_t value,
                                std::optional<std::size_t> max_symbol_name_len) {
    if (max_symbol_name_len && name.size() >= *max_symbol_name_len) {
        const std::size_t cut = *max_symbol_name_len;
        // The size test guards the read of `name[cut]`, which would lie past the end when the name
        // is exactly as long as the limit. The mask recognises a UTF-8 continuation byte, meaning
        // the cut falls inside a character.
        const bool splits_character =
            cut < name.size() && (static_cast<std::uint8_t>(name[cut]) & 0xC0) == 0x80;
        // A limit of 5 that falls inside a character keeps up to 8 bytes instead, which still fit
        // in one plain record.
        if (cut <= 8 && splits_character) {
            name = name.substr(0, 8);
        } else {
            name = name.substr(0, cut);
        }
    }
    if (name.size() <= 8) {
        write_dri_record(out, name, type, value);
        return;
    }
    // The type and value appear only in this first record; the continuation records are name bytes
    // alone. A 25-byte name takes 8 here, then 14, then 3 padded with 11 zeros: 42 bytes in all.
    write_dri_record(out, name.substr(0, 8), static_cast<std::uint16_t>(type | sym_gst_long_name),
                     value);
    std::string_view rest = name.substr(8);
    while (!rest.empty()) {
        const std::size_t n = std::min<std::size_t>(rest.size(), dri_symbol_record_size);
        out.insert(out.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        out.resize(out.size() + (dri_symbol_record_size - n), 0);
        rest.remove_prefix(n);
    }
    // A reader always meets a zero byte after the name.
    if (!max_symbol_name_len && (name.size() - 8) % dri_symbol_record_size == 0) {
        out.resize(out.size() + dri_symbol_record_size, 0);
    }
}

// A name defined in both maps appears twice, and the names are views, not copies.
std::vector<std::pair<std::string_view, SymDef>> collect_global_definitions(
    const LinkSymbolTable& table) {
    std::vector<std::pair<std::string_view, SymDef>> entries;
    entries.reserve(table.globals.size() + table.weaks.size());
    for (const auto& entry : table.globals) entries.emplace_back(entry);
    for (const auto& entry : table.weaks) entries.emplace_back(entry);
    return entries;
}

std::vector<PlacedSymbol> collect_global_addresses(const LinkSymbolTable& table,
                                                   const SectionLayout& layout,
                                                   const PlacementIndex& index) {
    std::vector<PlacedSymbol> symbols;
    for (const auto& [name, def] : collect_global_definitions(table)) {
        const auto [address, symbol_class] = symbol_address(def, layout, index);
        symbols.push_back({name, address, symbol_class});
    }
    return symbols;
}

// Splits the list in one pass, keeping the relative order on both sides; the caller's vector is
// left with the remainder.
std::vector<PreparedSymbol> take_global_text_entries(std::vector<PreparedSymbol>& entries) {
    std::vector<PreparedSymbol> taken;
    std::vector<PreparedSymbol> kept;
    for (const PreparedSymbol& entry : entries) {
        const bool global_text = entry.binding == SymbolBinding::Global &&
                                 (entry.type & sym_global) != 0 && (entry.type & sym_text) != 0;
        (global_text ? taken : kept).push_back(entry);
    }
    entries = std::move(kept);
    return taken;
}

std::vector<std::uint8_t> write_prg_symbols(const LinkSymbolTable& table,
                                            const SectionLayout& layout,
                                            const PlacementIndex& index,
                                            const LinkOptions& options) {
    return options.discovery_order ? discovery_table(table, layout, index, options)
                                   : alphabetical_table(table, layout, index, options);
}

std::string write_sym_sidecar(const LinkSymbolTable& table, const SectionLayout& layout,
                              const PlacementIndex& index, const LinkOptions& options) {
    const SymbolFilter filter(options);
    std::vector<std::string> lines;
    for (const auto& [name, def] : collect_global_definitions(table)) {
        if (!filter.passes(name, def.binding)) {
            continue;
        }
        const auto [address, symbol_class] = symbol_address(def, layout, index);
        lines.push_back(
            listing_line(address, symbol_class, def.binding == SymbolBinding::Global, name));
    }
    if (placed_locals_wanted(options)) {
        for (const PlacedSymbol& local : placed_symbols(table.locals, layout, index)) {
            if (!(options.drop_compiler_labels && is_compiler_label(local.name))) {
                lines.push_back(listing_line(local.address, local.symbol_class, false, local.name));
            }
        }
    }
    // Sorting the text sorts by address, because each line starts with at least eight zero-padded
    // capital hex digits and ASCII puts digits before letters. At one address the class letter
    // decides next, so capitals (globals) come before lower case.
    std::stable_sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// No SymbolFilter is applied here. Globals and locals are sorted separately, so addresses start
// over where the locals begin.
std::string write_label_script(const LinkSymbolTable& table, const SectionLayout& layout,
                               const PlacementIndex& index, bool include_locals) {
    std::string text;
    std::vector<PlacedSymbol> globals = collect_global_addresses(table, layout, index);
    sort_by_address_then_name(globals);
    append_label_lines(text, globals);
    if (include_locals) {
        std::vector<PlacedSymbol> locals = placed_symbols(table.locals, layout, index);
        sort_by_address_then_name(locals);
        append_label_lines(text, locals);
    }
    return text;
}

} // namespace link_core
