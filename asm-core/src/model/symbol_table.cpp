#include "asm-core/src/model/symbol_table.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

namespace {

using SymbolRecord = FlatNameMap<Symbol>::Record;
// A symbol's record with a name of up to eight bytes fills 44 bytes.
static_assert(sizeof(SymbolRecord) == 36);

// Puts the record of an entry at the end of `order` on its first touch; the
// caller holds the record, so the name is not looked up again.
void list_in_order(SymbolTable& table, SymbolRecord& record) {
    if (!record.value.listed) {
        record.value.listed = true;
        table.order.push_back(table.symbols.reference_of(record));
    }
}

// A fresh entry in place of an old one keeps the table's bookkeeping of the
// name, which says what happened to the name rather than to this entry.
void keep_bookkeeping(Symbol& fresh, const Symbol& old) {
    fresh.listed = old.listed;
    fresh.assigned = old.assigned;
    fresh.defined_this_pass = old.defined_this_pass;
    fresh.defined_ever = old.defined_ever;
    fresh.pending_export = old.pending_export;
    fresh.referenced_early = old.referenced_early;
    fresh.referenced_early_strong = old.referenced_early_strong;
}

// Gives an absent record the entry `fresh`. A reference made in this pass
// while the name had no entry stays with the name: the absent record kept it.
void bring_in(SymbolTable& table, SymbolRecord& record, const Symbol& fresh) {
    const bool early = record.value.referenced_early;
    const bool early_strong = record.value.referenced_early_strong;
    record.value = fresh;
    if (early) {
        record.value.referenced_early = true;
        record.value.referenced_early_strong = early_strong;
    }
    table.symbols.set_present(record, true);
}

// Finds the entry of a name, making it from `fresh` when there is none. The
// answered view is the table's own copy of the name.
struct FoundSymbol {
    SymbolRecord* record;
    Symbol* symbol;
    std::string_view name;
    bool created;
};

FoundSymbol find_or_insert(SymbolTable& table, std::string_view name, const Symbol& fresh) {
    SymbolRecord& record = *table.symbols.claim(name, fresh).first;
    if (record.present) {
        return {&record, &record.value, record.name(), false};
    }
    bring_in(table, record, fresh);
    return {&record, &record.value, record.name(), true};
}

// The entry that a declaration creates when the name has none.
Symbol declaration_default() {
    Symbol symbol;
    symbol.section = SymSection::absolute();
    symbol.placeholder = true;
    return symbol;
}

Symbol& declared_entry(SymbolTable& table, std::string_view name, const Symbol& fresh) {
    return *find_or_insert(table, name, fresh).symbol;
}

// What every definition of a name sets, on a new entry or over an older
// one: its value and place, and none of what an earlier REG, EQUR or sized
// definition of the name left.
void place_definition(Symbol& symbol, std::int32_t value, SymSection section,
                      bool in_offset_block, std::int32_t def_start, std::int32_t def_end) {
    symbol.value = value;
    symbol.section = section;
    symbol.in_offset_block = in_offset_block;
    symbol.def_start = def_start;
    symbol.def_end = def_end;
    symbol.register_list = false;
    symbol.register_alias = false;
    symbol.set_reversed_mask(std::nullopt);
    symbol.set_size(std::nullopt);
    symbol.placeholder = false;
}

// The bookkeeping every definition of a name ends with: listed in order,
// defined in this pass and ever, no longer a pending export.
void note_defined(SymbolTable& table, SymbolRecord& record, bool assigned) {
    Symbol& symbol = record.value;
    symbol.assigned = assigned;
    list_in_order(table, record);
    symbol.pending_export = false;
    symbol.defined_ever = true;
    symbol.defined_this_pass = true;
}

// Answers the entry, so that a caller that adds to the definition needs no
// second lookup.
Symbol& define_symbol_impl(SymbolTable& table, std::string_view name, std::int32_t value,
                           SymSection section, std::int32_t def_start, std::int32_t def_end) {
    FoundSymbol found = find_or_insert(table, name, Symbol{});
    place_definition(*found.symbol, value, section, false, def_start, def_end);
    note_defined(table, *found.record, true);
    return *found.symbol;
}

} // namespace

std::int32_t reverse_register_mask(std::int32_t mask) {
    auto v = static_cast<std::uint16_t>(static_cast<std::uint32_t>(mask) & 0xFFFFu);
    v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
    v = static_cast<std::uint16_t>(((v & 0xF0F0u) >> 4) | ((v & 0x0F0Fu) << 4));
    v = static_cast<std::uint16_t>(((v & 0xCCCCu) >> 2) | ((v & 0x3333u) << 2));
    v = static_cast<std::uint16_t>(((v & 0xAAAAu) >> 1) | ((v & 0x5555u) << 1));
    return static_cast<std::int16_t>(v);
}

