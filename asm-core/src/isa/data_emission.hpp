#pragma once

// The data-element emitter behind DC and the other directives that store
// values: one element of a size code with its relocation, the 68881
// floating-point layouts, and the symbol a data relocation names.

#include <cstdint>
#include <string>
#include <string_view>

#include "680x0/src/op_size.hpp"
#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct EncodeTarget;

// Bytes one element of the size takes: 1, 2, 4, 4, 8, 12, 12.
std::uint32_t element_width(m68k::OpSize size) noexcept;

// Whether the size stores floating-point layouts.
bool is_float_size(m68k::OpSize size) noexcept;

// Emits exactly one element, whatever the value, so that a section takes the
// same room in every pass; records at most one relocation. `pcrel_words`
// asks for a relocation of a word written as a label minus the location;
// `long_offsets` records the offset of every integer longword.
void emit_data_element(const EncodeTarget& dest, m68k::OpSize size, const Expr& expr,
                       const EvalContext& context, Diagnostics& sink, std::string_view file,
                       bool pcrel_words, bool long_offsets);

// An integer wider than its item, signed or unsigned (DC.B 256, DC.W
// $12345): its low bits are written as they always have been, and in the
// final pass the loss is told, since a value that does not fit is rarely
// meant.
void warn_data_truncated(m68k::OpSize size, std::int64_t value, const Expr& expr,
                         const EvalContext& context, Diagnostics& sink, std::string_view file);

// Writes the Single, Double, Ext or Packed layout of x; nothing for the
// integer sizes.
void emit_float_element(const EncodeTarget& dest, m68k::OpSize size, double x);

// The 12 bytes of the 68881 extended layout of x (Packed stores the same).
struct ExtendedBytes {
    std::uint16_t sign_exponent = 0;
    std::uint64_t mantissa = 0;
};
ExtendedBytes extended_layout(double x) noexcept;

// The first plain symbol name of a depth-first, left-first walk; empty when
// there is none.
std::string first_symbol_name(const Expr& expr);

inline constexpr std::string_view pic_data_long_message =
    "absolute 32-bit relocation in DC.L not allowed in PIC mode";
inline constexpr std::string_view relocatable_float_message =
    "relocatable value in a floating-point DC element";

} // namespace asm_core
