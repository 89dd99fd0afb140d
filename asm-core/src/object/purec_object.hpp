#pragma once

// The Pure C relocatable object (first bytes 4E FA): the writer of one
// assembly's result, the reader that turns such an object back into text and
// data images with relocations and exported symbols, and the converter that
// hands a read object to the ELF writer for the linker. The object has one
// address space: data follows text, bss follows data, and every position in
// its fixup stream is an offset in that space.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "asm-core/src/model/section.hpp"
#include "asm-core/src/object/object_write_error.hpp"

namespace asm_core {

struct AssembledObject;

// Why the reader refused an object.
struct PureCError {
    enum class Kind : std::uint8_t {
        BadMagic,
        Truncated,
        BadNameIndex,
        OffsetOutOfRange,
        BssContent,
    };
    Kind kind = Kind::Truncated;
    std::uint32_t value = 0;  // the name index or the offset

    friend bool operator==(const PureCError&, const PureCError&) = default;
};

std::string purec_error_text(const PureCError& error);

struct PureCSymbol {
    std::string name;
    SymSection section = SymSection::text();  // text, data or bss
    std::uint32_t value = 0;                  // relative to the start of its section

    friend bool operator==(const PureCSymbol&, const PureCSymbol&) = default;
};

struct PureCObject {
    std::vector<std::uint8_t> text;
    std::vector<std::uint8_t> data;
    std::vector<SectionReloc> text_relocs;  // offsets relative to their own section
    std::vector<SectionReloc> data_relocs;
    std::vector<PureCSymbol> symbols;  // the exported definitions, by name
    std::uint32_t bss_size = 0;
};

// The object image of one assembly, or the first thing it cannot carry.
std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_purec_object(const AssembledObject& object);

std::expected<PureCObject, PureCError> read_purec_object(std::span<const std::uint8_t> bytes);

// The ELF relocatable image of a Pure C object, or the reader's failure.
std::expected<std::vector<std::uint8_t>, PureCError>
convert_purec_to_elf(std::span<const std::uint8_t> bytes);

} // namespace asm_core