void define_symbol(SymbolTable& table, std::string name, std::int32_t value, SymSection section,
                   std::int32_t def_start, std::int32_t def_end) {
    define_symbol_impl(table, name, value, section, def_start, def_end);
}

void define_symbol_cloned(SymbolTable& table, const std::string& name, std::int32_t value,
                          SymSection section, std::int32_t def_start, std::int32_t def_end) {
    define_symbol_impl(table, name, value, section, def_start, def_end);
}

void define_symbol_str(SymbolTable& table, std::string_view name, std::int32_t value,
                       SymSection section, std::int32_t def_start, std::int32_t def_end) {
    define_symbol_impl(table, name, value, section, def_start, def_end);
}

void define_absolute_symbol(SymbolTable& table, std::string name, std::int32_t value,
                            std::int32_t def_start, std::int32_t def_end) {
    define_symbol(table, std::move(name), value, SymSection::absolute(), def_start, def_end);
}

void define_absolute_symbol_str(SymbolTable& table, std::string_view name, std::int32_t value,
                                std::int32_t def_start, std::int32_t def_end) {
    define_symbol_str(table, name, value, SymSection::absolute(), def_start, def_end);
}

std::string redefinition_message(std::string_view name) {
    return fmt::format("symbol '{}' already defined", name);
}

SymbolEntry define_label(SymbolTable& table, std::string_view name, std::int32_t value,
                         SymSection section, bool in_offset_block, std::int32_t def_start,
                         std::int32_t def_end, Diagnostics& sink, std::string_view file,
                         bool quiet, bool allow_redefinition) {
    SymbolRecord& record = *table.symbols.claim(name, Symbol{}).first;
    Symbol& symbol = record.value;
    if (record.present && !allow_redefinition && !symbol.placeholder &&
        symbol.defined_this_pass) {
        // The first definition of the pass stands.
        if (!quiet) {
            report(
                sink, ReportLevel::ByCategory, WarningCategory::SymbolRedef,
                {file, static_cast<std::uint32_t>(def_start), static_cast<std::uint32_t>(def_end)},
                redefinition_message(name));
        }
        return {record.name(), &symbol};
    }
    if (!record.present) {
        bring_in(table, record, Symbol{});
    }
    place_definition(symbol, value, section, in_offset_block, def_start, def_end);
    note_defined(table, record, false);
    return {record.name(), &symbol};
}

void define_register_list_symbol(SymbolTable& table, std::string_view name, std::int32_t mask,
                                 std::int32_t def_start, std::int32_t def_end) {
    Symbol& symbol = define_symbol_impl(table, name, mask, SymSection::absolute(),
                                        def_start, def_end);
    symbol.register_list = true;
    symbol.register_alias = true;
    symbol.set_reversed_mask(reverse_register_mask(mask));
}

void define_register_alias(SymbolTable& table, std::string_view name, std::int32_t value,
                           SymSection section, std::int32_t def_start, std::int32_t def_end) {
    Symbol& symbol = define_symbol_impl(table, name, value, section, def_start, def_end);
    symbol.register_alias = true;
}

void insert_symbol(SymbolTable& table, std::string_view name, std::int32_t value,
                   SymSection section, bool exported) {
    Symbol fresh;
    fresh.value = value;
    fresh.section = section;
    fresh.exported = exported;
    FoundSymbol found = find_or_insert(table, name, fresh);
    if (!found.created) {
        keep_bookkeeping(fresh, *found.symbol);
        *found.symbol = fresh;
    }
    list_in_order(table, *found.record);
}

void note_symbol_defined(SymbolTable& table, std::string_view name) {
    // Only an existing entry is confirmed as defined again in this pass.
    if (Symbol* symbol = lookup_symbol(table, name)) {
        symbol->defined_this_pass = true;
    }
}

// A declaration after the name's definition in this pass leaves `placeholder`
// clear: the symbol keeps the definition it holds, and the object writers
// write it as defined rather than as undefined (`label: ... XDEF label`).
void declare_exported(SymbolTable& table, std::string_view name) {
    Symbol& symbol = declared_entry(table, name, declaration_default());
    symbol.exported = true;
    if (!symbol.defined_this_pass) {
        symbol.placeholder = true;
    }
    if (!symbol.defined_ever) {
        symbol.pending_export = true;
    }
}

