#pragma once

// The relocation table of a raw flat image: the image offsets of every
// absolute longword that must be adjusted when the image is loaded at
// another address, appended after the image as big-endian longs and an
// all-ones terminator (nothing at all when there is no entry). Also the
// rule by which a longword whose value moves with the load address is
// recognised: its value changes by exactly 0x12345678 when the symbols that
// move with the image take their override values.

#include <cstdint>
#include <optional>
#include <vector>

#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"

namespace asm_core {

struct SectionState;
struct SymbolTable;

// The amount by which an override marks a symbol as moving with the image.
inline constexpr std::int64_t raw_reloc_shift = 0x12345678;

// Text relocations and data relocations (after the text) of kind Abs32 that
// name no symbol, then the recorded offsets; sorted, without repeats.
std::vector<std::uint32_t> collect_raw_reloc_offsets(const SectionState& sections);

// Appends the table; nothing when there is no entry.
void write_raw_reloc_table(const SectionState& sections, std::vector<std::uint8_t>& out);

// In the final pass of a raw image with a relocation table: when the
// expression's value with override values differs from its plain value by
// exactly the shift, writes the plain value as a long, records its offset
// and answers true. Otherwise writes nothing and answers false.
bool emit_raw_relocatable_long(SectionState& sections, const Expr& expr,
                               const EvalContext& context);

// A symbol of the tree (through unary and binary nodes) is absolute and has
// an override exactly the shift above its value.
bool references_shifted_symbol(const SymbolTable& symbols, const Expr& expr);

// Constant folding over integer literals and the plain values of absolute
// symbols (not pending exports): negation, +, -, * without overflow and
// division; none for anything else.
std::optional<std::int64_t> fold_absolute_expr(const SymbolTable& symbols, const Expr& expr);

} // namespace asm_core
