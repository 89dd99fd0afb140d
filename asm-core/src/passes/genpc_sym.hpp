#pragma once

// GenPC symbol files: LS / LST import the symbols of another program from a
// flat list of (name, 0x00, 32-bit little-endian value) records; LST may add
// an SY2 file of per-symbol values beside it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/util/diagnostics.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

struct SymbolTable;

struct GenpcSymbol {
    std::string name;
    std::uint32_t value = 0;

    bool operator==(const GenpcSymbol&) const = default;
};

// Imports every symbol of the file as an absolute symbol defined at the
// statement's span. With `listing` (LST) and `sy2_enabled`, the SY2 file's
// values of names the symbol file also holds go into the table's value
// overrides. Problems are reported at the statement, never inside the file.
void read_genpc_symbol_file(const fs::FileSystem& files, std::string_view path, bool listing,
                            bool sy2_enabled, SymbolTable& symbols, std::string_view source_file,
                            std::uint32_t start, std::uint32_t end, Diagnostics& sink);

// The path of the SY2 file beside a symbol file: its extension replaced by
// (or, without one, extended with) "SY2".
std::string genpc_sy2_path(std::string_view path);

} // namespace asm_core
