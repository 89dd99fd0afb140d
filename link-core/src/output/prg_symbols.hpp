#pragma once

// The symbol outputs of a GEMDOS link: the table stored in the executable
// (14-byte DRI records, or the GST form that continues long names in further
// records), the nm-style text listing written beside it, and the debugger
// label script.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link-core/src/layout.hpp"
#include "link-core/src/link_options.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

// Type bits of a symbol record.
inline constexpr std::uint16_t sym_defined = 0x8000;
inline constexpr std::uint16_t sym_equated = 0x4000;
inline constexpr std::uint16_t sym_global = 0x2000;
inline constexpr std::uint16_t sym_data = 0x0400;
inline constexpr std::uint16_t sym_text = 0x0200;
inline constexpr std::uint16_t sym_bss = 0x0100;
inline constexpr std::uint16_t sym_gst_long_name = 0x0048;

inline constexpr std::size_t dri_symbol_record_size = 14;

// A symbol ready to be written.
struct PreparedSymbol {
    std::string_view name;
    std::uint16_t type = 0;
    std::uint32_t value = 0;
    SymbolBinding binding = SymbolBinding::Local;
};

// The table stored in the executable, in the form `sym_format` asks for
// (0 DRI, 1 GST); possibly empty.
std::vector<std::uint8_t> write_prg_symbols(const LinkSymbolTable& table,
                                            const SectionLayout& layout,
                                            const PlacementIndex& index,
                                            const LinkOptions& options);

// "0000001C T start" lines in address order, each ended by a line feed.
std::string write_sym_sidecar(const LinkSymbolTable& table, const SectionLayout& layout,
                              const PlacementIndex& index, const LinkOptions& options);

// "al C:00001c .start" lines: globals by address, then locals when asked.
std::string write_label_script(const LinkSymbolTable& table, const SectionLayout& layout,
                               const PlacementIndex& index, bool include_locals);

// One symbol in GST form: a DRI record, marked and followed by 14-byte
// continuation records when the name is longer than 8 bytes.
void write_gst_long_name_record(std::vector<std::uint8_t>& out, std::string_view name,
                                std::uint16_t type, std::uint32_t value,
                                std::optional<std::size_t> max_symbol_name_len);

// "scope .label" gives ".label"; a name without " ." is returned unchanged.
std::string_view unqualify_local_name(std::string_view name);

// The entries of `globals`, then those of `weaks`.
std::vector<std::pair<std::string_view, SymDef>> collect_global_definitions(
    const LinkSymbolTable& table);

// The global entries with their address and class.
std::vector<PlacedSymbol> collect_global_addresses(const LinkSymbolTable& table,
                                                   const SectionLayout& layout,
                                                   const PlacementIndex& index);

// Removes the global text entries (binding Global, bits 0x2000 and 0x0200)
// and returns them in their order.
std::vector<PreparedSymbol> take_global_text_entries(std::vector<PreparedSymbol>& entries);

} // namespace link_core
