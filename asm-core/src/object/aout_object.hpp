#pragma once

// The BSD a.out OMAGIC relocatable object (first word 00 01 01 07): the
// writer of one assembly's result, and the converter that turns such an
// object back into the assembler's model and writes it as ELF for the linker.
// Section contents and symbol values are addresses in the object's own
// layout: data follows text, bss follows data.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace asm_core {

struct AssembledObject;

struct AoutError {
    enum class Kind : std::uint8_t {
        Truncated,
        BadMagic,
        UnknownLengthCode,
        BadSymbol,
        SizeOverLimit,
    };
    Kind kind = Kind::Truncated;
    std::uint32_t value = 0;   // the length code, symbol number or size
    std::string field;         // SizeOverLimit: "text size", "data size" or "bss size"

    friend bool operator==(const AoutError&, const AoutError&) = default;
};

std::string aout_error_text(const AoutError& error);

// The object image of one assembly. Cannot fail.
std::vector<std::uint8_t> write_aout_object(const AssembledObject& object, std::uint32_t entry);

// The ELF relocatable image of an a.out object, or the first problem met.
std::expected<std::vector<std::uint8_t>, AoutError>
convert_aout_to_elf(std::span<const std::uint8_t> bytes);

} // namespace asm_core
