#pragma once

// The relocation of a field whose value is not a constant when the object is
// written: an address, an external, a name not yet known, or the difference
// of two labels that lie in different sections. Every encoder that writes a
// value into a byte, word or long of an instruction or a data element goes
// through here, so that no such field is ever left holding a number the link
// cannot correct. Fields narrower than any relocation (quick data, shift
// counts, vectors) must be constant, and say so.

#include <cstdint>
#include <optional>
#include <string_view>

#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/expr_value.hpp"

namespace asm_core {

struct Diagnostics;
struct EncodeTarget;
struct SymbolTable;

// A difference A - B (+ constants) of two labels whose value did not fold.
// When B lies in the field's own section the field becomes PC-relative to A:
// A + constant - B = (A + constant + field - B) - field. Otherwise a 16-bit
// field of an ELF object gets the pair (an absolute relocation to A and the
// subtracting one to B); anything else is an error in the final pass. None
// when the expression is no such difference, or its labels are not known
// yet in the final pass. Otherwise the relocations are pushed and the value
// the field holds in place is returned.
std::optional<std::int64_t> relocate_difference(const EncodeTarget& dest, const Expr& expr,
                                                std::uint32_t field_offset, std::uint32_t width,
                                                const EvalContext& context, Diagnostics& sink,
                                                std::string_view file, ExprSpan span);

// A field of `width` bytes (1, 2 or 4) at `field_offset` in the current
// section whose value is not an integer: a difference as above, otherwise an
// absolute relocation of the field's width against the value's target (a
// section or a symbol). An error value is reported in the final pass.
// Returns what the field holds in place.
std::int64_t relocate_field(const EncodeTarget& dest, const Expr& expr, const ExprValue& value,
                            std::uint32_t field_offset, std::uint32_t width,
                            const EvalContext& context, Diagnostics& sink, std::string_view file,
                            ExprSpan span);

// A field no relocation can patch (the 3-bit data of ADDQ, a shift count, a
// TRAP vector ...): the constant value, or none after an error in the final
// pass: "'STEP' must be a constant here: no relocation fits the 3-bit field
// of ADDQ". `bits` and `mnemonic` describe the field.
std::optional<std::int64_t> require_constant_field(const Expr& expr, const ExprValue& value,
                                                   std::uint32_t bits, std::string_view mnemonic,
                                                   const EvalContext& context, Diagnostics& sink,
                                                   std::string_view file);

// A longword of a raw image that moves with the load address: its value
// changes by exactly this shift when the symbols that move with the image
// take their override values.
inline constexpr std::int64_t raw_reloc_shift = 0x12345678;

// In the final pass of a raw image with a relocation table: when the
// expression's value with override values differs from its plain value by
// exactly the shift, writes the plain value as a long, records its offset
// for the image's relocation table and answers true. Otherwise writes
// nothing and answers false.
bool emit_raw_relocatable_long(const EncodeTarget& dest, const Expr& expr,
                               const EvalContext& context);

// A symbol of the tree (through unary and binary nodes) is absolute and has
// an override exactly the shift above its value.
bool references_shifted_symbol(const SymbolTable& symbols, const Expr& expr);

// Constant folding over integer literals and the plain values of absolute
// symbols (not pending exports): negation, +, -, * without overflow and
// division; none for anything else.
std::optional<std::int64_t> fold_absolute_expr(const SymbolTable& symbols, const Expr& expr);

} // namespace asm_core
