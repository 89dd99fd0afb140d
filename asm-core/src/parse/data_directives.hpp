#pragma once

// The operands of the data and storage directives: DC and its kin, DS,
// SPACE, the zero-terminated and length-prefixed strings, INIT, the
// argument offsets of CARGS and PARGS, and INCBIN. The statement body
// chooses the directive, its dialect conditions and the size that applies;
// these readers take the operands from the cursor to the end of the
// statement. None rejects its statement: what was read is returned.

#include <cstdint>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// Items of size `size`: a string gives one item per byte (with a byte
// size, so does a quoted constant of several characters), anything else
// one expression. The list ends quietly at a '*' comment.
DataConstantsBody read_data_constants(Parser& parser, Diagnostics& sink, OptionalSize size);

// A count; a second operand is read and dropped.
ReserveSpaceBody read_reserve(Parser& parser, Diagnostics& sink, OptionalSize size);

// `count` reserves bytes; `count,value` fills them.
StatementBody read_space_or_fill(Parser& parser, Diagnostics& sink);

// Strings, each followed by a 0 byte; a single 0 when none was read.
DataConstantsBody read_zero_terminated_strings(Parser& parser, Diagnostics& sink);

// Strings, each preceded by its length byte.
DataConstantsBody read_length_prefixed_strings(Parser& parser, Diagnostics& sink);

// INIT items: an optional `#count,`, a value and an optional size.
InitDataBody read_init_items(Parser& parser, Diagnostics& sink, OptionalSize default_size);

enum class ArgumentOrder : std::uint8_t {
    Ascending = 0,   // CARGS, and PARGS outside Brainstorm
    Descending = 1,  // PARGS in Brainstorm
};

// `#base,` then names with optional sizes, numbered from the base: a repeat
// of count 1 holding one equate per name.
RepeatBody read_argument_offsets(Parser& parser, Diagnostics& sink, ArgumentOrder order);

// path [, offset [, length]]
IncludeBinaryBody read_incbin_operands(Parser& parser, Diagnostics& sink);

} // namespace asm_core
