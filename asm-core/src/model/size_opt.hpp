#pragma once

// The size-optimisation word and the tokens that set and clear its bits
// (RMAC-style +On / ~On, Devpac-style On+ / On-, and vasm-style option names).

#include <cstdint>
#include <string_view>

#include "asm-core/src/source/dialect.hpp"

namespace asm_core {

// One bit per allowed rewrite; bits 19 to 31 are never set.
using SizeOptFlags = std::uint32_t;

// What the default assembly options hold (and "phxass" installs).
inline constexpr SizeOptFlags standard_size_opts = 0x73FEF;

// The dialect's default word.
SizeOptFlags default_size_opts(Dialect dialect) noexcept;

// The word that "O+", "+O", "OALL" and "+OALL" install.
SizeOptFlags all_size_opts(Dialect dialect) noexcept;

// Applies one token to `word` in place; false (word unchanged) when the token
// is not recognised. `from_directive` is set for tokens of an OPT directive,
// where named options are only understood in the Vasm dialect.
bool apply_size_opt_token(SizeOptFlags& word, std::string_view token, Dialect dialect,
                          bool from_directive);

// A --size-opt token.
bool parse_size_opt_arg(SizeOptFlags& word, std::string_view token, Dialect dialect);

// A token of an OPT directive.
bool parse_size_opt_directive(SizeOptFlags& word, std::string_view token, Dialect dialect);

}  // namespace asm_core