void declare_imported(SymbolTable& table, std::string_view name) {
    insert_name(table.imported, name);
    Symbol fresh = declaration_default();
    fresh.section = SymSection::external(0);
    fresh.exported = true;
    Symbol& symbol = declared_entry(table, name, fresh);
    if (!symbol.assigned) {
        if (symbol.section.is_absolute()) {
            symbol.section = SymSection::external(0);
        }
        if (!symbol.defined_this_pass) {
            symbol.placeholder = true;
        }
    }
}

// A weak name is also noted as imported: a strong definition in another
// object may replace it when linking, so every reference to it is made as
// to an external, whatever this file defines for it.
void declare_weak(SymbolTable& table, std::string_view name) {
    insert_name(table.imported, name);
    Symbol& symbol = declared_entry(table, name, declaration_default());
    symbol.exported = true;
    symbol.weak = true;
    if (!symbol.defined_this_pass) {
        symbol.placeholder = true;
    }
}

void mark_symbol_attribute(SymbolTable& table, std::string_view name) {
    FoundSymbol found = find_or_insert(table, name, declaration_default());
    found.symbol->hidden = true;
    list_in_order(table, *found.record);
}

void clear_symbol_export(SymbolTable& table, std::string_view name) {
    FoundSymbol found = find_or_insert(table, name, declaration_default());
    found.symbol->exported = false;
    found.symbol->weak = false;
    list_in_order(table, *found.record);
}

void set_symbol_type(SymbolTable& table, std::string_view name, std::uint8_t type) {
    FoundSymbol found = find_or_insert(table, name, declaration_default());
    found.symbol->set_sym_type(type);
    list_in_order(table, *found.record);
}

void declare_common(SymbolTable& table, std::string_view name, std::uint32_t size) {
    Symbol fresh = declaration_default();
    fresh.section = SymSection::external(0);
    FoundSymbol found = find_or_insert(table, name, fresh);
    Symbol& symbol = *found.symbol;
    symbol.value = 0;
    symbol.section = SymSection::external(0);
    symbol.exported = false;
    symbol.placeholder = true;
    symbol.set_size(size);
    list_in_order(table, *found.record);
}

void declare_common_aligned(SymbolTable& table, std::string_view name, std::uint32_t size,
                            std::uint32_t alignment) {
    Symbol fresh = declaration_default();
    fresh.section = SymSection::external(0);
    fresh.exported = true;
    FoundSymbol found = find_or_insert(table, name, fresh);
    Symbol& symbol = *found.symbol;
    symbol.value = static_cast<std::int32_t>(alignment == 0 ? 1u : alignment);
    symbol.section = SymSection::external(0);
    symbol.exported = true;
    symbol.placeholder = true;
    symbol.weak = false;
    symbol.set_size(size);
    symbol.defined_this_pass = true;
    list_in_order(table, *found.record);
}

void set_symbol_size(SymbolTable& table, std::string_view name, std::uint32_t size) {
    if (Symbol* symbol = lookup_symbol(table, name)) {
        symbol->set_size(size);
    }
}

void set_declared_symbol_size(SymbolTable& table, std::string_view name, std::uint32_t size) {
    FoundSymbol found = find_or_insert(table, name, declaration_default());
    found.symbol->has_size_hint = true;
    table.size_hints.insert_or_assign(std::string(found.name), size);
    list_in_order(table, *found.record);
}

std::optional<std::uint32_t> symbol_size_hint(const SymbolTable& table, std::string_view name,
                                              const Symbol& symbol) {
    if (!symbol.has_size_hint) {
        return std::nullopt;
    }
    auto it = table.size_hints.find(name);
    if (it == table.size_hints.end()) {
        return std::nullopt;
    }
    return it->second;
}

void mark_symbol_exported(SymbolTable& table, std::string_view name) {
    if (Symbol* symbol = lookup_symbol(table, name)) {
        symbol->exported = true;
    }
}

bool set_symbol_value(SymbolTable& table, std::string_view name, std::int32_t value) {
    Symbol* symbol = lookup_symbol(table, name);
    if (symbol == nullptr) {
        return false;
    }
    symbol->value = value;
    return true;
}

const Symbol* lookup_symbol(const SymbolTable& table, std::string_view name) {
    return table.symbols.find(name);
}

Symbol* lookup_symbol(SymbolTable& table, std::string_view name) {
    return table.symbols.find(name);
}

