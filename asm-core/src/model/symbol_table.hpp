#pragma once

// Every name an assembly defines, declares or references, with its section,
// value, size, type and binding flags, plus what the multi-pass driver needs
// to run an assembly to a fixed point: per-pass sets of defined names,
// snapshots for undoing definitions, a per-pass reference record, a layout
// snapshot for the pass-2 check, and a rebuild that carries definitions from
// one run into the next.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/model/sym_section.hpp"
#include "asm-core/src/util/flat_name_map.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

struct Diagnostics;

struct Symbol {
    SymSection section = SymSection::absolute();
    std::int32_t value = 0;  // offset, absolute value, or a common symbol's alignment
    std::int32_t def_start = 0;
    std::int32_t def_end = 0;
    // The optional parts are kept as a value and a presence bit each, read
    // and set through the members below: a million-line program holds a few
    // hundred thousand symbols, and a record of 32 bytes with a short name
    // fills 44 where optionals took 64.
    std::uint32_t size_bits = 0;
    // REG symbols: the 16-bit mask with its bit order reversed, sign-extended
    // (the form MOVEM's predecrement mode needs); 16 bits hold all of it.
    std::int16_t reversed_mask_bits = 0;
    std::uint8_t sym_type_bits = 0;  // ELF symbol type
    bool has_size : 1 = false;
    bool has_reversed_mask : 1 = false;
    bool has_sym_type : 1 = false;
    // The size a SIZE directive declared, which object writers use when
    // `size` is absent. Few symbols have one: the table keeps it apart
    // (`SymbolTable::size_hints`), and this bit says whether it applies.
    bool has_size_hint : 1 = false;
    bool exported : 1 = false;
    // No definition of the current pass: object writers treat it as undefined.
    bool placeholder : 1 = false;
    bool weak : 1 = false;
    bool in_offset_block : 1 = false;
    bool register_list : 1 = false;
    bool register_alias : 1 = false;
    bool hidden : 1 = false;
    bool referenced : 1 = false;
    bool referenced_strong : 1 = false;
    // The table's own bookkeeping of the name, kept in the entry so that a
    // definition hashes its name once rather than once per set of names.
    bool listed : 1 = false;  // the name is in the table's `order`
    bool assigned : 1 = false;  // the current definition came from an assignment
    bool defined_this_pass : 1 = false;
    bool defined_ever : 1 = false;
    bool pending_export : 1 = false;  // exported while never yet defined in this run
    // Referenced in this pass before the entry existed, and whether
    // strongly. A name referenced while it has no entry keeps these in its
    // absent record until an entry is made for it.
    bool referenced_early : 1 = false;
    bool referenced_early_strong : 1 = false;

    std::optional<std::uint32_t> size() const {
        return has_size ? std::optional<std::uint32_t>(size_bits) : std::nullopt;
    }
    void set_size(std::optional<std::uint32_t> bytes) {
        has_size = bytes.has_value();
        size_bits = bytes.value_or(0);
    }
    std::optional<std::int32_t> reversed_mask() const {
        return has_reversed_mask ? std::optional<std::int32_t>(reversed_mask_bits) : std::nullopt;
    }
    // A mask as `reverse_register_mask` makes it: sign-extended from 16 bits.
    void set_reversed_mask(std::optional<std::int32_t> mask) {
        has_reversed_mask = mask.has_value();
        reversed_mask_bits = static_cast<std::int16_t>(mask.value_or(0));
    }
    std::optional<std::uint8_t> sym_type() const {
        return has_sym_type ? std::optional<std::uint8_t>(sym_type_bits) : std::nullopt;
    }
    void set_sym_type(std::uint8_t type) {
        has_sym_type = true;
        sym_type_bits = type;
    }

    friend bool operator==(const Symbol&, const Symbol&) = default;
};
static_assert(sizeof(Symbol) == 32);

struct SymbolTable {
    // Records of `symbols` by first touch by a definition or declaration,
    // as references (4 bytes each, where a name would take a string).
    std::vector<std::uint32_t> order;
    // A walk visits the symbols in the order their names were first seen,
    // by a definition, a declaration or a reference.
    FlatNameMap<Symbol> symbols;
    NameSet imported;
    // The sizes SIZE directives declared, by name; a symbol's
    // `has_size_hint` says whether its name's applies to it.
    NameMap<std::uint32_t> size_hints;
    // Override values (from GenPC SY2 files) used instead of an absolute
    // symbol's 32-bit value when an evaluation context asks for them.
    NameMap<std::int64_t> value_overrides;
    mutable std::string scratch_name;  // reusable buffer for qualified local names
    DefinitionTable shared_definitions;  // the parser's string definitions, or null
    bool implicit_extern = false;  // names without an entry evaluate as externals
    // Set once pass 1 has defined every numeric label: a reference to one
    // that does not exist is an error from then on, not an unknown value.
    bool numeric_labels_final = false;
    // Set for the final pass of an object or a program: a reference to a
    // local label that does not exist is an error, as no other object can
    // define a name of this file's scopes. (A raw image reports every name
    // it cannot resolve at once, local ones included.)
    bool local_labels_final = false;
    bool weak_references = false;  // references set only `referenced`
};

