#pragma once

// The value of an expression: an integer, a float, unknown in this pass, a
// relocatable offset in a section, or an error with a fixed message.

#include <cstdint>
#include <string_view>

#include "asm-core/src/model/sym_section.hpp"

namespace asm_core {

enum class ExprValueKind : std::uint8_t {
    Int = 0,
    Float = 1,
    Unknown = 2,  // not known in this pass; not a diagnostic
    Reloc = 3,
    Error = 4,
};

struct ExprValue {
    ExprValueKind kind = ExprValueKind::Unknown;
    std::int64_t int_value = 0;  // Int; Reloc's offset
    double float_value = 0.0;    // Float
    SymSection section;          // Reloc; never Absolute
    std::string_view message;    // Error: a fixed text of the program

    static constexpr ExprValue integer(std::int64_t value) {
        ExprValue v;
        v.kind = ExprValueKind::Int;
        v.int_value = value;
        return v;
    }
    static constexpr ExprValue floating(double value) {
        ExprValue v;
        v.kind = ExprValueKind::Float;
        v.float_value = value;
        return v;
    }
    static constexpr ExprValue unknown() { return ExprValue{}; }
    static constexpr ExprValue reloc(std::int64_t offset, SymSection section) {
        ExprValue v;
        v.kind = ExprValueKind::Reloc;
        v.int_value = offset;
        v.section = section;
        return v;
    }
    static constexpr ExprValue error(std::string_view message) {
        ExprValue v;
        v.kind = ExprValueKind::Error;
        v.message = message;
        return v;
    }

    constexpr bool is_int() const { return kind == ExprValueKind::Int; }
    constexpr bool is_float() const { return kind == ExprValueKind::Float; }
    constexpr bool is_unknown() const { return kind == ExprValueKind::Unknown; }
    constexpr bool is_reloc() const { return kind == ExprValueKind::Reloc; }
    constexpr bool is_error() const { return kind == ExprValueKind::Error; }
    constexpr std::int64_t offset() const { return int_value; }

    // Compares the payload of the value's own kind only.
    friend constexpr bool operator==(const ExprValue& a, const ExprValue& b) {
        if (a.kind != b.kind) {
            return false;
        }
        switch (a.kind) {
        case ExprValueKind::Int: return a.int_value == b.int_value;
        case ExprValueKind::Float: return a.float_value == b.float_value;
        case ExprValueKind::Unknown: return true;
        case ExprValueKind::Reloc: return a.int_value == b.int_value && a.section == b.section;
        case ExprValueKind::Error: return a.message == b.message;
        }
        return false;
    }
};

// The fixed error texts of evaluation.
inline constexpr std::string_view negate_reloc_message = "cannot negate a relocatable symbol";
inline constexpr std::string_view division_by_zero_message = "division by zero in expression";
inline constexpr std::string_view subtract_externals_message =
    "cannot subtract external symbols: neither has a value until link time, and a relocation "
    "can carry only one symbol";
inline constexpr std::string_view undefined_numeric_label_message =
    "undefined numeric label \u2014 a numeric label is scoped to the file, so it cannot be "
    "resolved by the linker either";
inline constexpr std::string_view undefined_local_label_message =
    "undefined local label \u2014 a local label is scoped to its global label, so it cannot be "
    "resolved by the linker either";

// Expression arithmetic wraps at 64 bits; it goes through unsigned values.
constexpr std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrapping_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrapping_neg(std::int64_t a) {
    return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a));
}

// Truncation toward zero, saturating; NaN gives 0.
std::int64_t float_to_int_saturating(double value);

} // namespace asm_core