const Symbol* lookup_local_symbol(const SymbolTable& table, std::string_view scope,
                                  std::string_view local, bool file_global) {
    write_qualified_local_name(scope, local, file_global, table.scratch_name);
    return lookup_symbol(table, table.scratch_name);
}

bool is_symbol_imported(const SymbolTable& table, std::string_view name) {
    return contains_name(table.imported, name);
}

bool is_pending_export(const SymbolTable& table, std::string_view name) {
    const Symbol* symbol = lookup_symbol(table, name);
    return symbol != nullptr && symbol->pending_export;
}

bool is_assigned_symbol(const SymbolTable& table, std::string_view name) {
    const Symbol* symbol = lookup_symbol(table, name);
    return symbol != nullptr && symbol->assigned;
}

bool is_symbol_defined(const SymbolTable& table, std::string_view name) {
    const Symbol* symbol = lookup_symbol(table, name);
    if (symbol != nullptr && symbol->defined_this_pass) {
        return true;
    }
    if (!table.shared_definitions) {
        return false;
    }
    auto guard = lock_definitions(table.shared_definitions);
    return find_definition(*guard, name, {}) != nullptr;
}

// A name without an entry answers what its absent record kept of the
// references made to it in this pass.
bool is_symbol_referenced(const SymbolTable& table, std::string_view name) {
    const SymbolRecord* record = table.symbols.find_record(name);
    if (record == nullptr) {
        return false;
    }
    const Symbol& symbol = record->value;
    return symbol.referenced_early || (record->present && symbol.referenced);
}

// A reference made before the entry existed answers for the whole pass.
bool has_strong_reference(const SymbolTable& table, std::string_view name) {
    const SymbolRecord* record = table.symbols.find_record(name);
    if (record == nullptr) {
        return false;
    }
    const Symbol& symbol = record->value;
    if (symbol.referenced_early) {
        return symbol.referenced_early_strong;
    }
    return record->present && symbol.referenced_strong;
}

std::optional<std::int64_t> lookup_value_override(const SymbolTable& table,
                                                  std::string_view name) {
    if (table.value_overrides.empty()) {
        return std::nullopt;
    }
    auto it = table.value_overrides.find(name);
    if (it == table.value_overrides.end()) {
        return std::nullopt;
    }
    return it->second;
}

void note_reference_to(const SymbolTable& table, Symbol& symbol) {
    symbol.referenced = true;
    if (!table.weak_references) {
        symbol.referenced_strong = true;
    }
}

Symbol* note_symbol_reference(SymbolTable& table, std::string_view name) {
    // One search that makes an absent record when the name is new: a
    // reference before the definition is kept there for the entry to take.
    SymbolRecord& record = *table.symbols.claim(name, Symbol{}).first;
    Symbol& symbol = record.value;
    if (record.present) {
        note_reference_to(table, symbol);
        return &symbol;
    }
    const bool strong = symbol.referenced_early && symbol.referenced_early_strong;
    symbol.referenced_early = true;
    symbol.referenced_early_strong = strong || !table.weak_references;
    return nullptr;
}

void mark_local_symbol_referenced(SymbolTable& table, std::string_view scope,
                                  std::string_view local, bool file_global) {
    write_qualified_local_name(scope, local, file_global, table.scratch_name);
    note_symbol_reference(table, table.scratch_name);
}

void record_symbol_order(SymbolTable& table, std::string_view name) {
    SymbolRecord* record = table.symbols.find_record(name);
    if (record != nullptr && record->present) {
        list_in_order(table, *record);
    }
}

// Absent records lose their references too: a new pass starts with none.
void reset_symbol_pass_state(SymbolTable& table) {
    table.symbols.for_each_record([](SymbolRecord& record) {
        Symbol& symbol = record.value;
        symbol.defined_this_pass = false;
        symbol.referenced = false;
        symbol.referenced_strong = false;
        symbol.referenced_early = false;
        symbol.referenced_early_strong = false;
    });
}

std::optional<SymbolSnapshot> snapshot_symbol(const SymbolTable& table, std::string_view name) {
    const Symbol* symbol = lookup_symbol(table, name);
    if (symbol == nullptr) {
        return std::nullopt;
    }
    return snapshot_symbol(*symbol);
}