struct SymbolSnapshot {
    std::optional<std::int32_t> reversed_mask;
    std::optional<std::uint32_t> size;
    SymSection section;
    std::int32_t value = 0;
    std::int32_t def_start = 0;
    std::int32_t def_end = 0;
    bool was_assigned = false;
    bool in_offset_block = false;
    bool register_list = false;
    bool register_alias = false;
    bool placeholder = false;
    bool was_defined_this_pass = false;
    bool was_defined_ever = false;
    bool was_pending_export = false;

    friend bool operator==(const SymbolSnapshot&, const SymbolSnapshot&) = default;
};

struct SymbolLayoutEntry {
    std::string name;
    std::int32_t value = 0;
    std::uint32_t section_id = 0;  // section_id_of numbering

    friend bool operator==(const SymbolLayoutEntry&, const SymbolLayoutEntry&) = default;
};

// A symbol of a walk-order snapshot that is compared with the same table
// later: the table's record of the name stands for the name (a table never
// renames or drops a record), so an entry is 12 bytes where a named one
// takes 40 and a copy of the name. A million-line program keeps one per
// symbol through the final pass.
struct SymbolWalkEntry {
    std::uint32_t record = 0;  // FlatNameMap reference
    std::int32_t value = 0;
    std::uint32_t section_id = 0;  // section_id_of numbering

    friend bool operator==(const SymbolWalkEntry&, const SymbolWalkEntry&) = default;
};

// Definitions. Whether a redefinition is allowed is the caller's decision;
// only `define_label` reports (a label defined twice in one pass).
void define_symbol(SymbolTable& table, std::string name, std::int32_t value, SymSection section,
                   std::int32_t def_start, std::int32_t def_end);
void define_symbol_cloned(SymbolTable& table, const std::string& name, std::int32_t value,
                          SymSection section, std::int32_t def_start, std::int32_t def_end);
void define_symbol_str(SymbolTable& table, std::string_view name, std::int32_t value,
                       SymSection section, std::int32_t def_start, std::int32_t def_end);
void define_absolute_symbol(SymbolTable& table, std::string name, std::int32_t value,
                            std::int32_t def_start, std::int32_t def_end);
void define_absolute_symbol_str(SymbolTable& table, std::string_view name, std::int32_t value,
                                std::int32_t def_start, std::int32_t def_end);

// An entry as the table holds it: the table's own copy of the name and the
// symbol. Both stay where they are for the life of the table.
struct SymbolEntry {
    std::string_view name;
    Symbol* symbol = nullptr;
};

// The message of a name defined a second time where the first stands.
std::string redefinition_message(std::string_view name);

// Answers the name's entry, the one defined or the one that stood, so that a
// caller that goes on with the symbol needs no second lookup.
SymbolEntry define_label(SymbolTable& table, std::string_view name, std::int32_t value,
                         SymSection section, bool in_offset_block, std::int32_t def_start,
                         std::int32_t def_end, Diagnostics& sink, std::string_view file,
                         bool quiet, bool allow_redefinition);

void define_register_list_symbol(SymbolTable& table, std::string_view name, std::int32_t mask,
                                 std::int32_t def_start, std::int32_t def_end);
void define_register_alias(SymbolTable& table, std::string_view name, std::int32_t value,
                           SymSection section, std::int32_t def_start, std::int32_t def_end);

// Replaces any entry by a fresh symbol (converted foreign objects); no set changes.
void insert_symbol(SymbolTable& table, std::string_view name, std::int32_t value,
                   SymSection section, bool exported);

void note_symbol_defined(SymbolTable& table, std::string_view name);

// Declarations.
void declare_exported(SymbolTable& table, std::string_view name);
void declare_imported(SymbolTable& table, std::string_view name);
void declare_weak(SymbolTable& table, std::string_view name);
void mark_symbol_attribute(SymbolTable& table, std::string_view name);
void clear_symbol_export(SymbolTable& table, std::string_view name);
void set_symbol_type(SymbolTable& table, std::string_view name, std::uint8_t type);
void declare_common(SymbolTable& table, std::string_view name, std::uint32_t size);
void declare_common_aligned(SymbolTable& table, std::string_view name, std::uint32_t size,
                            std::uint32_t alignment);
