/*
 * Keeps the symbols of an assembly from pass to pass: it defines, declares, references, saves and
 * removes them in one SymbolTable. The `symbols` map holds what is known about a name, while name
 * sets beside it record its standing, such as assigned, defined in this pass or awaiting a
 * definition for its export, so entry and sets have to change together. Assignments go through
 * define_symbol_impl and labels through define_label; declarations create placeholder entries that
 * a definition later fills. References to names without an entry wait in `forward_refs`.
 * reset_symbol_pass_state must run between passes, and rebuild_symbol_table seeds a new table from
 * an old one.
 */
#include "asm-core/src/symbol_table.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "asm-core/src/diagnostics.hpp"
#include "asm-core/src/label_names.hpp"

namespace asm_core {

namespace {

// Finds the entry of a name, inserting `fresh` when there is none. The key
// is built only for a new entry, from `owned` when the caller gave one. The
// answered view stays valid: it is the caller's or the map's own key.
struct FoundSymbol {
    Symbol* symbol;
    std::string_view name;
    bool created;
};

FoundSymbol find_or_insert(SymbolTable& table, std::string_view name, std::string* owned,
                           const Symbol& fresh) {
    auto it = table.symbols.find(name);
    if (it != table.symbols.end()) {
        return {&it->second, name, false};
    }
    // Moving `owned` can leave `name` dangling, since define_symbol passes a view of that same
    // string. That is why the result carries the map's own key for a new entry.
    std::string key = owned != nullptr ? std::move(*owned) : std::string(name);
    auto inserted = table.symbols.emplace(std::move(key), fresh).first;
    return {&inserted->second, inserted->first, true};
}

// The entry that a declaration creates when the name has none.
Symbol declaration_default() {
    Symbol symbol;
    // Absolute is the neutral start; imports and commons replace it with an external section
    // before inserting.
    symbol.section = SymSection::absolute();
    symbol.placeholder = true;
    return symbol;
}

// An existing entry comes back untouched and `fresh` is ignored, so callers set their flags on the
// answer instead of trusting the defaults.
Symbol& declared_entry(SymbolTable& table, std::string_view name, const Symbol& fresh) {
    return *find_or_insert(table, name, nullptr, fresh).symbol;
}

// Answers the entry, so that a caller that adds to the definition needs no
// second lookup.
Symbol& define_symbol_impl(SymbolTable& table, std::string_view name, std::string* owned,
                           std::int32_t value, SymSection section, std::int32_t def_start,
                           std::int32_t def_end) {
    Symbol fresh;
    fresh.value = value;
    fresh.section = section;
    fresh.def_start = def_start;
    fresh.def_end = def_end;
    auto found = find_or_insert(table, name, owned, fresh);
    Symbol* symbol = found.symbol;
    // From here on the parameter may view a string that was moved into the map, so the name is
    // taken from the result.
    name = found.name;
    // Only what belongs to the definition is overwritten. Flags set by declarations, such as
    // `exported`, `weak` and `hidden`, and the reference flags survive, so declaring a name before
    // defining it works.
    if (!found.created) {
        symbol->value = value;
        symbol->section = section;
        symbol->def_start = def_start;
        symbol->def_end = def_end;
        symbol->in_offset_block = false;
        symbol->register_list = false;
        symbol->register_alias = false;
        symbol->size.reset();
        symbol->placeholder = false;
    }
    record_symbol_order(table, name);
    // Being in `assigned` is what later lets undefine_symbol take the definition back;
    // define_label removes the name from that set.
    insert_name(table.assigned, name);
    // The definition an export was waiting for has arrived.
    erase_name(table.pending_exports, name);
    insert_name(table.defined_ever, name);
    insert_name(table.defined_this_pass, name);
    return *symbol;
}

} // namespace

// Mirrors the low 16 bits by swapping bytes, then nibbles, then bit pairs, then single bits, so
// bit 0 trades places with bit 15. Mask 0x0001 becomes 0x0100, 0x1000, 0x4000 and finally 0x8000.
// Higher bits of the argument are ignored.
std::int32_t reverse_register_mask(std::int32_t mask) {
    auto v = static_cast<std::uint16_t>(static_cast<std::uint32_t>(mask) & 0xFFFFu);
    v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
    v = static_cast<std::uint16_t>(((v & 0xF0F0u) >> 4) | ((v & 0x0F0Fu) << 4));
    v = static_cast<std::uint16_t>(((v & 0xCCCCu) >> 2) | ((v & 0x3333u) << 2));
    v = static_cast<std::uint16_t>(((v & 0xAAAAu) >> 1) | ((v & 0x5555u) << 1));
    // Going through a signed 16-bit type extends the sign: 0x8000 is answered as -32768, not
    // 32768.
    return static_cast<std::int16_t>(v);
}

void define_symbol(SymbolTable& table, std::string name, std::int32_t value, SymSection section,
                   std::int32_t def_start, std::int32_t def_end) {
    // The string serves both as the lookup key and as the key to store; it is moved from only when
    // the name is new.
    define_symbol_impl(table, name, &name, value, section, def_start, def_end);
}

void define_symbol_cloned(SymbolTable& table, const std::string& name, std::int32_t value,
                          SymSection section, std::int32_t def_start, std::int32_t def_end) {
    // Without an owned string the name is copied, and only when an entry has to be created.
    define_symbol_impl(table, name, nullptr, value, section, def_start, def_end);
}

void define_symbol_str(SymbolTable& table, std::string_view name, std::int32_t value,
                       SymSection section, std::int32_t def_start, std::int32_t def_end) {
    define_symbol_impl(table, name, nullptr, value, section, def_start, def_end);
}

void define_absolute_symbol(SymbolTable& table, std::string name, std::int32_t value,
                            std::int32_t def_start, std::int32_t def_end) {
    define_symbol(table, std::move(name), value, SymSection::absolute(), def_start, def_end);
}

void define_absolute_symbol_str(SymbolTable& table, std::string_view name, std::int32_t value,
                                std::int32_t def_start, std::int32_t def_end) {
    define_symbol_str(table, name, value, SymSection::absolute(), def_start, def_end);
}

void define_label(SymbolTable& table, std::string_view name, std::int32_t value,
                  SymSection section, bool in_offset_block, std::int32_t def_start,
                  std::int32_t def_end, Diagnostics& sink, std::string_view file, bool quiet,
                  bool allow_redefinition) {
    // A label counts as a duplicate only when the name already has a real definition from this
    // same pass. A value left from an earlier pass is simply updated, and a placeholder is filled
    // in, even one that declare_common_aligned has listed as defined in this pass.
    auto it = table.symbols.find(name);
    if (it != table.symbols.end() && !allow_redefinition && !it->second.placeholder &&
        contains_name(table.defined_this_pass, name)) {
        // The first definition of the pass stands.
        if (!quiet) {
            // `quiet` silences the message alone; the second definition is dropped either way.
            report_categorized_owned(sink, WarningCategory::SymbolRedef, file,
                                     static_cast<std::uint32_t>(def_start),
                                     static_cast<std::uint32_t>(def_end),
                                     fmt::format("symbol '{}' already defined", name));
        }
        return;
    }
    // As with assignments, export, weak and reference flags stay on the entry; what described an
    // earlier register list or size is cleared.
    if (it != table.symbols.end()) {
        Symbol& symbol = it->second;
        symbol.value = value;
        symbol.section = section;
        symbol.in_offset_block = in_offset_block;
        symbol.def_start = def_start;
        symbol.def_end = def_end;
        symbol.register_list = false;
        symbol.register_alias = false;
        symbol.reversed_mask.reset();
        symbol.size.reset();
        symbol.placeholder = false;
    } else {
        Symbol fresh;
        fresh.value = value;
        fresh.section = section;
        fresh.in_offset_block = in_offset_block;
        fresh.def_start = def_start;
        fresh.def_end = def_end;
        table.symbols.emplace(std::string(name), fresh);
    }
    // A label is not an assignment. Taking the name out of `assigned` makes undefine_symbol leave
    // it alone from now on.
    erase_name(table.assigned, name);
    record_symbol_order(table, name);
    erase_name(table.pending_exports, name);
    insert_name(table.defined_ever, name);
    insert_name(table.defined_this_pass, name);
}

void define_register_list_symbol(SymbolTable& table, std::string_view name, std::int32_t mask,
                                 std::int32_t def_start, std::int32_t def_end) {
    Symbol& symbol = define_symbol_impl(table, name, nullptr, mask, SymSection::absolute(),
                                        def_start, def_end);
    // These are set after the definition because defining clears both flags on an existing entry.
    // The mirrored mask is stored beside the plain one, which stays the symbol's value.
    symbol.register_list = true;
    symbol.register_alias = true;
    symbol.reversed_mask = reverse_register_mask(mask);
}

void define_register_alias(SymbolTable& table, std::string_view name, std::int32_t value,
                           SymSection section, std::int32_t def_start, std::int32_t def_end) {
    Symbol& symbol = define_symbol_impl(table, name, nullptr, value, section, def_start, def_end);
    // Has to follow the definition, which clears this flag on an entry that already exists.
    symbol.register_alias = true;
}

void insert_symbol(SymbolTable& table, std::string_view name, std::int32_t value,
                   SymSection section, bool exported) {
    // Unlike the define functions, this replaces the whole entry, including flags from earlier
    // declarations, and leaves the sets of assigned and defined names as they are. A caller that
    // wants the name to count as defined in this pass adds note_symbol_defined.
    Symbol fresh;
    fresh.value = value;
    fresh.section = section;
    fresh.exported = exported;
    *find_or_insert(table, name, nullptr, fresh).symbol = fresh;
    record_symbol_order(table, name);
}

void note_symbol_defined(SymbolTable& table, std::string_view name) {
    // Touches no entry. Its effect shows later: declarations stop turning the symbol into a
    // placeholder, and a second label of that name is a duplicate unless the entry is a
    // placeholder.
    insert_name(table.defined_this_pass, name);
}

// A declaration after the name's definition in this pass leaves `placeholder`
// clear: the symbol keeps the definition it holds, and the object writers
// write it as defined rather than as undefined (`label: ... XDEF label`).
void declare_exported(SymbolTable& table, std::string_view name) {
    Symbol& symbol = declared_entry(table, name, declaration_default());
    symbol.exported = true;
    // Without a definition in this pass the entry is marked as a placeholder, but its value and
    // section from an earlier pass stay readable.
    if (!contains_name(table.defined_this_pass, name)) {
        symbol.placeholder = true;
    }
    // Tests `defined_ever` rather than the current pass: a name defined in an earlier pass is not
    // pending again just because its line has not been reached yet.
    if (!contains_name(table.defined_ever, name)) {
        insert_name(table.pending_exports, name);
    }
}

void declare_imported(SymbolTable& table, std::string_view name) {
    // Recorded even if the entry below stays as it is, because undefine_symbol consults this set
    // to decide which section the name falls back to.
    insert_name(table.imported, name);
    Symbol fresh = declaration_default();
    fresh.section = SymSection::external(0);
    // Applies to a new entry only; an existing one keeps its own export flag.
    fresh.exported = true;
    Symbol& symbol = declared_entry(table, name, fresh);
    // An assigned symbol keeps its value and section despite the import.
    if (!contains_name(table.assigned, name)) {
        // Turns the absolute section that an earlier declaration may have left into an external
        // one; an entry in another section keeps it.
        if (symbol.section.is_absolute()) {
            symbol.section = SymSection::external(0);
        }
        if (!contains_name(table.defined_this_pass, name)) {
            symbol.placeholder = true;
        }
    }
}

void declare_weak(SymbolTable& table, std::string_view name) {
    Symbol& symbol = declared_entry(table, name, declaration_default());
    // Also exports the name, but adds nothing to `pending_exports`, in contrast to
    // declare_exported.
    symbol.exported = true;
    symbol.weak = true;
    if (!contains_name(table.defined_this_pass, name)) {
        symbol.placeholder = true;
    }
}

void mark_symbol_attribute(SymbolTable& table, std::string_view name) {
    // The flag may be set before the name is defined, since defining does not clear it.
    declared_entry(table, name, declaration_default()).hidden = true;
    record_symbol_order(table, name);
}

void clear_symbol_export(SymbolTable& table, std::string_view name) {
    // An unknown name gets a placeholder entry here, so it takes its place in the symbol order
    // even before it is defined.
    Symbol& symbol = declared_entry(table, name, declaration_default());
    symbol.exported = false;
    symbol.weak = false;
    record_symbol_order(table, name);
}

void set_symbol_type(SymbolTable& table, std::string_view name, std::uint8_t type) {
    // The definition paths do not write the type, so it may be declared before or after the symbol
    // itself.
    declared_entry(table, name, declaration_default()).sym_type = type;
    record_symbol_order(table, name);
}

void declare_common(SymbolTable& table, std::string_view name, std::uint32_t size) {
    Symbol fresh = declaration_default();
    fresh.section = SymSection::external(0);
    Symbol& symbol = declared_entry(table, name, fresh);
    // Overrides whatever the entry held, including an earlier definition's value and section. Left
    // as a placeholder, the name can still be defined by a label later.
    symbol.value = 0;
    symbol.section = SymSection::external(0);
    symbol.exported = false;
    symbol.placeholder = true;
    symbol.size = size;
    record_symbol_order(table, name);
}

void declare_common_aligned(SymbolTable& table, std::string_view name, std::uint32_t size,
                            std::uint32_t alignment) {
    Symbol fresh = declaration_default();
    fresh.section = SymSection::external(0);
    fresh.exported = true;
    Symbol& symbol = declared_entry(table, name, fresh);
    // A common has no address yet, so `value` carries its alignment instead. An alignment of 0 is
    // stored as 1, while 8 stays 8.
    symbol.value = static_cast<std::int32_t>(alignment == 0 ? 1u : alignment);
    symbol.section = SymSection::external(0);
    symbol.exported = true;
    symbol.placeholder = true;
    symbol.weak = false;
    symbol.size = size;
    // Makes is_symbol_defined answer true for the common, although it stays a placeholder and a
    // label may still take the name over.
    insert_name(table.defined_this_pass, name);
    record_symbol_order(table, name);
}

void set_symbol_size(SymbolTable& table, std::string_view name, std::uint32_t size) {
    // Call this after the definition: defining resets `size`, and a name without an entry is
    // ignored.
    if (Symbol* symbol = lookup_symbol(table, name)) {
        symbol->size = size;
    }
}

void set_declared_symbol_size(SymbolTable& table, std::string_view name, std::uint32_t size) {
    // Kept apart from `size`, which each definition resets, so this size may be declared ahead of
    // the symbol.
    declared_entry(table, name, declaration_default()).size_hint = size;
    record_symbol_order(table, name);
}

void mark_symbol_exported(SymbolTable& table, std::string_view name) {
    // Does nothing for an unknown name, where declare_exported would create an entry.
    if (Symbol* symbol = lookup_symbol(table, name)) {
        symbol->exported = true;
    }
}

bool set_symbol_value(SymbolTable& table, std::string_view name, std::int32_t value) {
    Symbol* symbol = lookup_symbol(table, name);
    if (symbol == nullptr) {
        return false;
    }
    // Changes the value alone; definition sets, section and symbol order stay as they were. An
    // unknown name is not created but answered with false.
    symbol->value = value;
    return true;
}

// Answers placeholders too, so a non-null result does not prove that the name is defined;
// is_symbol_defined or the `placeholder` flag tells that.
const Symbol* lookup_symbol(const SymbolTable& table, std::string_view name) {
    auto it = table.symbols.find(name);
    return it == table.symbols.end() ? nullptr : &it->second;
}

Symbol* lookup_symbol(SymbolTable& table, std::string_view name) {
    auto it = table.symbols.find(name);
    return it == table.symbols.end() ? nullptr : &it->second;
}

const Symbol* lookup_local_symbol(const SymbolTable& table, std::string_view scope,
                                  std::string_view local, bool file_global) {
    // The full name is built in a buffer the table keeps for reuse, written even through a const
    // table. The next local lookup overwrites it, so views of it must not be kept.
    write_qualified_local_name(scope, local, file_global, table.scratch_name);
    return lookup_symbol(table, table.scratch_name);
}

bool is_symbol_imported(const SymbolTable& table, std::string_view name) {
    return contains_name(table.imported, name);
}

bool is_pending_export(const SymbolTable& table, std::string_view name) {
    return contains_name(table.pending_exports, name);
}

bool is_assigned_symbol(const SymbolTable& table, std::string_view name) {
    return contains_name(table.assigned, name);
}

// Asks about this pass, not about earlier ones: a label further down is undefined until its line
// is reached, even when its old value is known.
bool is_symbol_defined(const SymbolTable& table, std::string_view name) {
    if (contains_name(table.defined_this_pass, name)) {
        return true;
    }
    if (!table.shared_definitions) {
        return false;
    }
    // The lock is taken only when the table itself has no answer, and the guard holds it until the
    // search has finished.
    auto guard = lock_definitions(table.shared_definitions);
    return find_definition(*guard, name, {}) != nullptr;
}

bool is_symbol_referenced(const SymbolTable& table, std::string_view name) {
    // A name referenced before it had an entry stays listed here for the rest of the pass, so both
    // places have to be asked.
    if (contains_name(table.forward_refs, name)) {
        return true;
    }
    const Symbol* symbol = lookup_symbol(table, name);
    return symbol != nullptr && symbol->referenced;
}

bool has_strong_reference(const SymbolTable& table, std::string_view name) {
    auto it = table.forward_refs.find(name);
    if (it != table.forward_refs.end()) {
        return it->second;
    }
    const Symbol* symbol = lookup_symbol(table, name);
    return symbol != nullptr && symbol->referenced_strong;
}

std::optional<std::int64_t> lookup_value_override(const SymbolTable& table,
                                                  std::string_view name) {
    // An override of 0 is a real value; only an absent one answers none.
    auto it = table.value_overrides.find(name);
    if (it == table.value_overrides.end()) {
        return std::nullopt;
    }
    return it->second;
}

Symbol* note_symbol_reference(SymbolTable& table, std::string_view name) {
    if (Symbol* symbol = lookup_symbol(table, name)) {
        symbol->referenced = true;
        // While `weak_references` is set on the table, a use counts as a reference but not as a
        // strong one.
        if (!table.weak_references) {
            symbol->referenced_strong = true;
        }
        return symbol;
    }
    auto it = table.forward_refs.find(name);
    if (it == table.forward_refs.end()) {
        // The flag stored with the name tells whether a strong reference was seen; it starts as
        // false and the next step settles it.
        it = table.forward_refs.emplace(std::string(name), false).first;
    }
    // Strong wins and sticks: a weak, a strong and another weak reference give false, true, true.
    it->second = it->second || !table.weak_references;
    // Null tells the caller that the name has no entry yet.
    return nullptr;
}

void mark_local_symbol_referenced(SymbolTable& table, std::string_view scope,
                                  std::string_view local, bool file_global) {
    write_qualified_local_name(scope, local, file_global, table.scratch_name);
    // Passing the reused buffer is fine because a name that has to be stored is copied into a
    // string of its own.
    note_symbol_reference(table, table.scratch_name);
}

void record_symbol_order(SymbolTable& table, std::string_view name) {
    // `seen` lets a name into `order` once, so the order is that of first appearance and later
    // redefinitions do not move it.
    if (insert_name(table.seen, name)) {
        table.order.emplace_back(name);
    }
}

// Run this before a new pass. If the definitions of the last pass stayed listed, each label met
// again would look like a duplicate. Entries, `assigned` and `defined_ever` are kept, so the new
// pass starts from the values of the previous one.
void reset_symbol_pass_state(SymbolTable& table) {
    table.defined_this_pass.clear();
    table.forward_refs.clear();
    for (auto& entry : table.symbols) {
        entry.second.referenced = false;
        entry.second.referenced_strong = false;
    }
}

std::optional<SymbolSnapshot> snapshot_symbol(const SymbolTable& table, std::string_view name) {
    const Symbol* symbol = lookup_symbol(table, name);
    if (symbol == nullptr) {
        return std::nullopt;
    }
    // Saves the definition together with its membership in the name sets. Export, weak, hidden and
    // reference flags are not part of it, so restoring leaves them as they are at that moment.
    SymbolSnapshot snapshot;
    snapshot.reversed_mask = symbol->reversed_mask;
    snapshot.size = symbol->size;
    snapshot.section = symbol->section;
    snapshot.value = symbol->value;
    snapshot.def_start = symbol->def_start;
    snapshot.def_end = symbol->def_end;
    snapshot.was_assigned = contains_name(table.assigned, name);
    snapshot.in_offset_block = symbol->in_offset_block;
    snapshot.register_list = symbol->register_list;
    snapshot.register_alias = symbol->register_alias;
    snapshot.placeholder = symbol->placeholder;
    snapshot.was_defined_this_pass = contains_name(table.defined_this_pass, name);
    snapshot.was_defined_ever = contains_name(table.defined_ever, name);
    snapshot.was_pending_export = contains_name(table.pending_exports, name);
    return snapshot;
}

void restore_symbol(SymbolTable& table, std::string_view name, const SymbolSnapshot& snapshot) {
    // Restoring starts as a fresh definition, which recreates the entry if it was removed
    // meanwhile. That also adds the name to the assigned and defined sets and drops it from
    // `pending_exports`, so the steps below undo whatever the snapshot did not have.
    Symbol& symbol = define_symbol_impl(table, name, nullptr, snapshot.value, snapshot.section,
                                        snapshot.def_start, snapshot.def_end);
    if (!snapshot.was_assigned) {
        erase_name(table.assigned, name);
    }
    if (!snapshot.was_defined_this_pass) {
        erase_name(table.defined_this_pass, name);
    }
    if (!snapshot.was_defined_ever) {
        erase_name(table.defined_ever, name);
    }
    if (snapshot.was_pending_export) {
        insert_name(table.pending_exports, name);
    }
    // Written last because defining an existing entry has just cleared most of these fields.
    symbol.in_offset_block = snapshot.in_offset_block;
    symbol.register_list = snapshot.register_list;
    symbol.register_alias = snapshot.register_alias;
    symbol.reversed_mask = snapshot.reversed_mask;
    symbol.size = snapshot.size;
    symbol.placeholder = snapshot.placeholder;
}

namespace {

// Takes back an assignment; answers whether the entry itself must go, which
// the caller finishes by removing the name from `order` and `symbols`.
bool undefine_keeping_order(SymbolTable& table, std::string_view name) {
    // Only assignments can be taken back. Labels and unknown names stop here, and so does a name
    // passed a second time.
    if (!erase_name(table.assigned, name)) {
        return false;
    }
    erase_name(table.defined_this_pass, name);
    erase_name(table.defined_ever, name);
    auto it = table.symbols.find(name);
    if (it == table.symbols.end()) {
        return false;
    }
    Symbol& symbol = it->second;
    bool imported = contains_name(table.imported, name);
    // A declared name must outlive its value, so the entry falls back to an undefined placeholder:
    // external if imported, otherwise absolute.
    if (imported || symbol.exported) {
        symbol.value = 0;
        symbol.section = imported ? SymSection::external(0) : SymSection::absolute();
        symbol.placeholder = true;
        // The definition had settled this export, so it is waiting again; a weak one does not
        // wait.
        if (symbol.exported && !symbol.weak) {
            insert_name(table.pending_exports, name);
        }
        return false;
    }
    return true;
}

} // namespace

void undefine_symbol(SymbolTable& table, std::string_view name) {
    // False means there is nothing more to remove: either nothing was assigned or the entry stays
    // as a declaration.
    if (!undefine_keeping_order(table, name)) {
        return;
    }
    // A name occurs in `order` at most once (`seen` guards it), most often near
    // the end when a definition is taken back right away: search from the back.
    // `name` may view one of the texts removed here, so each removal comes
    // after the last use of `name` that it could invalidate.
    auto it = table.symbols.find(name);
    auto in_order = std::find(table.order.rbegin(), table.order.rend(), name);
    erase_name(table.seen, name);
    if (in_order != table.order.rend()) {
        // The base of a reverse iterator lies one element further on, hence the step first. With
        // a, b, c and the match at b, its base is c, and the base after stepping is b.
        table.order.erase(std::next(in_order).base());
    }
    table.symbols.erase(it);
}

void undefine_symbols(SymbolTable& table, std::span<const std::string> names) {
    // Holds its own copies of the names, so they stay usable while the table's copies disappear.
    NameSet removed;
    for (const std::string& name : names) {
        if (undefine_keeping_order(table, name)) {
            removed.insert(name);
        }
    }
    if (removed.empty()) {
        return;
    }
    // One sweep over `order` drops the whole batch, where undefine_symbol would search the list
    // again for each name.
    std::erase_if(table.order,
                  [&](const std::string& name) { return removed.contains(name); });
    for (const std::string& name : removed) {
        erase_name(table.seen, name);
        table.symbols.erase(name);
    }
}

// Refills the caller's vector in place, so repeated snapshots can reuse its entries and their
// string storage. With five old entries and three symbols, the first three are overwritten and the
// resize drops the other two.
void snapshot_symbol_layout(const SymbolTable& table, std::vector<SymbolLayoutEntry>& layout) {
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
    // Sorting by name makes the result independent of the map's iteration order, so two layouts
    // can be compared entry by entry.
    std::sort(layout.begin(), layout.end(),
              [](const SymbolLayoutEntry& a, const SymbolLayoutEntry& b) { return a.name < b.name; });
}

std::vector<SymbolLayoutEntry> collect_symbol_layout(const SymbolTable& table) {
    std::vector<SymbolLayoutEntry> layout;
    layout.reserve(table.symbols.size());
    snapshot_symbol_layout(table, layout);
    return layout;
}

// Carries the last pass of an old table into a new one as first guesses. The new table's set of
// names defined in this pass starts empty, so labels can be defined again without being reported,
// and the symbol order is recorded anew.
SymbolTable rebuild_symbol_table(const SymbolTable& old) {
    SymbolTable table;
    table.value_overrides = old.value_overrides;
    for (const auto& [name, symbol] : old.symbols) {
        // Names that were only declared or referenced, or defined only in some earlier pass, are
        // left behind.
        if (!contains_name(old.defined_this_pass, name)) {
            continue;
        }
        if (contains_name(old.assigned, name)) {
            table.assigned.insert(name);
        }
        // Keeps an export of a carried name from being listed as pending before its definition is
        // reached.
        table.defined_ever.insert(name);
        // Export, weak and hidden flags, sizes and references are not copied; the new run has to
        // declare or record them again.
        Symbol carried;
        carried.reversed_mask = symbol.reversed_mask;
        carried.section = symbol.section;
        carried.value = symbol.value;
        carried.def_start = symbol.def_start;
        carried.def_end = symbol.def_end;
        carried.in_offset_block = symbol.in_offset_block;
        carried.register_list = symbol.register_list;
        carried.register_alias = symbol.register_alias;
        // Known from the previous run, not yet defined in this one.
        carried.placeholder = true;
        table.symbols.emplace(name, carried);
    }
    return table;
}

} // namespace asm_core
