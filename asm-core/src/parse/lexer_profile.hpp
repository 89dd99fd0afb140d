#pragma once

// The lexer switches and parser options of a dialect, as one lexer and one
// statement parser serve every dialect with them.

#include <optional>
#include <string>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

// OPSYN aliases: upper-case alias name to target text.
using OpsynAliasMap = NameMap<std::string>;

// What a parse of one text is set up with.
struct LexProfile {
    std::optional<OpsynAliasMap> opsyn_aliases;    // absent: none given
    DefinitionTable definitions;                   // null: the parser makes its own
    ParseOptions parse_options;
    IncludeScanFlags scan_flags;
};

// The lexer switches of a dialect under its (already adjusted) parser
// options: the dialect's constants with numeric local labels, % register
// names, strict characters and the 0x / 0b literal forms taken from the
// options.
IncludeScanFlags scan_flags_for(Dialect dialect, const ParseOptions& options) noexcept;

// The settings a whole source is lexed and parsed with. GNU as sources use
// fixed settings: of the given options only strict_dialect and the
// numeric-local-label setting count, and strict characters stay off.
struct SourceLexSettings {
    ParseOptions parse_options;
    IncludeScanFlags scan_flags;
};

SourceLexSettings source_lex_settings(Dialect dialect, const ParseOptions& options) noexcept;

}  // namespace asm_core
