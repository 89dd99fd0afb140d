#pragma once

// The ELF32 big-endian m68k relocatable object (ET_REL, EM_68K): the one
// form in which assembled code reaches the linker, and the `--obj=elf`
// container. Layout of the file: header, .text, .data, the named sections'
// contents, the relocation sections, .symtab, .strtab, .shstrtab, then the
// section header table.

#include <cstdint>
#include <string_view>
#include <vector>

namespace asm_core {

struct AssembledObject;

// The complete object image of one assembly. With `sym_order_discovery` the
// symbols follow the table's discovery order, else they are sorted by name;
// `drop_dot_l_locals` leaves out local ".L" labels (and scoped " .L" ones),
// as the GNU and MRI dialects expect. Cannot fail.
std::vector<std::uint8_t> write_elf_object(const AssembledObject& object,
                                           bool sym_order_discovery, bool drop_dot_l_locals);

// Appends a name in the Atari character set and a zero byte to a string
// table; answers the offset at which the name starts.
std::uint32_t push_strtab_name(std::vector<std::uint8_t>& table, std::string_view name);

} // namespace asm_core