SymbolSnapshot snapshot_symbol(const Symbol& symbol) {
    SymbolSnapshot snapshot;
    snapshot.reversed_mask = symbol.reversed_mask();
    snapshot.size = symbol.size();
    snapshot.section = symbol.section;
    snapshot.value = symbol.value;
    snapshot.def_start = symbol.def_start;
    snapshot.def_end = symbol.def_end;
    snapshot.was_assigned = symbol.assigned;
    snapshot.in_offset_block = symbol.in_offset_block;
    snapshot.register_list = symbol.register_list;
    snapshot.register_alias = symbol.register_alias;
    snapshot.placeholder = symbol.placeholder;
    snapshot.was_defined_this_pass = symbol.defined_this_pass;
    snapshot.was_defined_ever = symbol.defined_ever;
    snapshot.was_pending_export = symbol.pending_export;
    return snapshot;
}

void restore_symbol(SymbolTable& table, std::string_view name, const SymbolSnapshot& snapshot) {
    Symbol& symbol = define_symbol_impl(table, name, snapshot.value, snapshot.section,
                                        snapshot.def_start, snapshot.def_end);
    if (!snapshot.was_assigned) {
        symbol.assigned = false;
    }
    if (!snapshot.was_defined_this_pass) {
        symbol.defined_this_pass = false;
    }
    if (!snapshot.was_defined_ever) {
        symbol.defined_ever = false;
    }
    if (snapshot.was_pending_export) {
        symbol.pending_export = true;
    }
    symbol.in_offset_block = snapshot.in_offset_block;
    symbol.register_list = snapshot.register_list;
    symbol.register_alias = snapshot.register_alias;
    symbol.set_reversed_mask(snapshot.reversed_mask);
    symbol.set_size(snapshot.size);
    symbol.placeholder = snapshot.placeholder;
}

namespace {

// Takes back an assignment; answers the record when the entry itself must
// go, which the caller finishes by removing the name from `order` and
// making the record absent.
SymbolRecord* undefine_keeping_order(SymbolTable& table, std::string_view name) {
    SymbolRecord* record = table.symbols.find_record(name);
    if (record == nullptr || !record->present || !record->value.assigned) {
        return nullptr;
    }
    Symbol& symbol = record->value;
    symbol.assigned = false;
    symbol.defined_this_pass = false;
    symbol.defined_ever = false;
    bool imported = contains_name(table.imported, name);
    if (imported || symbol.exported) {
        symbol.value = 0;
        symbol.section = imported ? SymSection::external(0) : SymSection::absolute();
        symbol.placeholder = true;
        if (symbol.exported && !symbol.weak) {
            symbol.pending_export = true;
        }
        return nullptr;
    }
    return record;
}

} // namespace

// The record of a removed entry stays, absent, with what it kept of the
// references made before the entry existed.
void undefine_symbol(SymbolTable& table, std::string_view name) {
    SymbolRecord* record = undefine_keeping_order(table, name);
    if (record == nullptr) {
        return;
    }
    // A name occurs in `order` at most once (its entry's `listed` guards it),
    // most often near the end when a definition is taken back right away:
    // search from the back. `name` may view the text removed here, so the
    // search compares with the record's own copy.
    auto in_order = record->value.listed
                        ? std::find(table.order.rbegin(), table.order.rend(),
                                    table.symbols.reference_of(*record))
                        : table.order.rend();
    if (in_order != table.order.rend()) {
        table.order.erase(std::next(in_order).base());
    }
    table.symbols.set_present(*record, false);
}

void undefine_symbols(SymbolTable& table, std::span<const std::string> names) {
    NameSet removed;
    for (const std::string& name : names) {
        if (SymbolRecord* record = undefine_keeping_order(table, name)) {
            removed.insert(name);
            table.symbols.set_present(*record, false);
        }
    }
    if (removed.empty()) {
        return;
    }
    std::erase_if(table.order, [&](std::uint32_t reference) {
        return removed.contains(table.symbols.record(reference).name());
    });
}

namespace {

struct LayoutSortKey {
    std::uint64_t prefix;
    std::uint32_t index;
};

// Sorts the entries by name. A list of small keys is sorted in place of the
// entries, whose names are compared only where eight leading bytes tie; the
// entries then move into place with one swap each at most.
void sort_layout_by_name(std::vector<SymbolLayoutEntry>& layout) {
    std::vector<LayoutSortKey> keys(layout.size());
    for (std::size_t i = 0; i < layout.size(); ++i) {
        keys[i] = {name_order_prefix(layout[i].name), static_cast<std::uint32_t>(i)};
    }
    std::sort(keys.begin(), keys.end(), [&](const LayoutSortKey& a, const LayoutSortKey& b) {
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        return layout[a.index].name < layout[b.index].name;
    });
    std::vector<std::uint32_t> place(layout.size());  // where each entry goes
    for (std::size_t k = 0; k < keys.size(); ++k) {
        place[keys[k].index] = static_cast<std::uint32_t>(k);
    }
    for (std::size_t i = 0; i < layout.size(); ++i) {
        while (place[i] != i) {
            std::size_t j = place[i];
            std::swap(layout[i], layout[j]);
            std::swap(place[i], place[j]);
        }
    }
}

} // namespace

