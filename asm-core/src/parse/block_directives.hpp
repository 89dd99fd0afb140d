#pragma once

// The directives that open, divide or close blocks: the IF family and IIF,
// ELSE and ENDC met outside a block, REPT and its spellings, REPEAT, WHILE,
// IRP, IRPC, ENDR, MACRO (also written after the macro's name) and ENDM.

#include <string_view>

#include "asm-core/src/parse/directives.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// The block directive the operation name (or the word after it, for
// `name MACRO`) names; NotDirective for every other name.
DirectiveResult parse_block_directive(Parser& parser, Diagnostics& sink, const OperationName& name,
                                      bool in_macro_body);

// Whether an upper-cased operation word is one of the block directives
// named in the operation field.
bool is_block_directive_word(std::string_view keyword) noexcept;
bool is_block_directive_word(const UpperName& keyword) noexcept;

} // namespace asm_core
