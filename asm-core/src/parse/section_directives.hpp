#pragma once

// The operands of the named SECTION forms (also CSECT and PUSHSECTION), of
// the GNU as symbol directives .size and .type, and of EQUR; and the OPSYN
// aliases, which are recorded while the source is parsed so that later
// lines already see them.

#include <cstdint>
#include <string_view>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// name [, type [, attribute [, entry size]]]. `dotted` is copied into the
// result (the directive was written with a leading '.').
SectionOperands read_named_section(Parser& parser, Diagnostics& sink, bool dotted);

// name [,] size
SymbolSizeBody read_symbol_size(Parser& parser, Diagnostics& sink);

// name [,] type, where the type is @function, @object, #object, "object",
// their STT_ names or 1 and 2; any other word gives no type.
SymbolTypeBody read_symbol_type(Parser& parser, Diagnostics& sink);

// The register of EQUR: D0-D7 0-7, A0-A7 8-15, SP 15, R0-R15 0-15, or a
// register alias of the parser; 0 for anything else.
std::uint8_t read_equr_register(Parser& parser, Diagnostics& sink);

// Records `alias` as another name of `target` (both upper-cased), unless
// the statement is part of a macro definition or of a body that is dead or
// uncertain, or either name is empty, or the alias holds a '\'.
void register_opsyn_alias(Parser& parser, bool in_macro_body, std::string_view alias,
                          std::string_view target);

} // namespace asm_core