void snapshot_symbol_walk(const SymbolTable& table, std::vector<SymbolLayoutEntry>& layout) {
    // Grown entry by entry, the list of a large table would take up to twice
    // its room.
    layout.reserve(table.symbols.size());
    std::size_t i = 0;
    for (const auto& [name, symbol] : table.symbols) {
        if (i == layout.size()) {
            layout.emplace_back();
        }
        SymbolLayoutEntry& entry = layout[i];
        entry.name.assign(name);
        entry.value = symbol.value;
        entry.section_id = section_id_of(symbol.section);
        ++i;
    }
    layout.resize(i);
}

bool symbol_layout_matches(const SymbolTable& table, std::span<const SymbolLayoutEntry> walk) {
    if (walk.size() != table.symbols.size()) {
        return false;
    }
    std::size_t i = 0;
    for (const auto& [name, symbol] : table.symbols) {
        const SymbolLayoutEntry& entry = walk[i++];
        if (entry.value != symbol.value || entry.section_id != section_id_of(symbol.section) ||
            entry.name != name) {
            return false;
        }
    }
    return true;
}

void snapshot_symbol_records(const SymbolTable& table, std::vector<SymbolWalkEntry>& walk) {
    walk.clear();
    // Grown entry by entry, the list of a large table would take up to twice
    // its room.
    walk.reserve(table.symbols.size());
    table.symbols.for_each_present([&walk](std::uint32_t reference, const SymbolRecord& record) {
        walk.push_back({reference, record.value.value, section_id_of(record.value.section)});
    });
}

bool symbol_records_match(const SymbolTable& table, std::span<const SymbolWalkEntry> walk) {
    if (walk.size() != table.symbols.size()) {
        return false;
    }
    std::size_t i = 0;
    bool same = true;
    table.symbols.for_each_present([&](std::uint32_t reference, const SymbolRecord& record) {
        const SymbolWalkEntry& entry = walk[i++];
        same = same && entry.record == reference && entry.value == record.value.value &&
               entry.section_id == section_id_of(record.value.section);
    });
    return same;
}

std::vector<SymbolLayoutEntry> name_symbol_records(const SymbolTable& table,
                                                   std::span<const SymbolWalkEntry> walk) {
    std::vector<SymbolLayoutEntry> named;
    named.reserve(walk.size());
    for (const SymbolWalkEntry& entry : walk) {
        named.push_back({std::string(table.symbols.record(entry.record).name()), entry.value,
                         entry.section_id});
    }
    return named;
}

void sort_symbol_layout(std::vector<SymbolLayoutEntry>& layout) {
    sort_layout_by_name(layout);
}

void snapshot_symbol_layout(const SymbolTable& table, std::vector<SymbolLayoutEntry>& layout) {
    snapshot_symbol_walk(table, layout);
    sort_layout_by_name(layout);
}

std::vector<SymbolLayoutEntry> collect_symbol_layout(const SymbolTable& table) {
    std::vector<SymbolLayoutEntry> layout;
    layout.reserve(table.symbols.size());
    snapshot_symbol_layout(table, layout);
    return layout;
}

SymbolTable rebuild_symbol_table(const SymbolTable& old) {
    SymbolTable table;
    table.value_overrides = old.value_overrides;
    table.symbols.reserve(old.symbols.size());
    for (const auto& [name, symbol] : old.symbols) {
        if (!symbol.defined_this_pass) {
            continue;
        }
        Symbol carried;
        carried.assigned = symbol.assigned;
        carried.defined_ever = true;
        carried.set_reversed_mask(symbol.reversed_mask());
        carried.section = symbol.section;
        carried.value = symbol.value;
        carried.def_start = symbol.def_start;
        carried.def_end = symbol.def_end;
        carried.in_offset_block = symbol.in_offset_block;
        carried.register_list = symbol.register_list;
        carried.register_alias = symbol.register_alias;
        // Known from the previous run, not yet defined in this one.
        carried.placeholder = true;
        find_or_insert(table, name, carried);
    }
    return table;
}

} // namespace asm_core