void set_symbol_size(SymbolTable& table, std::string_view name, std::uint32_t size);
// The size a SIZE directive declares, kept apart from the size a label
// records; a name without an entry gets a declared one.
void set_declared_symbol_size(SymbolTable& table, std::string_view name, std::uint32_t size);
// The size a SIZE directive declared for the entry `symbol` of `name`.
std::optional<std::uint32_t> symbol_size_hint(const SymbolTable& table, std::string_view name,
                                              const Symbol& symbol);
// Exports an existing symbol; nothing for an unknown name.
void mark_symbol_exported(SymbolTable& table, std::string_view name);
// Sets the value of an existing symbol; answers whether there was one.
bool set_symbol_value(SymbolTable& table, std::string_view name, std::int32_t value);

// Queries.
const Symbol* lookup_symbol(const SymbolTable& table, std::string_view name);
Symbol* lookup_symbol(SymbolTable& table, std::string_view name);
// Qualifies the local name into `scratch_name` and looks it up.
const Symbol* lookup_local_symbol(const SymbolTable& table, std::string_view scope,
                                  std::string_view local, bool file_global);
bool is_symbol_imported(const SymbolTable& table, std::string_view name);
bool is_pending_export(const SymbolTable& table, std::string_view name);
bool is_assigned_symbol(const SymbolTable& table, std::string_view name);
// Defined in this pass, or a string definition of that name exists.
bool is_symbol_defined(const SymbolTable& table, std::string_view name);
bool is_symbol_referenced(const SymbolTable& table, std::string_view name);
bool has_strong_reference(const SymbolTable& table, std::string_view name);
std::optional<std::int64_t> lookup_value_override(const SymbolTable& table,
                                                  std::string_view name);

// References. `note_symbol_reference` answers the entry when the name has
// one, so that a caller needs no second lookup.
Symbol* note_symbol_reference(SymbolTable& table, std::string_view name);
// The reference note_symbol_reference makes to `symbol`, an entry the table
// holds (one lookup_symbol found), without looking its name up again.
void note_reference_to(const SymbolTable& table, Symbol& symbol);
void mark_local_symbol_referenced(SymbolTable& table, std::string_view scope,
                                  std::string_view local, bool file_global);

// Order and passes.
void record_symbol_order(SymbolTable& table, std::string_view name);
void reset_symbol_pass_state(SymbolTable& table);
std::optional<SymbolSnapshot> snapshot_symbol(const SymbolTable& table, std::string_view name);
SymbolSnapshot snapshot_symbol(const Symbol& symbol);
void restore_symbol(SymbolTable& table, std::string_view name, const SymbolSnapshot& snapshot);
// Takes back a definition made by assignment.
void undefine_symbol(SymbolTable& table, std::string_view name);
// The same for many names, with one sweep over `order`.
void undefine_symbols(SymbolTable& table, std::span<const std::string> names);
// Name, value and section id of every symbol, sorted by name; reuses the
// list's entries and their text buffers.
void snapshot_symbol_layout(const SymbolTable& table, std::vector<SymbolLayoutEntry>& layout);
std::vector<SymbolLayoutEntry> collect_symbol_layout(const SymbolTable& table);
// The same in the table's walk order, which later snapshots of the table
// share, so that they compare without sorting.
void snapshot_symbol_walk(const SymbolTable& table, std::vector<SymbolLayoutEntry>& layout);
// Whether the table holds exactly the symbols of a walk-order snapshot, in
// the snapshot's order, with their values and sections.
bool symbol_layout_matches(const SymbolTable& table, std::span<const SymbolLayoutEntry> walk);
// The same by the table's records, for a snapshot compared with the table
// it was taken of.
void snapshot_symbol_records(const SymbolTable& table, std::vector<SymbolWalkEntry>& walk);
bool symbol_records_match(const SymbolTable& table, std::span<const SymbolWalkEntry> walk);
// The named entries of such a snapshot, in its order.
std::vector<SymbolLayoutEntry> name_symbol_records(const SymbolTable& table,
                                                   std::span<const SymbolWalkEntry> walk);
void sort_symbol_layout(std::vector<SymbolLayoutEntry>& layout);
// A table for a further run: the symbols defined in the last pass, as
// placeholders that keep their values.
SymbolTable rebuild_symbol_table(const SymbolTable& old);

inline const FlatNameMap<Symbol>& symbol_iter(const SymbolTable& table) {
    return table.symbols;
}

// Bit i of the low 16 bits moves to bit 15 - i; the result is sign-extended.
std::int32_t reverse_register_mask(std::int32_t mask);

} // namespace asm_core
