#pragma once

// A data-constant operand that names a string definition stands for the
// data the string holds: its bytes packed at the statement's size, or, for
// a list, each item as a number, a symbol or its text's bytes. These
// routines turn a string value into the expressions the statement is to
// emit in place of the operand, each carrying the operand's span.

#include <cstdint>
#include <span>
#include <vector>

#include "680x0/src/op_size.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/string_value.hpp"

namespace asm_core {

// Appends the expressions one string-valued operand stands for. Symbol and
// local-symbol names view the list items of `value`, which must outlive the
// appended expressions.
void encode_data_string_operands(m68k::OpSize size, const StringValue& value, std::uint32_t start,
                                 std::uint32_t end, std::vector<Expr>& out);

// Appends the integers a byte sequence makes at a data size: one per byte,
// per two bytes or per four bytes, big-endian, a short last group filled
// with zeros on the right. Other sizes append nothing.
void pack_data_bytes(m68k::OpSize size, std::span<const std::uint8_t> bytes, std::uint32_t start,
                     std::uint32_t end, std::vector<Expr>& out);

} // namespace asm_core
