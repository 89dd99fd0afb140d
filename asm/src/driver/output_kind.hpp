#pragma once

// What a 680x0 run produces. The numbers are those the assembler options
// carry: 0 to 7 an object container in ObjKind order, 8 a GEMDOS
// executable (the objects are linked), 10 a raw flat image.

#include <cstdint>

#include "asm/src/cli/value_sets.hpp"

namespace asm_tool {

enum class OutputKind : std::uint8_t {
    Elf = 0,
    Gst = 1,
    Aout = 2,
    PureC = 3,
    Dri = 4,
    Lout = 5,
    Seka = 6,
    Hunk = 7,
    Executable = 8,
    Reserved = 9,  // named only by the naming table
    Raw = 10,
};

constexpr OutputKind output_kind_of(ObjKind container) noexcept {
    return static_cast<OutputKind>(container);
}

constexpr bool is_linking(OutputKind kind) noexcept { return kind == OutputKind::Executable; }

}  // namespace asm_tool
