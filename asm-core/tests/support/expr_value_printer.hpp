/*
 * Lets GoogleTest print an ExprValue readably when a comparison fails; it finds PrintTo by
 * argument-dependent lookup, hence the namespace asm_core.
 */
#pragma once

// Readable test output for expression values.

#include <ostream>

#include "asm-core/src/model/expr_value.hpp"

namespace asm_core {

inline void PrintTo(const ExprValue& value, std::ostream* os) {
    switch (value.kind) {
    case ExprValueKind::Int: *os << "Int(" << value.int_value << ")"; return;
    case ExprValueKind::Float: *os << "Float(" << value.float_value << ")"; return;
    case ExprValueKind::Unknown: *os << "Unknown"; return;
    // The section shows as kind number and index: a value of 8 in kind 1, index 0 gives "Reloc(8,
    // section 1/0)".
    case ExprValueKind::Reloc:
        *os << "Reloc(" << value.int_value << ", section " << static_cast<int>(value.section.kind)
            << "/" << value.section.index << ")";
        return;
    case ExprValueKind::Error: *os << "Error(\"" << value.message << "\")"; return;
    }
}

} // namespace asm_core
