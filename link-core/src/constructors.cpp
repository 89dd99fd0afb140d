/*
 * Turns the "__INIT_" and "__EXIT_" definitions of the global symbol map into one object with two
 * address tables. Both groups take the same path: names are picked by prefix, sorted by the number
 * after it, added as symbols of the new object, and given one relocation each. The table bytes
 * stay zero here, so the last longword of each table, which gets no relocation, ends it. Names
 * travel as views, so the text behind them has to outlive the lists.
 */
#include "link-core/src/constructors.hpp"

#include <algorithm>
#include <utility>

namespace link_core {

namespace {

constexpr std::string_view init_prefix = "__INIT_";
constexpr std::string_view exit_prefix = "__EXIT_";

std::vector<std::string_view> collect_prefixed(const SymDefMap& globals, std::string_view prefix) {
    std::vector<std::string_view> names;
    for (const auto& entry : globals) {
        if (entry.first.starts_with(prefix)) {
            names.push_back(entry.first);
        }
    }
    return names;
}

// Each priority is parsed once into a pair, whose comparison takes the number first and the name
// second. The order is therefore numeric and independent of the map's own order: "__INIT_9_b"
// comes before "__INIT_10_a".
void sort_by_priority(std::vector<std::string_view>& names, std::string_view prefix) {
    std::vector<std::pair<std::uint32_t, std::string_view>> keyed;
    keyed.reserve(names.size());
    for (std::string_view name : names) keyed.emplace_back(parse_init_priority(name, prefix), name);
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i) names[i] = keyed[i].second;
}

LinkSymbol table_symbol(std::string_view name, std::uint32_t value) {
    LinkSymbol symbol;
    symbol.name = name;
    symbol.kind = LinkSymbolKind::Section;
    symbol.section = 0;
    symbol.value = value;
    symbol.binding = SymbolBinding::Global;
    return symbol;
}

} // namespace

bool is_init_name(std::string_view name) { return name.starts_with(init_prefix); }
bool is_exit_name(std::string_view name) { return name.starts_with(exit_prefix); }

std::vector<std::string_view> collect_init_names(const SymDefMap& globals) {
    return collect_prefixed(globals, init_prefix);
}

std::vector<std::string_view> collect_exit_names(const SymDefMap& globals) {
    return collect_prefixed(globals, exit_prefix);
}

std::uint32_t parse_init_priority(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return no_init_priority;
    }
    std::string_view text = name.substr(prefix.size());
    // Without a "_" the find returns npos and the whole rest is kept, so "5_foo" and "5" both
    // leave "5".
    text = text.substr(0, text.find('_'));
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return no_init_priority;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return no_init_priority;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so value is at most 4294967295 when the next digit arrives and
        // the multiplication cannot overflow 64 bits.
        if (value > 0xFFFFFFFFu) {
            return no_init_priority;
        }
    }
    return static_cast<std::uint32_t>(value);
}

ConstructorTables build_constructor_tables(const SymDefMap& globals) {
    std::vector<std::string_view> inits = collect_init_names(globals);
    std::vector<std::string_view> exits = collect_exit_names(globals);
    sort_by_priority(inits, init_prefix);
    sort_by_priority(exits, exit_prefix);
    const auto n = static_cast<std::uint32_t>(inits.size());
    const auto m = static_cast<std::uint32_t>(exits.size());
    // The first table takes n entries and its zero longword: with two init names the second table
    // starts at byte 12.
    const std::uint32_t dtor_list = 4 * (n + 1);

    ConstructorTables tables;
    tables.contents.assign(std::size_t{4} * (n + 1) + std::size_t{4} * (m + 1), 0);
    LinkObject& object = tables.object;
    object.name = "<-Cvbcc>";
    object.object_type = 1;
    LinkSection section;
    section.name = ".data";
    // The view is taken once contents has its final size; growing the vector afterwards could
    // leave it dangling.
    section.data = tables.contents;
    section.size = static_cast<std::uint32_t>(tables.contents.size());
    section.align = 4;
    section.section_class = SectionClass::Data;
    object.sections.push_back(section);

    object.symbols.push_back(table_symbol("___CTOR_LIST__", 0));
    object.symbols.push_back(table_symbol("___DTOR_LIST__", dtor_list));
    // Relocations name symbols by index, so this order is fixed: the table labels are 0 and 1,
    // init names start at 2 and exit names at n + 2.
    for (const auto* names : {&inits, &exits}) {
        for (std::string_view name : *names) {
            LinkSymbol symbol;
            symbol.name = name;
            symbol.binding = SymbolBinding::Global;
            object.symbols.push_back(symbol);
        }
    }
    auto add_entry = [&object](std::uint32_t offset, std::uint32_t symbol) {
        LinkReloc reloc;
        reloc.offset = offset;
        reloc.symbol = symbol;
        reloc.section = 0;
        reloc.kind = RelocType::Abs32;
        reloc.raw_type = 1;
        object.relocs.push_back(reloc);
    };
    for (std::uint32_t i = 0; i < n; ++i) add_entry(4 * i, 2 + i);
    for (std::uint32_t j = 0; j < m; ++j) add_entry(dtor_list + 4 * j, n + 2 + j);
    return tables;
}

} // namespace link_core
