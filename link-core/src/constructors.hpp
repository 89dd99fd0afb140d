#pragma once

// Constructor and destructor tables: every global definition whose name
// begins "__INIT_" (run before main) or "__EXIT_" (run at exit), followed by
// a decimal priority, becomes an entry of a zero-terminated table of 32-bit
// code addresses in one synthetic object. Its ".data" holds
// "___CTOR_LIST__" and then "___DTOR_LIST__"; ordinary R_68K_32 relocations
// fill the entries, so the rest of the link treats it like any object.

#include <cstdint>
#include <string_view>
#include <vector>

#include "link-core/src/link_object.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

// The priority of a name without one, or with one that does not parse; it
// sorts after every valid priority.
inline constexpr std::uint32_t no_init_priority = 0xFFFFFFFF;

bool is_init_name(std::string_view name);
bool is_exit_name(std::string_view name);

// The names of `globals` that begin with the prefix, in no set order.
std::vector<std::string_view> collect_init_names(const SymDefMap& globals);
std::vector<std::string_view> collect_exit_names(const SymDefMap& globals);

// The digits between the prefix and the next "_" (or the end): an optional
// "+", then decimal digits up to 4294967295; anything else has no priority.
std::uint32_t parse_init_priority(std::string_view name, std::string_view prefix);

// The synthetic object and the bytes its ".data" views; moving the record
// keeps the view valid.
struct ConstructorTables {
    LinkObject object;
    std::vector<std::uint8_t> contents;
};

// Entries sort by priority, names of equal priority by name.
ConstructorTables build_constructor_tables(const SymDefMap& globals);

} // namespace link_core
